/*
 * Puts many threads on one session and checks that no reply or byte ends up with the wrong caller.
 * The worker threads don't assert: they count what went wrong in atomics, and the test thread
 * checks the counts after joining them. File sizes and contents differ from one another, so that a
 * mix-up becomes visible.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "server_fixture.h"
#include "sftp/transfer.h"

namespace brinvale::sftp::client {
namespace {

// Sixteen threads share one session; each file has a size of its own, so a reply handed to
// the wrong caller shows as a wrong size.
TEST(ConcurrentCallersTest, RepliesReachTheCallerWhoAsked) {
  testing::ServerFixture server;
  constexpr int kThreads = 16;
  constexpr int kCalls = 50;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < 5; ++i) {
      // The size is t * 5 + i, which gives the 80 files the sizes 0 to 79 without a repeat: thread
      // 3 with i = 2 owns the file of 17 bytes.
      testing::write_local(server.dir() / fmt::format("f{}-{}", t, i), std::string(static_cast<std::size_t>(t * 5 + i), 'z'));
    }
  }
  std::atomic<int> wrong{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, because the loop goes on changing t while the thread
    // runs.
    threads.emplace_back([&, t] {
      for (int c = 0; c < kCalls; ++c) {
        int i = c % 5;
        std::string name = fmt::format("f{}-{}", t, i);
        // True for c = 9, 19, 29, 39 and 49, so each thread makes five calls that must answer "no
        // such file". Any success or other error counts as wrong.
        if (c % 10 == 9) {  // a failing call among them
          Result<FileAttrs> none = server.session().stat(server.path(name + "-missing"));
          if (none || none.error().code != proto::kNoSuchFile) ++wrong;
          continue;
        }
        Result<FileAttrs> got = server.session().stat(server.path(name));
        if (!got) {
          ++failed;
        } else if (got.value().size != static_cast<std::uint64_t>(t * 5 + i)) {
          ++wrong;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // Error statuses belong to their own call and must not end the session.
  EXPECT_TRUE(server.session().alive());
}

// Transfers in both directions and small calls share the channel at once; every byte still
// lands in its own file.
TEST(ConcurrentCallersTest, TransfersAndCallsInterleaveOnOneSession) {
  testing::ServerFixture server;
  constexpr int kFiles = 4;
  std::vector<std::string> data;
  for (int i = 0; i < kFiles; ++i) {
    // Each file is 3 MiB plus i times 4099 bytes, from its own seed; file 2 has 3153926 bytes. The
    // odd remainder keeps the later files from ending on a round block size.
    data.push_back(testing::random_bytes(static_cast<std::size_t>(3 << 20) + static_cast<std::size_t>(i) * 4099,
                                         static_cast<std::uint32_t>(50 + i)));
    testing::write_local(server.dir() / fmt::format("down{}", i), data.back());
    testing::write_local(server.dir() / fmt::format("up{}.local", i), data.back());
  }
  std::atomic<int> failures{0};
  std::atomic<bool> transfers_done{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kFiles; ++i) {
    threads.emplace_back([&, i] {
      testing::Fd out(::open((server.dir() / fmt::format("down{}.local", i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
      if (!download(server.session(), server.path(fmt::format("down{}", i)), out.get())) ++failures;
    });
    threads.emplace_back([&, i] {
      testing::Fd in(::open((server.dir() / fmt::format("up{}.local", i)).c_str(), O_RDONLY));
      if (!upload(server.session(), in.get(), server.path(fmt::format("up{}", i)))) ++failures;
    });
  }
  std::thread small([&] {
    while (!transfers_done.load()) {
      Result<FileAttrs> a = server.session().stat(server.path("down0"));
      if (!a || a.value().size != data[0].size()) ++failures;
    }
  });
  for (auto& th : threads) th.join();
  // Must come after the transfers are joined, so that the small calls overlap them to the end, and
  // before small.join(), which would otherwise wait forever.
  transfers_done = true;
  small.join();
  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < kFiles; ++i) {
    // Comparing digests keeps a failure message short; the contents would print megabytes.
    EXPECT_EQ(testing::sha256(testing::read_local(server.dir() / fmt::format("down{}.local", i))), testing::sha256(data[i]));
    EXPECT_EQ(testing::sha256(testing::read_local(server.dir() / fmt::format("up{}", i))), testing::sha256(data[i]));
  }
}

}  // namespace
}  // namespace brinvale::sftp::client
