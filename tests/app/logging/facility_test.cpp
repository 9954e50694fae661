/*
 * Runs a logging facility against a temporary folder and a temporary file that plays the console,
 * then reads both back and compares the text. The shared fixture hands out the settings and moves
 * local time away from UTC, so that a local stamp cannot pass for a UTC one. Each test builds its
 * facility from those settings, changing a field or the files on disk where it needs a failure or
 * more room.
 */
#include "app/logging/facility.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/logging/log_files.h"
#include "support/temp_dir.h"

namespace brinvale::app::logging {
namespace {

namespace stdfs = std::filesystem;
using test::line_of;
using test::read_file;
using test::write_file;

// Re-reads TZ when it goes away, after the variable has been put back.
struct ZoneReset {
  ~ZoneReset() { ::tzset(); }
};

class FacilityTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so TZ already holds the test zone. localtime_r is
  // not required to look at TZ by itself, hence the explicit call.
  FacilityTest() { ::tzset(); }

  Settings settings() const {
    Settings settings;
    settings.folder = folder();
    settings.console = console_.stream();
    return settings;
  }
  stdfs::path folder() const { return dir_.path() / "logs"; }
  stdfs::path log_path() const { return folder() / "brinvale.log"; }

  // Members are destroyed in reverse order, so this must stay above zone_: the variable is put
  // back first and the zone is re-read after that.
  ZoneReset zone_reset_;
  brinvale::testing::ScopedEnv zone_{"TZ", "EET-2"};  // two hours ahead of UTC, all year
  brinvale::testing::TempDir dir_;
  test::CapturedStream console_;
};

struct LevelCase {
  Level level;
  const char* name;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class FacilityLevels : public FacilityTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(FacilityLevels, WritesTheSameUtcStampedLineToTheConsoleAndTheFile) {
  const LevelCase& c = GetParam();
  Facility facility(settings());

  // The same clock the lines are stamped with: time() reads a coarser clock that can still
  // name the last second a few milliseconds after the precise one has moved on.
  const auto now_seconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  // The two readings bracket the write, so the stamp must lie between them even when the second
  // changes in the middle.
  const std::time_t before = now_seconds();
  facility.write(c.level, "commands::sftp", "listed /home/ann");
  const std::time_t after = now_seconds();

  std::tm local{};
  std::tm utc{};
  ::localtime_r(&before, &local);
  ::gmtime_r(&before, &utc);
  // Without a real offset the range check at the end would accept a local stamp too. Two hours
  // apart, the hours differ even across midnight: 23 in UTC is 1 in local time.
  ASSERT_NE(local.tm_hour, utc.tm_hour) << "the time zone did not take effect";

  const std::string file = read_file(log_path());
  EXPECT_EQ(console_.text(), file);
  ASSERT_FALSE(file.empty());
  // The first line break must also be the last byte, so the file holds exactly one line.
  ASSERT_EQ(file.find('\n'), file.size() - 1) << file;

  const std::regex shape(std::string(R"(^\[(\d{4})-(\d{2})-(\d{2})\]\[(\d{2}):(\d{2}):(\d{2})\])") +
                         R"(\[commands::sftp\]\[)" + c.name + R"(\] listed /home/ann$)");
  std::smatch fields;
  const std::string line = file.substr(0, file.size() - 1);
  ASSERT_TRUE(std::regex_match(line, fields, shape)) << line;

  std::tm stamp{};
  stamp.tm_year = std::stoi(fields[1]) - 1900;
  stamp.tm_mon = std::stoi(fields[2]) - 1;
  stamp.tm_mday = std::stoi(fields[3]);
  stamp.tm_hour = std::stoi(fields[4]);
  stamp.tm_min = std::stoi(fields[5]);
  stamp.tm_sec = std::stoi(fields[6]);
  // timegm reads the fields as UTC. A stamp in local time would come out 7200 seconds late and
  // fail the upper bound.
  const std::time_t written = ::timegm(&stamp);
  EXPECT_GE(written, before) << line;
  EXPECT_LE(written, after) << line;
}

INSTANTIATE_TEST_SUITE_P(Levels, FacilityLevels,
                         ::testing::Values(LevelCase{Level::Error, "ERROR"}, LevelCase{Level::Warn, "WARN"},
                                           LevelCase{Level::Info, "INFO"}, LevelCase{Level::Debug, "DEBUG"},
                                           LevelCase{Level::Trace, "TRACE"}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(FacilityTest, MessageWithLineBreaksIsWrittenUnchanged) {
  Facility facility(settings());
  facility.write(Level::Debug, "ssh::client", "banner:\n  Welcome\n\n\tlast line");

  const std::string file = read_file(log_path());
  const std::regex shape(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[ssh::client\]\[DEBUG\] )");
  std::smatch prefix;
  ASSERT_TRUE(std::regex_search(file, prefix, shape)) << file;
  // The suffix is all that follows the matched prefix, so breaks, indentation and the tab are
  // compared byte for byte, plus the one break that ends the record.
  EXPECT_EQ(prefix.suffix().str(), "banner:\n  Welcome\n\n\tlast line\n");
}

TEST_F(FacilityTest, CreatesAPrivateFolderWithParentsAndAPrivateFile) {
  // This mask strips the owner's write bit as well: a folder created with 0700 would come out as
  // 0500 and a file created with 0600 as 0400. The modes checked below are reached only if they do
  // not depend on the mask.
  test::ScopedUmask mask(0277);
  Settings nested = settings();
  nested.folder = dir_.path() / "state" / "brinvale" / "logs";
  Facility facility(nested);
  facility.write(Level::Info, "app", "started");

  for (const stdfs::path& folder : {dir_.path() / "state", dir_.path() / "state" / "brinvale", nested.folder}) {
    EXPECT_EQ(test::mode_of(folder), 0700U) << folder;
  }
  EXPECT_EQ(test::mode_of(nested.folder / "brinvale.log"), 0600U);
}

TEST_F(FacilityTest, SetUpFailsWithATextNamingWhatCouldNotBeUsed) {
  write_file(dir_.path() / "plain", "not a folder");
  // The folder takes the very name of the log file, so in the second case the log folder itself is
  // usable and the failure comes from the file.
  stdfs::create_directories(folder() / "brinvale.log");
  struct Case {
    const char* name;
    stdfs::path folder;
    stdfs::path named;
  };
  for (const Case& c : {Case{"folder under a file", dir_.path() / "plain" / "logs", dir_.path() / "plain" / "logs"},
                        Case{"file is a folder", folder(), log_path()}}) {
    SCOPED_TRACE(c.name);
    Settings broken = settings();
    broken.folder = c.folder;
    try {
      Facility facility(broken);
      ADD_FAILURE() << "set up over " << c.named;
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.named.string()), std::string::npos) << failure.what();
    }
  }
}

TEST_F(FacilityTest, ConsoleThatCannotWriteLeavesTheFileUnaffected) {
  std::FILE* read_only = std::fopen("/dev/null", "r");
  ASSERT_NE(read_only, nullptr);
  Settings with_broken_console = settings();
  with_broken_console.console = read_only;
  {
    // The facility works with the stream it was given, so it must be gone before fclose.
    Facility facility(with_broken_console);
    facility.write(Level::Warn, "app", "first");
    facility.write(Level::Warn, "app", "second");
  }
  std::fclose(read_only);

  const std::string file = read_file(log_path());
  EXPECT_NE(file.find("[app][WARN] first\n"), std::string::npos) << file;
  EXPECT_NE(file.find("[app][WARN] second\n"), std::string::npos) << file;
}

TEST_F(FacilityTest, FileThatCannotBeWrittenIsReportedOnStderrAndTheConsoleStillGetsTheRecord) {
  stdfs::create_directory(folder());
  // Nearly full, so that the next record needs a new start. With room left it would go into the
  // still open, already unlinked file and nothing would fail.
  write_file(log_path(), line_of(39990));
  Facility facility(settings());
  stdfs::remove(log_path());
  stdfs::create_directory(log_path());

  ::testing::internal::CaptureStderr();
  facility.write(Level::Error, "commands::ftp", "upload failed");
  const std::string reported = ::testing::internal::GetCapturedStderr();

  std::string line = console_.text();
  ASSERT_NE(line.find("[commands::ftp][ERROR] upload failed\n"), std::string::npos) << line;
  line.pop_back();
  // A backward search from position 0 can match only at the very start. What follows the "record:"
  // label is left unchecked.
  EXPECT_EQ(reported.rfind("Error performing logging.\n\tattempted to log: " + line + "\n\trecord: ", 0), 0U)
      << reported;
}

TEST_F(FacilityTest, LinesFromManyThreadsNeverMix) {
  Settings roomy = settings();
  // A record takes at most 57 bytes, so 1000 of them stay far below this 1 MiB and the file never
  // starts over, which would lose lines.
  roomy.size_limit = 1U << 20;
  Facility facility(roomy);

  constexpr int kThreads = 4;
  constexpr int kRecords = 250;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&facility, t] {
      for (int n = 0; n < kRecords; ++n) {
        facility.write(Level::Info, "worker", "thread " + std::to_string(t) + " record " + std::to_string(n));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  const std::regex shape(R"(^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[worker\]\[INFO\] (thread \d record \d+)$)");
  for (const std::string& output : {read_file(log_path()), console_.text()}) {
    std::istringstream lines(output);
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
      EXPECT_TRUE(seen.insert(match[1]).second) << line;
    }
    // Every line matched and none repeated, so a count of 1000 means that each record arrived
    // once.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kRecords));
  }
}

}  // namespace
}  // namespace brinvale::app::logging
