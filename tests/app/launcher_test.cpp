// The default-application launcher: what it refuses, the argument vector it starts, the
// failures it reports, and the opened program outliving the application.
#include "app/launcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/process.h"
#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace stdfs = std::filesystem;

TEST(LauncherTest, RefusesAnythingButAbsolutePathsAndWebAddresses) {
  const std::vector<std::string> refused = {"-x",
                                            "--help",
                                            "relative/path",
                                            "ftp://x",
                                            "file:///etc/passwd",
                                            "",
                                            "http://",
                                            "https://a b",
                                            "javascript:alert(1)",
                                            std::string("/a\0b", 4),
                                            "~/x"};
  for (const auto& target : refused) {
    SCOPED_TRACE(target);
    EXPECT_THROW(app::opener_argv({"xdg-open"}, target), app::LaunchRefused);
  }
  EXPECT_EQ(app::opener_argv({"xdg-open"}, "/home/ann/My File.pdf"),
            (std::vector<std::string>{"xdg-open", "/home/ann/My File.pdf"}));
  EXPECT_EQ(app::opener_argv({"gio", "open"}, "HTTPS://brinvale.example/docs?a=1"),
            (std::vector<std::string>{"gio", "open", "HTTPS://brinvale.example/docs?a=1"}));
  EXPECT_EQ(app::opener_argv({"xdg-open"}, "http://x"), (std::vector<std::string>{"xdg-open", "http://x"}));
}

TEST(LauncherTest, StartsTheOpenerWithThePathAsItsOnlyArgument) {
  testing::TempDir dir{"launcher"};
  const stdfs::path script = dir.path() / "fake-open";
  const stdfs::path record = dir.path() / "args";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.native() << ".tmp'\nmv '"
        << record.native() << ".tmp' '" << record.native() << "'\n";
  }
  stdfs::permissions(script, stdfs::perms::owner_all);
  app::open_in_default_app("/tmp/a file; $(rm -rf x)", {script.native()});
  for (int i = 0; i < 1000 && !stdfs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "/tmp/a file; $(rm -rf x)\n");

  EXPECT_THROW(app::open_in_default_app("/tmp", {(dir.path() / "missing-opener").native()}), app::ProcessStartError);
  EXPECT_THROW(app::open_in_default_app("-x", {script.native()}), app::LaunchRefused);
}

// An opener script of the test: the shell text it runs.
stdfs::path opener_script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const stdfs::path script = dir.path() / name;
  std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
  stdfs::permissions(script, stdfs::perms::owner_all);
  return script;
}

TEST(LauncherTest, AnOpenerThatFailsIsReportedWithWhatItSaid) {
  testing::TempDir dir{"launcher-fails"};
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"its account on standard output only",
       "echo \"gio: file://$1: Failed to find default application for content type 'text/markdown'\"; exit 2",
       "gio: file:///tmp/notes.md: Failed to find default application for content type 'text/markdown'"},
      {"its account on standard error, over lines", "printf 'xdg-open: no method available\\n  for opening it\\n' >&2; exit 3",
       "xdg-open: no method available   for opening it"},
      {"nothing said", "exit 4", "'" + (dir.path() / "silent").native() + "' ended with status 4"},
      {"a signal", "kill -9 $$", "'" + (dir.path() / "killed").native() + "' was ended by signal 9"},
  };
  const std::vector<std::string> names = {"stdout", "stderr", "silent", "killed"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const stdfs::path script = opener_script(dir, names[i], cases[i].body);
    try {
      app::open_in_default_app("/tmp/notes.md", {script.native()});
      ADD_FAILURE() << "a failing opener was taken for success";
    } catch (const app::LaunchFailed& e) {
      EXPECT_EQ(std::string(e.what()), cases[i].expected);
    }
  }
}

