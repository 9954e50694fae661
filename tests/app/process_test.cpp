// The process runner: exit statuses, separate capture of both streams, the working folder
// and environment, the time limit, start failures, and the child's signal state.
#include "app/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace brinvale {
namespace {

using app::ProcessRequest;
using app::ProcessResult;

// Runs a script with /bin/sh and leaves the other request fields at their defaults.
ProcessResult sh(const std::string& script) {
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", script};
  return app::run_process(request);
}

TEST(ProcessTest, ReportsExitStatusesAndCapturesBothStreams) {
  const struct {
    const char* script;
    ProcessResult::Status status;
    // The exit status for Exited, the signal number for Signalled.
    int code;
    // A std::string with an explicit length keeps the NUL in "a\0b"; a plain literal would end at
    // "a".
    std::string out;
    std::string err;
  } cases[] = {
      {"echo hello", ProcessResult::Status::Exited, 0, "hello\n", ""},
      {"echo out; echo err >&2; exit 3", ProcessResult::Status::Exited, 3, "out\n", "err\n"},
      {"printf 'a\\0b'; exit 255", ProcessResult::Status::Exited, 255, std::string("a\0b", 3), ""},
      {"kill -TERM $$", ProcessResult::Status::Signalled, SIGTERM, "", ""},
      {"read line; echo \"[$line]\"", ProcessResult::Status::Exited, 0, "[]\n", ""},  // stdin is /dev/null
  };
  // The application's own standard input holds a line the children must not see.
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  // These 13 bytes fit in the pipe, so the write needs no reader. A child that inherited this
  // input would print "[parent input]" instead of "[]".
  ASSERT_EQ(::write(feed[1], "parent input\n", 13), 13);
  ::close(feed[1]);
  // Kept so that the test process gets its own input back after the children have run.
  const int saved_stdin = ::dup(STDIN_FILENO);
  ::dup2(feed[0], STDIN_FILENO);
  ::close(feed[0]);
  // Results are gathered first and judged later, so standard input is already restored when an
  // expectation fails.
  std::vector<ProcessResult> results;
  for (const auto& c : cases) results.push_back(sh(c.script));
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& c = cases[i];
    const auto& result = results[i];
    SCOPED_TRACE(c.script);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// Both amounts exceed a pipe's usual 64 KiB. A runner that read standard output to its end before
// touching standard error would hang: the child would block on its 200000 error bytes and never
// reach the second 300000.
TEST(ProcessTest, CarriesLargeOutputOnBothStreamsWithoutBlocking) {
  const auto result = sh("head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2; head -c 300000 /dev/zero");
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.out.size(), 600000u);
  EXPECT_EQ(result.err.size(), 200000u);
}

TEST(ProcessTest, PassesArgumentsUntouchedAndSetsFolderAndEnvironment) {
  testing::TempDir dir{"process-cwd"};
  ProcessRequest request;
  // After the script, "sh" becomes $0 and the rest become "$@". printf repeats its format for each
  // argument, so every one ends in "|" and a split or expanded argument would show.
  request.argv = {"/bin/sh",        "-c", "pwd; printf '%s|' \"$@\"; echo; echo \"$BRINVALE_X\"", "sh", "-n", "a b",
                  "$(touch pwned)", "'q'"};
  request.working_dir = dir.path();
  request.env = {{"BRINVALE_X", "set here"}};
  const auto result = app::run_process(request);
  ASSERT_TRUE(result.succeeded()) << result.err;
  // The temporary path may contain symbolic links, so it is resolved to match the physical path
  // that pwd reports.
  EXPECT_EQ(result.out, std::filesystem::canonical(dir.path()).native() + "\n-n|a b|$(touch pwned)|'q'|\nset here\n");
  // Had a shell expanded the argument, touch would have created the file here, in the child's
  // working folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
}

TEST(ProcessTest, KillsAChildThatPassesItsTimeLimit) {
  ProcessRequest request;
  // The shell prints the process id of its background sleep, then waits for it, so both are alive
  // when the limit passes.
  request.argv = {"/bin/sh", "-c", "sleep 60 & echo $!; wait"};
  request.time_limit = std::chrono::milliseconds(300);
  const auto result = app::run_process(request);
  EXPECT_EQ(result.status, ProcessResult::Status::TimedOut);
  EXPECT_EQ(result.code, SIGKILL);
  // The grandchild went with it: its process is gone or a zombie waiting for init.
  ASSERT_FALSE(result.out.empty());
  // Drops the newline that echo put after the process id.
  const std::string stat_file = "/proc/" + result.out.substr(0, result.out.size() - 1) + "/stat";
  bool gone = false;
  // Polls for up to 5 seconds (500 times 10 ms), since the grandchild may vanish slightly later
  // than the child.
  for (int i = 0; i < 500 && !gone; ++i) {
    std::ifstream in(stat_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line reads "42 (sleep) Z ...". The name may itself contain ")", so the last one is
    // sought; the state letter stands two places after it.
    const auto paren = text.rfind(')');
    gone = !in || text.empty() || (paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the child's own child still runs";
  // A child that ends in time is unaffected by the limit.
  request.argv = {"/bin/sh", "-c", "exit 4"};
  // Far longer than the child needs, so the result must come from its exit and not from the limit.
  request.time_limit = std::chrono::seconds(60);
  const auto quick = app::run_process(request);
  EXPECT_EQ(quick.status, ProcessResult::Status::Exited);
  EXPECT_EQ(quick.code, 4);
}

TEST(ProcessTest, FailsToStartAMissingProgram) {
  ProcessRequest request;
  request.argv = {"brinvale-no-such-program"};
  try {
    app::run_process(request);
    FAIL() << "expected a start failure";
  } catch (const app::ProcessStartError& e) {
    // The exception carries the errno value, so a caller can tell a missing program from other
    // start failures.
    EXPECT_EQ(e.code().value(), ENOENT);
  }
  // Arguments reach a program as NUL-terminated strings, so this one would arrive as "a". It is
  // rejected instead of being cut short.
  request.argv = {"/bin/echo", std::string("a\0b", 3)};
  EXPECT_THROW(app::run_process(request), std::invalid_argument);
}

// SigIgn and SigBlk of the child's own /proc status, as numbers.
std::pair<unsigned long long, unsigned long long> child_signal_masks() {
  ProcessRequest request;
  // /proc/self is cat itself here, so the masks are those the runner gave its child.
  request.argv = {"cat", "/proc/self/status"};
  const auto result = app::run_process(request);
  std::istringstream lines(result.out);
  std::string line;
  // All bits set, so a missing line makes the checks fail instead of looking like an empty mask.
  unsigned long long ignored = ~0ull, blocked = ~0ull;
  while (std::getline(lines, line)) {
    // Skips the 7 characters of the label; stoull passes over the tab and reads the mask as
    // hexadecimal.
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
    if (line.rfind("SigBlk:", 0) == 0) blocked = std::stoull(line.substr(7), nullptr, 16);
  }
  return {ignored, blocked};
}

// Ignored signals and the blocked mask survive exec, so a child would inherit both from the
// application unless the runner resets them. The test sets up one of each before starting a child.
TEST(ProcessTest, StartsChildrenWithSigpipeAtItsDefaultAndNoSignalBlocked) {
  auto* old_handler = std::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  // Must run between the two mask changes, while SIGUSR1 is blocked and SIGPIPE ignored in this
  // thread.
  const auto [ignored, blocked] = child_signal_masks();
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  std::signal(SIGPIPE, old_handler);
  // Bit n-1 stands for signal n, so SIGPIPE, 13 on Linux, is 0x1000. Only this bit is tested, as
  // other ignored signals may come from the test's environment.
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << std::hex << ignored;
  EXPECT_EQ(blocked, 0u) << std::hex << blocked;

  // So a writer into a closed pipe ends quietly by the signal instead of reporting EPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // The pipeline's status is that of head, so it succeeds although yes dies by the signal. With
  // SIGPIPE ignored, yes would print a write error.
  const auto result = sh("yes | head -c 1 >/dev/null");
  std::signal(SIGPIPE, old_handler);
  EXPECT_TRUE(result.succeeded());
  EXPECT_EQ(result.err, "");
}

TEST(ProcessTest, StartsADetachedChildAndReapsIt) {
  testing::TempDir dir{"process-detached"};
  ProcessRequest request;
  // The mark is written under another name and then renamed, so it appears only once its content
  // is complete.
  request.argv = {"/bin/sh", "-c", "echo done > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh",
                  (dir.path() / "mark").native()};
  const pid_t pid = app::start_detached(request);
  // Wait (bounded) for the child's mark, then for the reaper to collect it.
  for (int i = 0; i < 1000 && !std::filesystem::exists(dir.path() / "mark"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(dir.path() / "mark"));
  bool reaped = false;
  for (int i = 0; i < 1000 && !reaped; ++i) {
    // Signal 0 sends nothing and only asks whether the process exists. A zombie still does, so
    // ESRCH comes only after the child has been collected.
    reaped = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(reaped) << "the child stayed as a zombie";
}

// Everything a descriptor holds until its writers are gone.
std::string drain(int fd) {
  std::string text;
  char buffer[256];
  // A read of 0 means every write end is closed; until then the loop blocks, so callers must have
  // closed their own copies.
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(ProcessTest, KeepsADetachedChildOffTheApplicationsStandardOutput) {
  int out[2], err[2];
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::pipe(err), 0);
  // Buffered test output would otherwise be flushed into the pipe and be taken for the child's.
  std::fflush(stdout);
  const int saved_out = ::dup(STDOUT_FILENO);
  const int saved_err = ::dup(STDERR_FILENO);
  ::dup2(out[1], STDOUT_FILENO);
  ::dup2(err[1], STDERR_FILENO);
  ::close(out[1]);
  ::close(err[1]);
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", "echo to-out; echo to-err >&2"};
  // Stays at -1 if the start throws. The exception is held back so that both streams are restored
  // before the assertion reports the failure.
  pid_t pid = -1;
  try {
    pid = app::start_detached(request);
  } catch (...) {
  }
  ::dup2(saved_out, STDOUT_FILENO);
  ::dup2(saved_err, STDERR_FILENO);
  ::close(saved_out);
  ::close(saved_err);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(drain(out[0]), "");
  // The child's standard output is sent to the application's standard error, so both lines arrive
  // there in the order written.
  EXPECT_EQ(drain(err[0]), "to-out\nto-err\n");
  ::close(out[0]);
  ::close(err[0]);
}

TEST(ProcessTest, AWatchedChildThatEndsIsAnsweredWhileWhatItStartedWritesOn) {
  testing::TempDir dir{"process-watched"};
  const auto late = (dir.path() / "late").native();
  ProcessRequest request;
  // It ends at once; the program it left behind writes to the same output a moment later,
  // which must neither hold the answer up nor kill it with SIGPIPE.
  request.argv = {"/bin/sh", "-c", "(sleep 3; echo late-output >&2 && touch \"$1\") & echo said; echo also >&2; exit 3",
                  "sh", late};
  // The 30 seconds are only an upper bound; an answer is due as soon as the child itself exits.
  const auto ended = app::start_watched(request, std::chrono::seconds(30));
  ASSERT_TRUE(ended.has_value());
  EXPECT_EQ(ended->status, app::ProcessResult::Status::Exited);
  EXPECT_EQ(ended->code, 3);
  // A watched child's two streams are gathered in one text, unlike the separate out and err of
  // run_process.
  EXPECT_EQ(ended->out, "said\nalso\n");
  // The file appears after about 3 seconds at the earliest, so its absence proves the answer did
  // not wait for the background writer.
  EXPECT_FALSE(std::filesystem::exists(late)) << "the answer waited for the program it started";
  for (int i = 0; i < 1000 && !std::filesystem::exists(late); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(late)) << "the program it started could not write its output";
}

TEST(ProcessTest, AWatchedChildStillRunningIsLeftToRun) {
  testing::TempDir dir{"process-watched-runs"};
  const auto mark = (dir.path() / "mark").native();
  ProcessRequest request;
  request.argv = {"/bin/sh", "-c", "sleep 1; echo done > \"$1\"", "sh", mark};
  // An empty result means that the child outlived the watch, here 50 ms against a sleep of 1
  // second. It is no failure, and the mark must still appear.
  EXPECT_FALSE(app::start_watched(request, std::chrono::milliseconds(50)).has_value());
  for (int i = 0; i < 1000 && !std::filesystem::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(mark));
  // A failed start is thrown, so it cannot be mistaken for a child that is still running.
  EXPECT_THROW(app::start_watched({{(dir.path() / "missing").native()}, {}, {}, std::nullopt}, std::chrono::seconds(1)),
               app::ProcessStartError);
}

// The children of this process that have ended and wait to be collected.
std::set<pid_t> zombie_children() {
  std::set<pid_t> zombies;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().native();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
    // Read by hand: a process that ends meanwhile fails the read, which a stream throws for.
    const int fd = ::open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // State and parent follow directly after the short program name, so a cut at 1024 bytes loses
    // nothing needed here.
    char buffer[1024];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0) continue;
    const std::string stat(buffer, static_cast<std::size_t>(n));
    const auto name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    // From "42 (a b) Z 7 ..." this leaves " Z 7 ...", which reads as state Z and parent 7,
    // whatever spaces the name holds.
    std::istringstream rest(stat.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && state == 'Z' && parent == ::getpid()) zombies.insert(std::stoi(name));
  }
  return zombies;
}

TEST(ProcessTest, AWatchedChildLeavesNoZombieBehind) {
  testing::TempDir dir{"process-watched-zombies"};
  const std::set<pid_t> before = zombie_children();  // left by others: not this test's to judge
  const auto new_zombies = [&] {
    std::set<pid_t> now = zombie_children();
    for (pid_t old : before) now.erase(old);
    return now.size();
  };
  const auto late = (dir.path() / "late").native();
  // Against the 100 ms watch these cover three ways a child can end, each of which must lead to
  // its being collected.
  const std::vector<std::string> scripts = {
      "echo said; exit 2",                                          // ends within the watch
      "sleep 0.3; echo said",                                       // ends after it
      "(sleep 0.3; echo late >&2; touch \"$1\") & echo started",  // leaves a writer behind
  };
  for (const auto& script : scripts) {
    ProcessRequest request;
    request.argv = {"/bin/sh", "-c", script, "sh", late};
    app::start_watched(request, std::chrono::milliseconds(100));
  }
  // Only the last script creates this file, after the same 0.3 second pause as the second one, so
  // by then all three children are due to have ended.
  for (int i = 0; i < 1000 && !std::filesystem::exists(late); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(late));
  std::size_t zombies = new_zombies();
  // Collection may lag behind a child's end, so zombies are tolerated for up to 10 seconds.
  for (int i = 0; i < 1000 && zombies > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zombies = new_zombies();
  }
  EXPECT_EQ(zombies, 0u);
}

}  // namespace
}  // namespace brinvale
