// The look, the OPEN and the first READs of a download in one round trip: the handle the
// READs go out on is the engine's guess, taken only where it is safe and used only when the
// OPEN gave that very handle; an item the look refuses is answered so, and a channel its
// OPEN holds is told apart from one it does not.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fake_server.h"
#include "server_fixture.h"
#include "sftp/open_for_reading.h"
#include "sftp/pipeline.h"
#include "sftp/transfer.h"
#include "support/files.h"

namespace brinvale::sftp::client {
namespace {

// The READs a download of a file of `size` plans: the file and the READ at its end.
PipelineOptions planned_for(std::uint64_t size) {
  PipelineOptions p;
  p.chunk = 4096;
  p.in_flight = static_cast<std::uint32_t>((size + 4095) / 4096 + 1);
  p.expected_end = size;
  return p;
}

// Reads the opened file to its end, beginning with the READs that came along, and closes it.
std::string read_opened(SftpSession& s, OpenedAtOnce& opened, std::uint64_t planned_size) {
  std::string got;
  auto read = read_pipelined(
      s, opened.file.value().handle, 0, std::nullopt,
      [&](std::span<const std::uint8_t> b) {
        got.append(b.begin(), b.end());
        return Status{};
      },
      planned_for(planned_size), std::move(opened.reads));
  EXPECT_TRUE(read) << read.error().describe();
  EXPECT_TRUE(s.close(opened.file.value()));
  return got;
}

// Opens at once and reads the whole file with what came along.
std::string read_at_once(SftpSession& s, const std::string& path, std::uint64_t size, bool& early) {
  OpenedAtOnce opened = open_for_reading_at_once(s, path, planned_for(size), 1u << 20);
  EXPECT_TRUE(opened.look) << opened.look.error().describe();
  EXPECT_TRUE(opened.file) << opened.file.error().describe();
  if (!opened.file) return {};
  early = opened.reads.has_value();
  return read_opened(s, opened, size);
}

void answer_handle(SftpEngine& engine, std::uint32_t id, const std::string& handle) {
  PacketWriter p(proto::kHandle);
  p.u32(id).str(handle);
  engine.feed(std::move(p).finish());
}

TEST(OpenAtOnceTest, TheGuessIsTheFreedHandleOnceTheServerWasSeenToReuseIt) {
  struct Case {
    const char* name;
    std::string second_handle;  // what the server gives the OPEN after the first file's CLOSE
    bool guessed_after;
  };
  for (const Case& c : {Case{"the freed handle again", "h0", true}, Case{"a new handle", "h1", false}}) {
    SCOPED_TRACE(c.name);
    SftpEngine engine{SftpEngine::Settings{}};
    EXPECT_FALSE(engine.likely_next_handle());
    answer_handle(engine, engine.open("/a", proto::kOpenRead, {}, [](Result<std::string>) {}), "h0");
    engine.close_handle("h0", [](Status) {});
    EXPECT_FALSE(engine.likely_next_handle());  // not seen to reuse handles yet
    const std::uint32_t second = engine.open("/b", proto::kOpenRead, {}, [](Result<std::string>) {});
    answer_handle(engine, second, c.second_handle);
    engine.close_handle(c.second_handle, [](Status) {});
    EXPECT_EQ(engine.likely_next_handle().has_value(), c.guessed_after);
    if (!c.guessed_after) continue;
    EXPECT_EQ(*engine.likely_next_handle(), "h0");
    // While an OPEN or an OPENDIR is under way, it may take the handle first.
    for (bool dir : {false, true}) {
      const std::uint32_t pending = dir ? engine.opendir("/d", [](Result<std::string>) {})
                                        : engine.open("/c", proto::kOpenRead, {}, [](Result<std::string>) {});
      EXPECT_FALSE(engine.likely_next_handle());
      answer_handle(engine, pending, "h0");
      EXPECT_FALSE(engine.likely_next_handle());  // given out again: no longer free
      engine.close_handle("h0", [](Status) {});
      EXPECT_EQ(engine.likely_next_handle(), "h0");
    }
    // Nor while another request than a CLOSE is under way: it may be another caller's.
    const std::uint32_t stat = engine.stat("/e", [](Result<FileAttrs>) {});
    EXPECT_FALSE(engine.likely_next_handle());
    PacketWriter attrs(proto::kAttrs);
    attrs.u32(stat);
    write_attrs(attrs, FileAttrs{});
    engine.feed(std::move(attrs).finish());
    EXPECT_EQ(engine.likely_next_handle(), "h0");
  }
}

TEST(OpenAtOnceTest, TheOpenAndTheFirstReadsGoOutTogetherOnceTheHandleIsKnown) {
  testing::FakeServerScript script;
  script.content = std::string(6000, 'x') + "end";
  script.shuffle_replies = true;  // the OPEN's answer may come after the READs'
  testing::FakeSession fake = testing::start_fake_session(script);
  std::vector<bool> early;
  for (int i = 0; i < 4; ++i) {
    bool sent_early = false;
    EXPECT_EQ(read_at_once(*fake.session, "/f", script.content.size(), sent_early), script.content) << i;
    early.push_back(sent_early);
  }
  // The first file frees a handle, the second shows it given out again.
  EXPECT_EQ(early, (std::vector<bool>{false, false, true, true}));
  // The last file's OPEN and its READs went out without an answer waited for between them.
  const auto requests = fake.server->requests();
  auto open = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.what == "OPEN"; }).base() - 1;
  std::vector<std::string> seen;
  for (auto it = open; it != requests.end() && seen.size() < 4; ++it) {
    seen.push_back(it->what);
    EXPECT_EQ(it->after_replies, open->after_replies) << it->what << " was sent after an answer came";
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"OPEN", "READ 0 4096", "READ 4096 1907", "READ 6003 4096"}));
}

