// The default-application launcher: what it refuses, and the argument vector it starts.
#include "app/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

namespace fs = std::filesystem;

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
  const fs::path script = dir.path() / "fake-open";
  const fs::path record = dir.path() / "args";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.native() << ".tmp'\nmv '"
        << record.native() << ".tmp' '" << record.native() << "'\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  app::open_in_default_app("/tmp/a file; $(rm -rf x)", {script.native()});
  for (int i = 0; i < 1000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "/tmp/a file; $(rm -rf x)\n");

  EXPECT_THROW(app::open_in_default_app("/tmp", {(dir.path() / "missing-opener").native()}), app::ProcessStartError);
  EXPECT_THROW(app::open_in_default_app("-x", {script.native()}), app::LaunchRefused);
}

TEST(LauncherTest, PrefersXdgOpenAndFallsBackToGio) {
  testing::TempDir dir{"launcher-path"};
  testing::ScopedEnv path("PATH", dir.path().native());
  EXPECT_EQ(app::default_opener(), std::vector<std::string>{"xdg-open"});  // neither: xdg-open, which fails
  const auto make_program = [&](const std::string& name) {
    std::ofstream(dir.path() / name) << "#!/bin/sh\n";
    fs::permissions(dir.path() / name, fs::perms::owner_all);
  };
  make_program("gio");
  EXPECT_EQ(app::default_opener(), (std::vector<std::string>{"gio", "open"}));
  make_program("xdg-open");
  EXPECT_EQ(app::default_opener(), std::vector<std::string>{"xdg-open"});
}

}  // namespace
}  // namespace brinvale
