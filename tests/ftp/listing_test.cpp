// The LIST and MLSD line parsers as tables of lines servers send.
#include "ftp/listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ftp/client.h"

namespace brinvale::ftp {
namespace {

// Feeds single server lines to the listing parsers and compares what comes back with hand-written
// rows. Each Case pairs a line and its folder with an Expect, or with nothing when the line must
// be dropped, and check compares the two field by field. The LIST and MLSD tests share both
// structs, while a third table looks only at the refused name that the parsers report through
// their last argument. The closing tests cover the token slicer and the port reader of the passive
// reply.
struct Expect {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool is_symlink = false;
  std::optional<std::string> target;
  std::uint64_t size = 0;
  // Mode bits, written in octal in the rows: 0644 is rw-r--r--.
  std::uint32_t permissions = 0;
  // Owner and group stay empty when the line carries none, as in DOS lines; that differs from an
  // empty text.
  std::optional<std::string> owner;
  std::optional<std::string> group;
};

struct Case {
  std::string line;
  std::string folder;
  std::optional<Expect> expect;  // nothing: the line gives no entry
};

// The fatal first check guards the dereferences below: past it, either both sides hold an entry or
// neither does. A fatal failure leaves only this function, so the calling loop still goes on to
// its next row.
void check(const std::optional<FtpEntry>& got, const std::optional<Expect>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!want) return;
  EXPECT_EQ(got->name, want->name);
  EXPECT_EQ(got->path, want->path);
  EXPECT_EQ(got->is_dir, want->is_dir);
  EXPECT_EQ(got->is_symlink, want->is_symlink);
  EXPECT_EQ(got->symlink_target, want->target);
  EXPECT_EQ(got->size, want->size);
  // The values in the failure text are printed in decimal, so the mode got is added in octal.
  EXPECT_EQ(got->permissions, want->permissions) << std::oct << got->permissions;
  EXPECT_EQ(got->owner, want->owner);
  EXPECT_EQ(got->group, want->group);
}

// A Unix line needs nine tokens: the name is everything after the eighth token and one separator,
// which is how "my file.txt" keeps its blank. The first letter makes the entry a folder (d) or a
// link (l). Link text splits at the first " -> ", so "cur -> a -> b" gives the name "cur" and the
// target "a -> b", while in a plain file the arrow stays part of the name.
TEST(FtpListLineTest, ReadsUnixAndDosLinesAndSkipsWhatItCannotUse) {
  // Lower-case s and t count as execute, capital S and T do not, and the special bits are dropped:
  // drwsr-sr-t gives 0755 and -rwSr--r-T gives 0644. A mode text that is too short, or a DOS line,
  // falls back to 0755 for folders and 0644 for files. A size that is not a plain number becomes 0
  // and the entry is kept. With "10:30 AM" the AM is taken as the size, so the size is 0 and the
  // name begins at "1234".
  const std::vector<Case> cases = {
      {"-rw-r--r--    1 ftp      ftp          1234 Jan 01 12:00 my file.txt", "/pub/",
       Expect{"my file.txt", "/pub/my file.txt", false, false, {}, 1234, 0644, "ftp", "ftp"}},
      {"-r--r--r--   1 u g 10 Jan 01 12:00 a", "/", Expect{"a", "/a", false, false, {}, 10, 0444, "u", "g"}},
      {"dr-xr-xr-x   2 u g 4096 Jan 01 12:00 b", "/", Expect{"b", "/b", true, false, {}, 4096, 0555, "u", "g"}},
      {"lrwxrwxrwx 1 u g 7 Jan 01 12:00 cur -> a -> b", "/d",
       Expect{"cur", "/d/cur", false, true, "a -> b", 7, 0777, "u", "g"}},
      {"lrwxrwxrwx 1 u g 7 Jan 01 12:00 cur", "/d", Expect{"cur", "/d/cur", false, true, {}, 7, 0777, "u", "g"}},
      {"-rw-r--r-- 1 u g 7 Jan 01 12:00 x -> y", "/d", Expect{"x -> y", "/d/x -> y", false, false, {}, 7, 0644, "u", "g"}},
      {"drwsr-sr-t 2 u g 4096 Jan 01 12:00 d", "/", Expect{"d", "/d", true, false, {}, 4096, 0755, "u", "g"}},
      {"-rwSr--r-T 1 u g 1 Jan 01 12:00 f", "/", Expect{"f", "/f", false, false, {}, 1, 0644, "u", "g"}},
      {"-rw-r--r-- 1 u g 12 Jan 01 12:00", "/", std::nullopt},  // 8 tokens
      {"-rw-r--r-- 1 u g - Jan 01 12:00 dash", "/", Expect{"dash", "/dash", false, false, {}, 0, 0644, "u", "g"}},
      {"-rw-r--r-- 1 u g 12a Jan 01 12:00 odd", "/", Expect{"odd", "/odd", false, false, {}, 0, 0644, "u", "g"}},
      {"drwx 2 u g 4096 Jan 01 12:00 short", "/", Expect{"short", "/short", true, false, {}, 4096, 0755, "u", "g"}},
      {"total 48", "/", std::nullopt},
      {"total", "/", std::nullopt},
      {"", "/", std::nullopt},
      {"   \t ", "/", std::nullopt},
      {"01-15-24  10:30AM       <DIR>          Old Reports", "/",
       Expect{"Old Reports", "/Old Reports", true, false, {}, 0, 0755, {}, {}}},
      {"01-15-24  10:30AM  1234 a b.txt", "/w", Expect{"a b.txt", "/w/a b.txt", false, false, {}, 1234, 0644, {}, {}}},
      {"01-15-24  10:30AM  1,234 a b.txt", "/w", Expect{"a b.txt", "/w/a b.txt", false, false, {}, 0, 0644, {}, {}}},
      {"01/15/2024  10:30 AM  1234 a.txt", "/w", Expect{"1234 a.txt", "/w/1234 a.txt", false, false, {}, 0, 0644, {}, {}}},
      {"drwxr-xr-x 2 u g 4096 Jan 01 12:00 .", "/", std::nullopt},
      {"drwxr-xr-x 2 u g 4096 Jan 01 12:00 ..", "/", std::nullopt},
      {"01-15-24  10:30AM       <DIR>          ..", "/", std::nullopt},
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 .profile", "/h", Expect{".profile", "/h/.profile", false, false, {}, 5, 0644, "u", "g"}},
      // Names that would reach outside the folder give nothing.
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 ../x", "/h", std::nullopt},
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 a/b", "/h", std::nullopt},
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 a\\b", "/h", std::nullopt},
      {std::string("-rw-r--r-- 1 u g 5 Jan 01 12:00 a\0b", 35), "/h", std::nullopt},
      {"lrwxrwxrwx 1 u g 7 Jan 01 12:00 ../up -> /etc", "/h", std::nullopt},
      {"01-15-24  10:30AM  12 ..\\win.ini", "/h", std::nullopt},
      // Blanks are part of a name: only the one separator after the time goes, and the line end.
      {"-rw-r--r-- 1 u g 1 Jan 01 12:00 x ", "/h", Expect{"x ", "/h/x ", false, false, {}, 1, 0644, "u", "g"}},
      {"drwxr-xr-x 2 u g 1 Jan 01 12:00  lead", "/h", Expect{" lead", "/h/ lead", true, false, {}, 1, 0755, "u", "g"}},
      {"-rw-r--r-- 1 u g 1 Jan 01 12:00  ", "/h", Expect{" ", "/h/ ", false, false, {}, 1, 0644, "u", "g"}},
      {"-rw-r--r-- 1 u g 1 Jan 01 12:00 \t\r", "/h", Expect{"\t", "/h/\t", false, false, {}, 1, 0644, "u", "g"}},
      {"lrwxrwxrwx 1 u g 7 Jan 01 12:00  l  -> t ", "/h", Expect{" l ", "/h/ l ", false, true, "t ", 7, 0777, "u", "g"}},
      // How folder and name join.
      {"-rw-r--r-- 1 u g 1 Jan 01 12:00 n", "/a/b//", Expect{"n", "/a/b/n", false, false, {}, 1, 0644, "u", "g"}},
      {"-rw-r--r-- 1 u g 1 Jan 01 12:00 n", "", Expect{"n", "/n", false, false, {}, 1, 0644, "u", "g"}},
  };
  // The row with a NUL byte gives its length, 35, because a string built from the bare literal
  // would stop at the NUL and end in the acceptable name "a".
  for (const auto& c : cases) {
    // Failures are reported at lines inside check, which are the same for every row; the trace
    // tells which line of the table failed.
    SCOPED_TRACE(c.line);
    // The expected paths hold exactly one slash between folder and name: "/a/b//" with "n" gives
    // "/a/b/n", and an empty folder gives "/n".
    check(parse_ftp_list_line(c.line, c.folder), c.expect);
  }
}

// Facts end at the first space and the name is all that follows. That is why "unix.ownername=Alice
// Smith;type=file; f" gives nothing: the cut falls inside the owner, and the type lands in the
// name. A line without a type fact is dropped, as are the types cdir, pdir and OS.unix=chr. Fact
// names and the type value match in either case.
TEST(FtpMlsdLineTest, ReadsFactsAndSkipsWhatItCannotUse) {
  // A uid or an ownername wins over a plain owner, and a groupname over a gid. Unlike in LIST
  // lines, a mode keeps its special bits, so 4755 stays 04755; 9 is no octal digit, so that row
  // gets the default 0644. A full path as the name loses the listed folder in front:
  // "/data/in/x.csv" in "/data/in/" becomes "x.csv".
  const std::vector<Case> cases = {
      {"type=file;size=42;modify=20240101120000;perm=r; a b.txt\r", "/d",
       Expect{"a b.txt", "/d/a b.txt", false, false, {}, 42, 0644, {}, {}}},
      {"Type=DIR;Sizd=4096;UNIX.mode=0750; src", "/d", Expect{"src", "/d/src", true, false, {}, 0, 0750, {}, {}}},
      {"type=OS.unix=slink:/etc/hosts;size=10; hosts", "/d",
       Expect{"hosts", "/d/hosts", false, true, "/etc/hosts", 10, 0644, {}, {}}},
      {"type=OS.unix=symlink; l", "/d", Expect{"l", "/d/l", false, true, {}, 0, 0644, {}, {}}},
      {"type=cdir; /home/u", "/home/u", std::nullopt},
      {"type=pdir; ..", "/d", std::nullopt},
      {"type=OS.unix=chr; tty", "/d", std::nullopt},
      {"size=1; x", "/d", std::nullopt},
      {"type=file;size=1;", "/d", std::nullopt},  // no space, no name
      {"unix.uid=1000;unix.owner=alice;type=file; f", "/d", Expect{"f", "/d/f", false, false, {}, 0, 0644, "1000", {}}},
      {"unix.owner=alice;unix.ownername=bob;type=file; f", "/d", Expect{"f", "/d/f", false, false, {}, 0, 0644, "bob", {}}},
      {"unix.gid=5;unix.groupname=staff;type=file; f", "/d", Expect{"f", "/d/f", false, false, {}, 0, 0644, {}, "staff"}},
      {"unix.ownername=Alice Smith;type=file; f", "/d", std::nullopt},
      {"unix.mode=4755;type=file; x", "/d", Expect{"x", "/d/x", false, false, {}, 0, 04755, {}, {}}},
      {"unix.mode=9;type=file; x", "/d", Expect{"x", "/d/x", false, false, {}, 0, 0644, {}, {}}},
      {"type=file;size=3; /data/in/x.csv", "/data/in/", Expect{"x.csv", "/data/in/x.csv", false, false, {}, 3, 0644, {}, {}}},
      {"type=file;size=3; /data/in", "/data/in", std::nullopt},  // the whole text stays: it holds "/"
      {"type=file;size=3;  lead", "/d", Expect{" lead", "/d/ lead", false, false, {}, 3, 0644, {}, {}}},
      {"type=file;size=3; x ", "/d", Expect{"x ", "/d/x ", false, false, {}, 3, 0644, {}, {}}},
      {"type=file; ..", "/d", std::nullopt},
      {"type=file; a\\b", "/d", std::nullopt},
      {"type=file; ../../etc/passwd", "/d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    check(parse_ftp_mlsd_line(c.line, c.folder), c.expect);
  }
}

// A refused name is told as the server sent it, without a link's target: "../up -> /etc" tells
// "../up". The entries "." and ".." are dropped silently because they are a normal part of a
// listing.
TEST(FtpListingTest, TellsTheUnsafeNamesItLeftOutButNotTheFolderAndItsParent) {
  struct Told {
    std::string line;
    // Chooses the parser for the row: MLSD when true, LIST otherwise.
    bool mlsd;
    std::string refused;  // empty: nothing told
  };
  const std::vector<Told> cases = {
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 ../x", false, "../x"},
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 a\\b", false, "a\\b"},
      {std::string("-rw-r--r-- 1 u g 5 Jan 01 12:00 a\0b", 35), false, std::string("a\0b", 3)},
      {"lrwxrwxrwx 1 u g 7 Jan 01 12:00 ../up -> /etc", false, "../up"},
      {"drwxr-xr-x 2 u g 4096 Jan 01 12:00 ..", false, ""},
      {"drwxr-xr-x 2 u g 4096 Jan 01 12:00 .", false, ""},
      {"-rw-r--r-- 1 u g 5 Jan 01 12:00 fine", false, ""},
      {"total 48", false, ""},
      {"type=file; ../../etc/passwd", true, "../../etc/passwd"},
      {"type=pdir; ..", true, ""},
      {"type=file; ok", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Fresh for each row, so an empty text afterwards means that this call told nothing.
    std::string refused;
    if (c.mlsd) {
      // Only the refused name matters here, so the returned entry is ignored.
      parse_ftp_mlsd_line(c.line, "/d", &refused);
    } else {
      parse_ftp_list_line(c.line, "/d", &refused);
    }
    EXPECT_EQ(refused, c.refused);
  }
}

// The count says how many tokens to skip, and runs of blanks inside the rest stay as they are. A
// count of 0 only drops the leading blanks, and the result is empty when nothing follows the last
// skipped token.
TEST(FtpListLineTest, SlicesAfterTheNthToken) {
  EXPECT_EQ(slice_after_nth_whitespace_token("a  b\tc  d e", 2), "c  d e");
  EXPECT_EQ(slice_after_nth_whitespace_token("  a b", 0), "a b");
  EXPECT_EQ(slice_after_nth_whitespace_token("a b", 2), std::nullopt);
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xA0 escape.
  EXPECT_EQ(slice_after_nth_whitespace_token("a\xC2\xA0" "b c", 1), "b c");  // U+00A0 separates
}

// The last two of the six numbers are the high and low byte of the port: 156,64 gives 156 * 256 +
// 64 = 40000. The address in front is not returned.
TEST(FtpPasvTest, ReadsOnlyThePortOfThePassiveReply) {
  EXPECT_EQ(pasv_port("Entering Passive Mode (127,0,0,1,156,64)."), 156 * 256 + 64);
  EXPECT_EQ(pasv_port("Entering Passive Mode (10,9,8,7,0,21)"), 21);
  // The parentheses are optional: the six numbers are found after "=" too, and 4,1 gives 4 * 256 +
  // 1 = 1025.
  EXPECT_EQ(pasv_port("=127,0,0,1,4,1"), 1025);
  // Each port number must fit in a byte, so 300 makes the whole reply unusable.
  EXPECT_EQ(pasv_port("Entering Passive Mode (127,0,0,1,300,1)"), std::nullopt);
  EXPECT_EQ(pasv_port("Entering Passive Mode"), std::nullopt);
  EXPECT_EQ(pasv_port("(1,2,3,4,5)"), std::nullopt);
}

}  // namespace
}  // namespace brinvale::ftp