TEST(OpenAtOnceTest, ARequestOfAnotherCallerUnderWayKeepsTheReadsBehindTheOpensAnswer) {
  testing::FakeServerScript script;
  script.content = std::string(5000, 'y');
  script.silent_paths = {"/never-answered"};
  testing::FakeSession fake = testing::start_fake_session(script);
  SftpSession& s = *fake.session;
  bool early = true;
  for (int i = 0; i < 2; ++i) EXPECT_EQ(read_at_once(s, "/f", script.content.size(), early), script.content);
  // Another caller's STAT is under way (never answered): while it is, no READ goes out on a
  // guessed handle, only once the OPEN has answered.
  s.post([](SftpEngine& engine) { engine.stat("/never-answered", [](Result<FileAttrs>) {}); });
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read_at_once(s, "/f", script.content.size(), early), script.content);
    EXPECT_FALSE(early);
    const auto requests = fake.server->requests();
    auto open = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) { return r.what == "OPEN"; }).base() - 1;
    ASSERT_NE(open + 1, requests.end());
    EXPECT_EQ((open + 1)->what, "READ 0 4096");
    EXPECT_GT((open + 1)->after_replies, open->after_replies) << "a READ went out before the OPEN's answer";
  }
}

TEST(OpenAtOnceTest, CallersOnOneChannelAtOnceEachReadTheirOwnFile) {
  // Two readers opening at once and a third caller opening, reading and closing the plain
  // way, all on one channel: whichever of them guesses a handle, each gets its file's bytes.
  testing::ServerFixture server;
  SftpSession& s = server.session();
  constexpr int kFiles = 30;
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(testing::random_bytes(1000 + static_cast<std::size_t>(i) * 997, static_cast<std::uint32_t>(100 + i)));
    testing::write_local(server.dir() / ("c" + std::to_string(i)), contents.back());
  }
  auto reader = [&](int first, bool at_once) {
    for (int round = 0; round < 3; ++round) {
      for (int i = first; i < kFiles; i += 3) {
        const std::string path = server.path("c" + std::to_string(i));
        std::string got;
        if (at_once) {
          bool early = false;
          got = read_at_once(s, path, contents[static_cast<std::size_t>(i)].size(), early);
        } else {
          auto file = open_for_reading(s, path);
          ASSERT_TRUE(file) << file.error().describe();
          auto read = read_from(s, file.value(), 0, [&](std::span<const std::uint8_t> b) {
            got.append(b.begin(), b.end());
            return Status{};
          });
          ASSERT_TRUE(read) << read.error().describe();
          ASSERT_TRUE(s.close(file.value()));
        }
        EXPECT_TRUE(got == contents[static_cast<std::size_t>(i)]) << "file " << i << (at_once ? " at once" : "");
      }
    }
  };
  std::thread a(reader, 0, true);
  std::thread b(reader, 1, true);
  std::thread c(reader, 2, false);
  a.join();
  b.join();
  c.join();
}

