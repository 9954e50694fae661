// The choice of binary or ASCII transfer type: the option, the name rule and the content rule.
#include "ftp/transfer_type.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brinvale::ftp {
namespace {

// Checks how the transfer type is chosen, from the parsed option through the name rule and the
// content rule to the resolver that combines them for an open file. A forced mode decides alone;
// in automatic mode a name that is not known as text means binary, and a text name is still
// overruled by its content. The helper here views a string as bytes without copying, so the string
// must outlive the span.
std::span<const unsigned char> bytes(const std::string& text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Blanks and case are ignored. Words that are not known, such as "i", and the empty text mean Auto
// and are no error.
TEST(FtpTransferTypeTest, ReadsTheOption) {
  const std::vector<std::pair<std::optional<std::string>, FtpTransferMode>> cases = {
      {std::nullopt, FtpTransferMode::Auto}, {"  TEXT ", FtpTransferMode::Ascii},  {"ascii", FtpTransferMode::Ascii},
      {"Binary", FtpTransferMode::Binary},   {"image", FtpTransferMode::Binary},   {"auto", FtpTransferMode::Auto},
      {"i", FtpTransferMode::Auto},          {"", FtpTransferMode::Auto},
  };
  for (const auto& [option, mode] : cases) EXPECT_EQ(transfer_mode_from_option(option), mode) << option.value_or("<none>");
}

TEST(FtpTransferTypeTest, KnowsTextNames) {
  struct Case {
    std::string name;
    bool exclude_php;
    bool text;
  };
  const std::vector<Case> cases = {
      {" Makefile ", true, true},  {"DOCKERFILE", true, true},   {".ENV", true, true},
      {"dockerfile.bak", true, false}, {"prod.env", true, true},  {".env", false, true},
      {"index.PHP", false, true},  {"index.PHP", true, false},   {"lib.phar", false, false},
      {"lib.phar", true, false},   {"archive.tar.gz", false, false}, {"README", false, false},
      {"notes.markdown", false, false}, {"x.c", false, false},   {"dir.d/page.html", true, true},
      {"style.SCSS", true, true},  {"x.shtml", true, true},      {"x.phtml", false, true},
      {"x.phtml", true, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ascii_text_filename(c.name, c.exclude_php), c.text) << c.name;
}

// A NUL, a bell or broken UTF-8 in the middle means binary, while tabs, line ends and form feeds
// are text. The loader line needs its digits right after "//": four and six of them count, three
// and nine do not, and a byte order mark in front does not hide it. The marker words match in any
// case.
TEST(FtpTransferTypeTest, SendsBinaryWhatIsNotPlainText) {
  // An unfinished character at the very end must pass, because a sample of fixed length can cut a
  // valid text anywhere.
  const std::string cut_euro = std::string(100, 'a') + "\xE2\x82";  // a character cut at the end
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"plain text\r\n\tand tabs\f", false},
      {std::string("one\0nul", 7), true},
      {"bell\x07", true},
      {"bad \xC3\x28 utf8 then more text", true},
      {cut_euro, false},
      {"\xEF\xBB\xBF<?php //a1b2c3\n echo 1;", true},
      {"<? //0123\r\n", true},
      {"<?php // 12345\n", false},   // a space after "//": no loader line
      {"<?php //123\n", false},      // three digits only
      {"<?php //123456789\n", false},
      {"<?php\n// made with SourceGUARDIAN\n", true},
      {"<?php echo 'ioncube';", true},
      {"<?php echo 'hello';", false},
  };
  for (const auto& [sample, binary] : cases) EXPECT_EQ(is_binary_or_encoded_sample(bytes(sample)), binary) << sample;
}

TEST(FtpTransferTypeTest, ResolvesAnUploadFromItsFirst16KiBAndRewinds) {
  testing::TempDir dir{"ftp-type"};
  struct Case {
    std::string name;
    std::string content;
    FtpTransferMode mode;
    FtpTransferType type;
  };
  // The marker starts at offset 16384, the first byte past the sample, so it must go unnoticed.
  const std::string late_marker = std::string(16384, 'a') + "sourceguardian";
  // Only the first of the three bytes of the euro sign, at offset 16383, falls into the sample.
  std::string cut = std::string(16383, 'a') + "\xE2\x82\xAC" + "tail";  // the 16384th byte inside a character
  const std::vector<Case> cases = {
      {"empty.txt", "", FtpTransferMode::Auto, FtpTransferType::Ascii},
      {"nul.txt", std::string("ab\0cd", 5), FtpTransferMode::Auto, FtpTransferType::Binary},
      {"cut.txt", cut, FtpTransferMode::Auto, FtpTransferType::Ascii},
      {"late.php", late_marker, FtpTransferMode::Auto, FtpTransferType::Ascii},
      {"early.php", "<?php /* SourceGuardian */", FtpTransferMode::Auto, FtpTransferType::Binary},
      {"image.png", "text but a binary name", FtpTransferMode::Auto, FtpTransferType::Binary},
      {"image.png", "forced", FtpTransferMode::Ascii, FtpTransferType::Ascii},
      {"a.txt", "forced", FtpTransferMode::Binary, FtpTransferType::Binary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = dir.path() / c.name;
    // The temporary stream is closed at the end of this statement, so the content is on disk
    // before the file is opened for reading. It also truncates, which lets two rows share the name
    // image.png.
    std::ofstream(path, std::ios::binary) << c.content;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(resolve_ftp_upload_file_type(c.mode, c.name, fd), c.type);
    // The offset is checked only for the rows where the content has a say in the result.
    if (c.mode == FtpTransferMode::Auto && is_ascii_text_filename(c.name, false)) {
      // Without the rewind, an upload from the same descriptor would lose the bytes taken as the
      // sample.
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);  // back at the start
    }
    ::close(fd);
  }
}

}  // namespace
}  // namespace brinvale::ftp
