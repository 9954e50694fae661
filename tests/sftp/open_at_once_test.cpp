// The look, the OPEN and the first READs of a download in one round trip: the handle the
// READs go out on is the engine's guess, taken only where it is safe and used only when the
// OPEN gave that very handle; an item the look refuses is answered so, and a channel its
// OPEN holds is told apart from one it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "fake_server.h"
#include "server_fixture.h"
#include "sftp/open_for_reading.h"
#include "sftp/pipeline.h"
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

}  // namespace
}  // namespace brinvale::sftp::client
