#include "app/lifecycle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "support/run_process.h"

namespace brinvale::app {
namespace {

// Whether SIGPIPE is in the ignored set of a /proc/<pid>/status text.
bool sigpipe_ignored(const std::string& status) {
  std::istringstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigIgn:", 0) == 0) {
      unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
      return ((mask >> (SIGPIPE - 1)) & 1ULL) != 0;
    }
  }
  ADD_FAILURE() << "no SigIgn line";
  return false;
}

std::string child_status() { return testing::run_checked({"/bin/cat", "/proc/self/status"}).out; }

TEST(LifecycleTest, TheProcessIgnoresSigpipeButChildrenStartWithTheDefault) {
  ignore_sigpipe();
  std::ifstream self("/proc/self/status");
  std::stringstream own;
  own << self.rdbuf();
  EXPECT_TRUE(sigpipe_ignored(own.str()));
  EXPECT_FALSE(sigpipe_ignored(child_status()));

  // A write to a pipe whose reader is gone fails with EPIPE instead of ending the process.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  std::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace brinvale::app
