/*
 * Exercises a log file with a size limit through its contents on disk, its reported size and its
 * exceptions. A line that would carry the file past the limit makes it begin anew, and the old
 * text is dropped. If that fails, the new text waits in memory and goes out before a later line.
 * The fixture offers one path in a temporary folder and can put a folder in its place to force
 * such failures.
 */
#include "app/logging/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>

#include "app/logging/log_files.h"
#include "support/temp_dir.h"

namespace brinvale::app::logging {
namespace {

namespace stdfs = std::filesystem;
using test::line_of;
using test::read_file;
using test::write_file;

constexpr std::uint64_t kLimit = 40000;

class LogFileTest : public ::testing::Test {
 protected:
  stdfs::path path() const { return dir_.path() / "brinvale.log"; }

  // Puts a folder where the file belongs, so that it can be neither deleted nor opened.
  void block_path() {
    stdfs::remove(path());
    stdfs::create_directory(path());
  }
  void unblock_path() { stdfs::remove(path()); }

  brinvale::testing::TempDir dir_;
};

struct OpeningCase {
  const char* name;
  std::optional<std::size_t> existing;  // bytes already in the file, none for no file
  std::size_t size_after;               // what the file holds once opened
};

void PrintTo(const OpeningCase& c, std::ostream* out) { *out << c.name; }

class LogFileOpening : public LogFileTest, public ::testing::WithParamInterface<OpeningCase> {};

TEST_P(LogFileOpening, KeepsAFileUnderTheLimitAndBeginsAFullOneAnew) {
  const OpeningCase& c = GetParam();
  std::string old_text = c.existing ? line_of(*c.existing, 'o') : std::string();
  if (c.existing) write_file(path(), old_text);

  LogFile file(path(), kLimit);

  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(file.size(), c.size_after);
  // size_after is either 0 or the whole old length, so the same substr gives the empty text or the
  // untouched one.
  EXPECT_EQ(read_file(path()), old_text.substr(0, c.size_after));
}

// The limit itself counts as full on opening: 39999 bytes are kept, 40000 are not. Appending is
// different, as a line may bring the file to exactly 40000.
INSTANTIATE_TEST_SUITE_P(Cases, LogFileOpening,
                         ::testing::Values(OpeningCase{"NoFile", std::nullopt, 0},
                                           OpeningCase{"JustUnderTheLimit", 39999, 39999},
                                           OpeningCase{"AtTheLimit", 40000, 0},
                                           OpeningCase{"OverTheLimit", 50000, 0}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

struct RecordCase {
  const char* name;
  std::size_t existing;     // bytes in the file when it is opened
  std::size_t line;         // the first record, line break included
  bool first_keeps_old;     // the first record is appended to what was there
  bool second_keeps_first;  // a following 20-byte record is appended to the first
};

void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

class LogFileRecords : public LogFileTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(LogFileRecords, BeginTheFileAnewOnlyWhenTheLineWouldPassTheLimit) {
  const RecordCase& c = GetParam();
  // line_of subtracts one from the length, so 0 would wrap around to a huge size.
  const std::string old_text = c.existing > 0 ? line_of(c.existing, 'o') : std::string();
  const std::string first = line_of(c.line, 'a');
  const std::string second = line_of(20, 'b');
  write_file(path(), old_text);
  LogFile file(path(), kLimit);

  file.append(first);
  const std::string after_first = (c.first_keeps_old ? old_text : std::string()) + first;
  ASSERT_EQ(read_file(path()), after_first);
  EXPECT_EQ(file.size(), after_first.size());

  file.append(second);
  EXPECT_EQ(read_file(path()), (c.second_keeps_first ? after_first : std::string()) + second);
}

// The sums decide: 39990 + 20 = 40010 passes the limit, so the old text goes, and the next 20
// bytes join the first for 40. 39980 + 20 = 40000 is still allowed, but 20 more would pass. An
// empty file takes even 50000 bytes, as starting over would give no more room.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogFileRecords,
    ::testing::Values(RecordCase{"PastTheLimitStartsANewFile", 39990, 20, false, true},
                      RecordCase{"UpToTheLimitIsAppended", 39980, 20, true, false},
                      RecordCase{"OneByteToTheLimitIsAppended", 39999, 1, true, false},
                      RecordCase{"LongLineIntoAnEmptyFileIsWrittenWhole", 0, 50000, true, false},
                      RecordCase{"SmallLinesAccumulate", 100, 20, true, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(LogFileTest, FileDeletedWhileOpenTakesLinesUntilTheNextNewStart) {
  LogFile file(path(), kLimit);
  file.append(line_of(100, 'a'));
  // On POSIX the open descriptor outlives the name: later writes still succeed but reach a file
  // without a path.
  stdfs::remove(path());

  EXPECT_NO_THROW(file.append(line_of(100, 'b')));
  EXPECT_FALSE(stdfs::exists(path()));
  EXPECT_EQ(file.size(), 200U);

  const std::string overflowing = line_of(39850, 'c');  // 200 + 39850 passes the limit
  file.append(overflowing);
  EXPECT_EQ(read_file(path()), overflowing);
}

TEST_F(LogFileTest, TextThatFailedToReachTheFileGoesOutInFrontOfTheNextLine) {
  const std::string old_text = line_of(39990, 'o');
  write_file(path(), old_text);
  LogFile file(path(), kLimit);
  block_path();

  // The first record needs a new start, which cannot delete a folder; the second then cannot
  // open one.
  EXPECT_THROW(file.append(line_of(20, 'a')), std::runtime_error);
  // The failed new start leaves the file closed, so the next append has to open it again before it
  // can write.
  EXPECT_FALSE(file.is_open());
  EXPECT_THROW(file.append(line_of(20, 'b')), std::runtime_error);
  EXPECT_FALSE(file.is_open());

  unblock_path();
  file.append(line_of(20, 'c'));
  EXPECT_TRUE(file.is_open());
  EXPECT_EQ(read_file(path()), line_of(20, 'a') + line_of(20, 'b') + line_of(20, 'c'));
  // Three lines of 20 bytes: the size covers the text that had been waiting as well as the last
  // line.
  EXPECT_EQ(file.size(), 60U);
}

TEST_F(LogFileTest, PendingTextKeepsOnlyTheNewestLinesUpToTheLimit) {
  write_file(path(), line_of(39990, 'o'));
  LogFile file(path(), kLimit);
  block_path();

  // Fifty lines of a thousand bytes, each recognisable by its fill.
  auto numbered = [](int n) { return line_of(1000, static_cast<char>('0' + n % 75)); };
  for (int n = 0; n < 50; ++n) EXPECT_THROW(file.append(numbered(n)), std::runtime_error);

  unblock_path();
  file.append(numbered(50));

  std::string expected;
  for (int n = 11; n <= 50; ++n) expected += numbered(n);
  EXPECT_EQ(read_file(path()), expected);
}

TEST_F(LogFileTest, FileIsPrivateWhateverTheUmask) {
  // With this mask a file created with 0600 would get 0400, so the expected mode cannot come from
  // creation alone.
  test::ScopedUmask mask(0277);
  {
    LogFile file(path(), kLimit);
  }
  EXPECT_EQ(test::mode_of(path()), 0600U);

  // Opening must also narrow the rights of a file that already exists.
  stdfs::permissions(path(), stdfs::perms(0644));
  LogFile reopened(path(), kLimit);
  EXPECT_EQ(test::mode_of(path()), 0600U);

  // A new start makes a new file, private as well.
  reopened.append(line_of(40001, 'a'));
  // The file already holds 40001 bytes, so these ten force the new start.
  reopened.append(line_of(10, 'b'));
  EXPECT_EQ(read_file(path()), line_of(10, 'b'));
  EXPECT_EQ(test::mode_of(path()), 0600U);
}

TEST_F(LogFileTest, OpeningFailureNamesTheFile) {
  struct Case {
    const char* name;
    stdfs::path path;
  };
  stdfs::create_directory(path());
  for (const Case& c : {Case{"path is a folder", path()},
                        Case{"folder missing", dir_.path() / "missing" / "brinvale.log"}}) {
    SCOPED_TRACE(c.name);
    try {
      LogFile file(c.path, kLimit);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const std::runtime_error& failure) {
      EXPECT_NE(std::string(failure.what()).find(c.path.string()), std::string::npos)
          << failure.what();
    }
  }
}

}  // namespace
}  // namespace brinvale::app::logging
