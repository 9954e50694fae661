/*
 * Feeds server bytes straight into the engine, with no transport or session, and checks what the
 * callbacks receive. Requests are issued first and the ids they return are written into hand-built
 * replies, which are then fed whole or cut at chosen places. The tests cover framing across cuts,
 * DATA that lands in the buffer the caller supplied, a read that times out halfway through its
 * reply, and DATA that doesn't match its request.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "sftp/engine.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {
namespace {

// Issues a fixed set of requests, answers them out of order from one byte stream, and
// records what each callback got.
struct Exchange {
  // The callbacks capture this, so an Exchange has to stay where it was built; copying or moving
  // it would leave them writing to the old object.
  SftpEngine engine{SftpEngine::Settings{}};
  std::vector<std::string> seen;
  Bytes stream;

  Exchange() {
    engine.init([this](Result<ServerInfo> r) {
      seen.push_back(r ? fmt::format("version {} limits={} fsync={}", r.value().version,
                                     r.value().has(proto::kExtLimits), r.value().has(proto::kExtFsync))
                       : "version error");
    });
    // Each call returns the request id that its reply must carry. The callbacks run only when the
    // test feeds the stream, after the constructor has ended.
    std::uint32_t stat_id = engine.stat("/a b", [this](Result<FileAttrs> r) {
      const FileAttrs& a = r.value();
      seen.push_back(fmt::format("stat size={} uid={} gid={} perm={:o} atime={} mtime={} ext={}={}", *a.size, *a.uid,
                                 *a.gid, *a.permissions, *a.atime, *a.mtime, a.extended.at(0).first,
                                 a.extended.at(0).second));
    });
    std::uint32_t open_id = engine.open("/f", proto::kOpenRead, {}, [this](Result<std::string> r) {
      seen.push_back("open " + r.value());
    });
    std::uint32_t read_id = engine.read("h1", 0, 100, [this](Result<Bytes> r) {
      seen.push_back("read " + std::string(r.value().begin(), r.value().end()));
    });
    std::uint32_t dir_id = engine.readdir("d1", [this](Result<std::vector<NameEntry>> r) {
      std::string line = "readdir";
      for (const auto& e : r.value()) line += fmt::format(" [{}|{}|{}]", e.filename, e.longname, e.attrs.size.value_or(0));
      seen.push_back(line);
    });
    std::uint32_t missing_id = engine.remove("/gone", [this](Status r) {
      seen.push_back(fmt::format("remove {} {}", r.error().code, r.error().message));
    });
    std::uint32_t close_id = engine.close_handle("h1", [this](Status r) { seen.push_back(r ? "close ok" : "close error"); });
    (void)engine.take_output();

    auto add = [this](Bytes packet) { stream.insert(stream.end(), packet.begin(), packet.end()); };
    {
      PacketWriter v(proto::kVersionReply);
      // Offers two extensions, and fsync is not among them, hence limits=true and fsync=false in
      // the expected line.
      v.u32(3).str(proto::kExtLimits).str("1").str(proto::kExtPosixRename).str("1");
      add(std::move(v).finish());
    }
    {
      PacketWriter p(proto::kData);
      // Replies go out as read, remove, readdir, stat, close, open, while the requests were issued
      // as stat, open, read, readdir, remove, close. Only the id can match them up.
      p.u32(read_id).str("hello, world");
      add(std::move(p).finish());
    }
    {
      PacketWriter p(proto::kStatus);
      p.u32(missing_id).u32(proto::kNoSuchFile).str("No such file").str("en");
      add(std::move(p).finish());
    }
    {
      PacketWriter p(proto::kName);
      // Two entries: one with a size, and one with a two-byte UTF-8 name and no attributes, whose
      // missing size is recorded as 0.
      p.u32(dir_id).u32(2);
      FileAttrs small;
      small.size = 7;
      p.str("x y").str("-rw-r--r-- 1 u g 7 x y");
      write_attrs(p, small);
      p.str("\xc3\xa9").str("long");
      write_attrs(p, FileAttrs{});
      add(std::move(p).finish());
    }
    {
      PacketWriter p(proto::kAttrs);
      p.u32(stat_id);
      FileAttrs a;
      // Eight different bytes, so a wrong byte order or a lost half changes the number; in decimal
      // it is 1234605616436508552.
      a.size = 0x1122334455667788ULL;
      a.uid = 1000;
      a.gid = 100;
      a.permissions = 0100644;
      a.atime = 1700000000;
      a.mtime = 1700000001;
      a.extended = {{"k@x", "v"}};
      write_attrs(p, a);
      add(std::move(p).finish());
    }
    {
      PacketWriter p(proto::kStatus);
      p.u32(close_id).u32(proto::kOk).str("Success").str("");
      add(std::move(p).finish());
    }
    {
      PacketWriter p(proto::kHandle);
      p.u32(open_id).str(sv_handle());
      add(std::move(p).finish());
    }
  }

  // The handle holds a NUL, so its length is given explicitly; taken as a C string it would end
  // after "H". The expected "open " line has a length of 8 for the same reason: five characters
  // and these three bytes.
  static std::string_view sv_handle() { return std::string_view("H\0\1", 3); }
};

// Listed in the order of the replies in the stream, not of the requests.
const std::vector<std::string> kExpected = {
    "version 3 limits=true fsync=false",
    "read hello, world",
    "remove 2 No such file",
    "readdir [x y|-rw-r--r-- 1 u g 7 x y|7] [\xc3\xa9|long|0]",
    "stat size=1234605616436508552 uid=1000 gid=100 perm=100644 atime=1700000000 mtime=1700000001 ext=k@x=v",
    "close ok",
    std::string("open H\0\1", 8),
};

TEST(EngineFramingTest, RepliesSplitAtEveryByteBoundaryDecodeTheSame) {
  Exchange reference;
  const std::size_t n = reference.stream.size();
  // Cuts 0 and n are included, so one of the two feeds is empty there and must change nothing.
  for (std::size_t cut = 0; cut <= n; ++cut) {
    Exchange x;
    std::span<const std::uint8_t> all(x.stream);
    x.engine.feed(all.first(cut));
    x.engine.feed(all.subspan(cut));
    ASSERT_EQ(x.seen, kExpected) << "cut at " << cut;
    EXPECT_FALSE(x.engine.dead());
    EXPECT_EQ(x.engine.pending(), 0U);
  }
}

TEST(EngineFramingTest, OneByteAtATimeAndAllAtOnce) {
  Exchange bytewise;
  // Each span points at the loop variable, so the engine must have taken the byte by the time feed
  // returns.
  for (std::uint8_t b : Bytes(bytewise.stream)) bytewise.engine.feed(std::span<const std::uint8_t>(&b, 1));
  EXPECT_EQ(bytewise.seen, kExpected);

  Exchange whole;
  whole.engine.feed(whole.stream);
  EXPECT_EQ(whole.seen, kExpected);
}


// An engine past its VERSION, for the DATA replies below.
struct Started {
  // The VERSION reply offers no extensions. The first request made afterwards gets id 1, which a
  // test below relies on.
  SftpEngine engine;
  explicit Started(SftpEngine::Settings settings = {}) : engine(settings) {
    engine.init([](Result<ServerInfo>) {});
    PacketWriter v(proto::kVersionReply);
    v.u32(3);
    engine.feed(std::move(v).finish());
  }
};

// The reply has 13 bytes before its data: packet length 4, type 1, id 4 and data length 4.
Bytes data_reply(std::uint32_t id, const Bytes& data) {
  PacketWriter p(proto::kData);
  p.u32(id).str(data);
  return std::move(p).finish();
}

Bytes pattern(std::size_t n) {
  Bytes out(n);
  // i * 7 alone repeats every 256 bytes. Adding i / 251 breaks that, so data shifted by 256 shows:
  // byte 0 is 0 and byte 256 is 1.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return out;
}

TEST(EngineFramingTest, DataLandsInTheBufferTheReadHandedInHoweverTheReplyIsCut) {
  const Bytes data = pattern(40000);
  // The reply is 40013 bytes. Pieces of 5 end the first feed after the type, pieces of 13 end it
  // just before the data, and the largest piece holds the whole reply.
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{13}, std::size_t{4096}, std::size_t{32768},
                            std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    Started s;
    // Larger than the answer: the result must shrink to 40000 bytes and still use this storage.
    Bytes buffer(65536);
    // Taken before the move, which hands over the vector's allocation without changing its
    // address.
    const std::uint8_t* storage = buffer.data();
    std::optional<Bytes> got;
    const std::uint32_t id = s.engine.read("h", 0, 65536, [&](Result<Bytes> r) { got = std::move(r).value(); },
                                           std::move(buffer));
    const Bytes reply = data_reply(id, data);
    for (std::size_t at = 0; at < reply.size(); at += piece) {
      s.engine.feed(std::span<const std::uint8_t>(reply).subspan(at, std::min(piece, reply.size() - at)));
    }
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == data);
    EXPECT_EQ(got->data(), storage);  // no other buffer was made for it
    EXPECT_FALSE(s.engine.dead());
    EXPECT_EQ(s.engine.pending(), 0U);
  }
}

TEST(EngineFramingTest, ReadsTimedOutWhileTheirDataArrivesDropTheRest) {
  SftpEngine::Settings settings;
  // With a limit of zero the read is overdue at the first expire call, so the test needs no sleep.
  settings.request_time_limit = std::chrono::milliseconds(0);
  Started s(settings);
  std::optional<SftpError> timed_out;
  const std::uint32_t read_id = s.engine.read("h", 0, 1000, [&](Result<Bytes> r) { timed_out = r.error(); });
  const Bytes reply = data_reply(read_id, pattern(1000));
  // These 500 bytes are the 13 before the data and 487 of the data, so the read expires with its
  // buffer partly filled.
  s.engine.feed(std::span<const std::uint8_t>(reply).first(500));
  s.engine.expire(SftpEngine::Clock::now());
  ASSERT_TRUE(timed_out);
  EXPECT_EQ(timed_out->kind, SftpError::Kind::Timeout);

  // The rest of that reply is dropped; the reply behind it is read as usual.
  bool removed = false;
  const std::uint32_t remove_id = s.engine.remove("/x", [&](Status st) { removed = static_cast<bool>(st); });
  PacketWriter ok(proto::kStatus);
  ok.u32(remove_id).u32(proto::kOk).str("").str("");
  // The 513 bytes left over must still be counted off, or the engine would take data for the
  // length of the next packet.
  Bytes rest(reply.begin() + 500, reply.end());
  const Bytes status = std::move(ok).finish();
  rest.insert(rest.end(), status.begin(), status.end());
  s.engine.feed(rest);
  EXPECT_FALSE(s.engine.dead());
  EXPECT_TRUE(removed);
}

TEST(EngineFramingTest, DataRepliesThatDoNotFitTheirReadGetTheChecksOfAWholePacket) {
  struct Reply {
    const char* name;
    Bytes bytes;
    bool kills;
  };
  // The READ below asks for 8 bytes and is request 1.
  Bytes longer = data_reply(1, pattern(12));
  Bytes trailing = data_reply(1, pattern(8));
  // One byte is added and the packet length raised from 17 to 18, so the extra byte lies inside
  // this packet and isn't the start of another.
  trailing.push_back(0);
  trailing[3] = static_cast<std::uint8_t>(trailing[3] + 1);
  for (const Reply& reply : {Reply{"more data than asked for", longer, false}, Reply{"bytes after the data", trailing, true}}) {
    for (std::size_t cut = 0; cut <= reply.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(reply.name) + " cut at " + std::to_string(cut));
      Started s;
      std::optional<Result<Bytes>> got;
      // The replies were built with id 1, so the test stops here if the engine numbers its
      // requests otherwise.
      ASSERT_EQ(s.engine.read("h", 0, 8, [&](Result<Bytes> r) { got = std::move(r); }), 1U);
      s.engine.feed(std::span<const std::uint8_t>(reply.bytes).first(cut));
      s.engine.feed(std::span<const std::uint8_t>(reply.bytes).subspan(cut));
      ASSERT_TRUE(got);
      EXPECT_EQ(s.engine.dead(), reply.kills);
      if (reply.kills) {
        EXPECT_EQ(got->error().kind, SftpError::Kind::Protocol);
      } else {
        EXPECT_TRUE(got->value() == pattern(12));  // all of it: the pipelined reader refuses it
      }
    }
  }
}

}  // namespace
}  // namespace brinvale::sftp::client