TEST(OpenAtOnceTest, ReadsOnTheRealServerAfterFilesOpenedAndClosedBefore) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string data = testing::random_bytes(4096 + static_cast<std::size_t>(i) * 3000, static_cast<std::uint32_t>(i));
    testing::write_local(server.dir() / ("f" + std::to_string(i)), data);
    bool early = false;
    EXPECT_TRUE(read_at_once(s, server.path("f" + std::to_string(i)), data.size(), early) == data);
    EXPECT_EQ(early, i >= 2);
  }
  // A file bigger than it was listed with, and one smaller: the reads go on to the real end.
  for (std::size_t size : {std::size_t{50000}, std::size_t{100}}) {
    const std::string data = testing::random_bytes(size, 9);
    testing::write_local(server.dir() / "changed", data);
    OpenedAtOnce opened = open_for_reading_at_once(s, server.path("changed"), planned_for(4096), 1u << 20);
    ASSERT_TRUE(opened.file);
    ASSERT_TRUE(opened.reads);
    EXPECT_TRUE(read_opened(s, opened, 4096) == data) << size;
  }
}

TEST(OpenAtOnceTest, ARefusedItemTellsWhetherItsOpenHoldsTheChannel) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  const brinvale::testing::NamedPipe pipe(server.dir() / "pipe");
  ASSERT_TRUE(pipe.made());
  struct Case {
    std::string path;
    bool held;
  };
  // The device opens at once; the pipe's OPEN waits for a writer that never comes.
  for (const Case& c : {Case{"/dev/null", false}, Case{pipe.text(), true}}) {
    SCOPED_TRACE(c.path);
    OpenedAtOnce opened = open_for_reading_at_once(s, c.path, planned_for(12), 1u << 20);
    ASSERT_TRUE(opened.look);
    ASSERT_FALSE(opened.file);
    EXPECT_EQ(opened.file.error().kind, SftpError::Kind::Refused);
    EXPECT_EQ(opened.file.error().message, kNotRegularFile);
    EXPECT_EQ(opened.channel_held, c.held);
    if (!c.held) {
      EXPECT_TRUE(s.stat(server.path(".")));  // the channel goes on
    }
  }
  s.abandon("given up");
  EXPECT_FALSE(s.alive());
  Result<FileAttrs> after = s.stat(server.path("."));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, "given up");
}

// A pipe with a writer that writes nothing opens at once, but READs on it wait in the server
// for as long as the writer stays silent, and every request of the channel behind them: when
// the early READs went out on the handle its OPEN gave, the channel is given up.
TEST(OpenAtOnceTest, ARefusedItemOpenedWhereTheEarlyReadsWentHoldsTheChannel) {
  testing::ServerFixture server;
  SftpSession& s = server.session();
  for (int i = 0; i < 2; ++i) {  // the server is seen to hand the freed handle out again
    const std::string data = testing::random_bytes(100, static_cast<std::uint32_t>(i));
    testing::write_local(server.dir() / "plain", data);
    bool early = false;
    EXPECT_TRUE(read_at_once(s, server.path("plain"), data.size(), early) == data);
  }
  const brinvale::testing::NamedPipe pipe(server.dir() / "silent");
  ASSERT_TRUE(pipe.made());
  const int writer = ::open(pipe.path().c_str(), O_RDWR | O_NONBLOCK);  // holds the pipe, writes nothing
  ASSERT_GE(writer, 0);
  OpenedAtOnce opened = open_for_reading_at_once(s, pipe.text(), planned_for(12), 1u << 20);
  ::close(writer);  // lets a server stuck in those READs go on, whatever the answer
  ASSERT_TRUE(opened.look);
  ASSERT_FALSE(opened.file);
  EXPECT_EQ(opened.file.error().message, kNotRegularFile);
  EXPECT_TRUE(opened.channel_held);
}

}  // namespace
}  // namespace brinvale::sftp::client