TEST(LauncherTest, AnOpenerStillRunningAfterTheWatchHasOpenedTheItem) {
  testing::TempDir dir{"launcher-runs"};
  const stdfs::path ran = dir.path() / "ran";
  // It keeps running (as an opener that runs the application itself does) and fails later:
  // too late to count, and nothing waits for it.
  const stdfs::path script = opener_script(dir, "slow", "touch '" + ran.native() + "'; sleep 10; exit 1");
  EXPECT_NO_THROW(app::open_in_default_app("/tmp/notes.md", {script.native()}, std::chrono::milliseconds(300)));
  for (int i = 0; i < 1000 && !stdfs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(stdfs::exists(ran));
  // One that ends well at once returns as soon as it has.
  EXPECT_NO_THROW(app::open_in_default_app("/tmp/notes.md", {opener_script(dir, "quick", "exit 0").native()}));
}

// The opened program outlives the application however it ends: after its answer, or killed
// while it still watches the program's first seconds.
TEST(LauncherTest, AProgramItOpenedOutlivesTheApplication) {
  for (const bool killed_while_watching : {false, true}) {
    SCOPED_TRACE(killed_while_watching ? "killed while it watches" : "ended after its answer");
    testing::TempDir dir{"launcher-outlives"};
    const stdfs::path bin = dir.path() / "bin";
    const stdfs::path go = dir.path() / "go";
    const stdfs::path ended = dir.path() / "ended";
    const stdfs::path item = dir.path() / "notes.txt";
    stdfs::create_directories(bin);
    std::ofstream(item) << "notes\n";
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    // The opener runs the "editor" and records how it ended. The editor waits until the test
    // has seen the application end, then writes to its standard output and error as a GTK
    // program does, at once and again a little later (whatever holds the pipe for it must
    // still hold it then).
    opener_script(dir, "bin/xdg-open",
                  "(read line < '" + go.native() +
                      "'; echo 'late output'; sleep 0.5; echo 'Gtk-WARNING: late' >&2); echo $? > '" +
                      ended.native() + ".tmp'; mv '" + ended.native() + ".tmp' '" + ended.native() + "'");
    const char* path = std::getenv("PATH");
    testing::ScopedEnv on_path("PATH", bin.native() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));

    // The editor's signal; open once the editor waits on it.
    const auto editor_waits = [&] {
      int release = -1;
      for (int i = 0; i < 1000 && release < 0; ++i) {
        release = ::open(go.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the editor waits on it
        if (release < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return release;
    };
    testing::BridgeProcess bridge(dir.path() / "home");
    int release = -1;
    if (killed_while_watching) {
      bridge.send({{"id", 1}, {"cmd", "sftp_open_in_default_app"}, {"args", {{"path", item.native()}}}});
      release = editor_waits();
      ASSERT_GE(release, 0) << "the editor never waited";
      ::kill(bridge.pid(), SIGKILL);
      EXPECT_EQ(bridge.wait(), 128 + SIGKILL);
    } else {
      EXPECT_EQ(bridge.call(1, "sftp_open_in_default_app", {{"path", item.native()}}),
                (nlohmann::json{{"id", 1}, {"ok", nullptr}}));
      EXPECT_EQ(bridge.close_and_wait(), 0);
    }
    // Nothing of ours holds the application's output once it is gone.
    std::string output_end;
    try {
      for (;;) bridge.read_line(std::chrono::seconds(10));
    } catch (const std::runtime_error& e) {
      output_end = e.what();
    }
    EXPECT_EQ(output_end, "the bridge closed its output");

    if (release < 0) release = editor_waits();
    ASSERT_GE(release, 0) << "the editor never waited";
    ASSERT_EQ(::write(release, "go\n", 3), 3);
    ::close(release);
    for (int i = 0; i < 1000 && !stdfs::exists(ended); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(ended);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "0\n")
        << "the editor did not end well (141 is SIGPIPE)";
  }
}

TEST(LauncherTest, PrefersXdgOpenAndFallsBackToGio) {
  testing::TempDir dir{"launcher-path"};
  testing::ScopedEnv path("PATH", dir.path().native());
  EXPECT_EQ(app::default_opener(), std::vector<std::string>{"xdg-open"});  // neither: xdg-open, which fails
  const auto make_program = [&](const std::string& name) {
    std::ofstream(dir.path() / name) << "#!/bin/sh\n";
    stdfs::permissions(dir.path() / name, stdfs::perms::owner_all);
  };
  make_program("gio");
  EXPECT_EQ(app::default_opener(), (std::vector<std::string>{"gio", "open"}));
  make_program("xdg-open");
  EXPECT_EQ(app::default_opener(), std::vector<std::string>{"xdg-open"});
}

}  // namespace
}  // namespace brinvale
