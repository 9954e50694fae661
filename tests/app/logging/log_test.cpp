/*
 * Plays two scenarios of the process-wide log: use before and after a successful install, and a
 * retry after a failed one. A scenario returns a text describing the first problem it meets, or an
 * empty one when all went well, and finish turns that into the exit status the parent expects.
 */
#include "app/logging/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/logging/log_files.h"
#include "support/temp_dir.h"

// The process-wide log can be installed once per process, so every test here runs in a child
// process of its own and reports a problem through its exit status and stderr.
namespace brinvale::app::logging {
namespace {

namespace stdfs = std::filesystem;

// std::exit does not unwind the stack. The scenario runs while the argument is being built, so its
// local objects are already destroyed by this point.
[[noreturn]] void finish(const std::string& problem) {
  if (!problem.empty()) std::fputs(problem.c_str(), stderr);
  std::exit(problem.empty() ? 0 : 1);
}

std::string discard_before_install_then_write_every_level() {
  brinvale::testing::TempDir dir;
  test::CapturedStream console;
  if (installed()) return "installed before install()";
  write(Level::Error, "app", "too early");
  info("app", "too early {}", 2);

  Settings settings;
  settings.folder = dir.path() / "logs";
  settings.console = console.stream();
  install(settings);
  if (!installed()) return "not installed after install()";

  error("commands::sftp", "code {}", 1);
  warn("commands::sftp", "code {}", 2);
  info("commands::sftp", "code {}", 3);
  debug("commands::sftp", "code {}", 4);
  trace("commands::sftp", "code {}", 5);
  write(Level::Info, "ssh::client", "plain");

  try {
    // The settings worked a moment ago, so a throw here comes from the log being installed
    // already.
    install(settings);
    return "a second install() succeeded";
  } catch (const std::runtime_error&) {
  }

  // The log is still installed while the file is read, so the records must have left its buffers
  // by now.
  const std::string file = test::read_file(settings.folder / "brinvale.log");
  if (console.text() != file) return "console and file differ:\n" + console.text() + "\n" + file;
  // Each tail begins with the bracket that closes the time, so the stamps do not matter.
  const char* expected[] = {"][commands::sftp][ERROR] code 1\n", "][commands::sftp][WARN] code 2\n",
                            "][commands::sftp][INFO] code 3\n",  "][commands::sftp][DEBUG] code 4\n",
                            "][commands::sftp][TRACE] code 5\n", "][ssh::client][INFO] plain\n"};
  std::size_t at = 0;
  for (const char* tail : expected) {
    // Searching from the last hit makes the order count as well as the presence.
    at = file.find(tail, at);
    if (at == std::string::npos) return std::string("missing or out of order: ") + tail + "in:\n" + file;
  }
  if (file.find("too early") != std::string::npos) return "a record from before install() was kept:\n" + file;
  return "";
}

std::string failed_install_leaves_the_log_uninstalled() {
  brinvale::testing::TempDir dir;
  test::write_file(dir.path() / "plain", "not a folder");
  Settings settings;
  settings.folder = dir.path() / "plain" / "logs";
  // No console stream here, so the record is looked for in the file alone.
  settings.console = nullptr;
  try {
    install(settings);
    return "install() over a file succeeded";
  } catch (const std::runtime_error&) {
  }
  if (installed()) return "installed after a failed install()";

  settings.folder = dir.path() / "logs";
  install(settings);
  info("app", "started");
  const std::string file = test::read_file(settings.folder / "brinvale.log");
  if (file.find("[app][INFO] started\n") == std::string::npos) return "missing record:\n" + file;
  return "";
}

TEST(ProcessLogDeathTest, DiscardsRecordsBeforeInstallAndWritesEveryLevelAfter) {
  // This style starts the test binary afresh for the child instead of only forking, so the child
  // does not inherit a log installed earlier in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finish(discard_before_install_then_write_every_level()), ::testing::ExitedWithCode(0), "");
}

TEST(ProcessLogDeathTest, FailedInstallLeavesTheLogUninstalledAndCanBeRetried) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(finish(failed_install_leaves_the_log_uninstalled()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace brinvale::app::logging
