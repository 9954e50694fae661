/*
 * Turns the lines of an FTP folder listing into entries and chooses the command that fetches them.
 * list_ftp_dir_entries asks by MLSD or by CWD and LIST and hands each line to the matching parser,
 * which cuts it into string views, copies the fields into an FtpEntry and ends in finish_entry,
 * where the name is checked and the path joined. A line that names no entry is skipped and never
 * fails the listing; failures come from the client as FtpError. The only state kept between calls
 * is the caller's MlsdSupport value.
 */
#include "ftp/listing.h"

#include <cctype>
#include <limits>

#include "base/ascii_case.h"
#include "base/decimal.h"
#include "base/remote_join.h"
#include "base/white_space.h"
#include "ftp/client.h"

namespace brinvale::ftp {
namespace {

// The white-space separated tokens of `text`, as views into it.
std::vector<std::string_view> tokens_of(std::string_view text) {
  // The tokens must stay views into `text`: callers subtract data pointers to get a token's offset
  // in the line, which copies would break.
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size()) {
      // The result is the length of the white space at i, 0 for none, so a blank of several bytes
      // is stepped over whole.
      const std::size_t w = white_space_at(text, i);
      if (w == 0) break;
      i += w;
    }
    if (i >= text.size()) break;
    const std::size_t start = i;
    while (i < text.size() && white_space_at(text, i) == 0) ++i;
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// Reads octal digits after an optional '+': "644" goes 6, 52, 420. The limit is tested after each
// digit, so `value` is below 2^32 before it is multiplied by 8 and the 64-bit sum cannot overflow.
std::optional<std::uint32_t> read_octal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// A name that could name something outside the listed folder, or nothing at all.
bool unsafe_name(std::string_view name) {
  // The length 3 is given because the set ends in NUL; built from the literal alone, the view
  // would stop before it and names with NUL would pass.
  return name.empty() || name == "." || name == ".." ||
         name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos;
}

// Needs a mode of at least 10 characters, since positions 1 to 9 are read unchecked; position 0 is
// the item's kind. A lower-case 's' or 't' means execute plus a special bit, and only the execute
// bit is kept; 'S' and 'T' set nothing. "drwxr-sr-t" gives 0755.
std::uint32_t mode_bits(std::string_view mode) {
  struct Bit {
    std::size_t position;
    char a;
    char b;
    std::uint32_t bit;
  };
  static constexpr Bit kBits[] = {{1, 'r', 'r', 0400}, {2, 'w', 'w', 0200}, {3, 'x', 's', 0100},
                                  {4, 'r', 'r', 0040}, {5, 'w', 'w', 0020}, {6, 'x', 's', 0010},
                                  {7, 'r', 'r', 0004}, {8, 'w', 'w', 0002}, {9, 'x', 't', 0001}};
  std::uint32_t bits = 0;
  for (const Bit& b : kBits) {
    if (mode[b.position] == b.a || mode[b.position] == b.b) bits |= b.bit;
  }
  return bits;
}

// Last step of both parsers. `refused` is written only for an unsafe name and is not cleared
// otherwise, so a caller that reuses one string must empty it between lines.
std::optional<FtpEntry> finish_entry(FtpEntry entry, std::string_view folder, std::string* refused) {
  if (unsafe_name(entry.name)) {
    // "." and ".." are the folder and its parent, listed by many servers: nothing is left out.
    if (refused && entry.name != "." && entry.name != "..") *refused = entry.name;
    return std::nullopt;
  }
  entry.path = join_remote_path(folder, entry.name);
  return entry;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The tail keeps the blanks between later tokens as they were: for "a b  my  file" and n = 2 it is
// "my  file".
std::optional<std::string_view> slice_after_nth_whitespace_token(std::string_view text, std::size_t n) {
  const auto tokens = tokens_of(text);
  if (tokens.size() <= n) return std::nullopt;
  return text.substr(static_cast<std::size_t>(tokens[n].data() - text.data()));
}

std::optional<FtpEntry> parse_ftp_list_line(std::string_view raw, std::string_view folder, std::string* refused) {
  // Blanks at the line's end belong to the name: only the line end goes.
  std::string_view line = raw;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  while (!line.empty() && white_space_at(line, 0) > 0) line.remove_prefix(white_space_at(line, 0));
  if (trim_white_space(line).empty()) return std::nullopt;
  if (line.size() >= 6 && line.substr(0, 6) == "total ") return std::nullopt;
  FtpEntry entry;
  // The DOS form, known by its first three characters, as in "01-31-24  09:15AM  <DIR>  my docs":
  // date, time, "<DIR>" or the size, then the name from token 3 to the end. It is tested first
  // because the Unix branch below would read the same tokens as mode, owner and group.
  if (line.size() >= 19 && is_digit(line[0]) && is_digit(line[1]) && (line[2] == '-' || line[2] == '/')) {
    const auto tokens = tokens_of(line);
    if (tokens.size() < 4) return std::nullopt;
    if (tokens[2] == "<DIR>") {
      entry.is_dir = true;
      entry.permissions = 0755;
    } else {
      // A size that cannot be read becomes 0 and the entry is kept.
      entry.size = parse_decimal_u64(tokens[2]).value_or(0);
      entry.permissions = 0644;
    }
    const auto name = slice_after_nth_whitespace_token(line, 3);
    if (!name) return std::nullopt;
    entry.name = std::string(*name);
    return finish_entry(std::move(entry), folder, refused);
  }
  const auto tokens = tokens_of(line);
  // Mode, link count, owner, group, size and three tokens of date and time. The name is not
  // counted, because one made only of blanks adds no token.
  if (tokens.size() < 8) return std::nullopt;
  const std::string_view mode = tokens[0];
  const char kind = mode.front();
  entry.is_dir = kind == 'd';
  entry.is_symlink = kind == 'l';
  // mode_bits reads up to index 9, so a shorter mode gets the default permissions. Characters
  // after the tenth, such as the '+' of "-rw-r--r--+", are ignored.
  if (mode.size() >= 10) {
    entry.permissions = mode_bits(mode);
  } else {
    entry.permissions = entry.is_dir ? 0755 : 0644;
  }
  entry.owner = std::string(tokens[2]);
  entry.group = std::string(tokens[3]);
  entry.size = parse_decimal_u64(tokens[4]).value_or(0);
  // The name is what follows the time field and the one separator after it, blanks at its
  // start included (ls and the servers put a single space there).
  const std::size_t after_time = static_cast<std::size_t>(tokens[7].data() - line.data()) + tokens[7].size();
  // Must come before the next line, which looks at the character at after_time.
  if (after_time >= line.size()) return std::nullopt;
  const std::optional<std::string_view> rest = line.substr(after_time + white_space_at(line, after_time));
  if (rest->empty()) return std::nullopt;
  if (entry.is_symlink) {
    // The first arrow divides the text: "current -> v2" gives the name "current" and the target
    // "v2". Without an arrow the whole text is the name and the target stays unset.
    const auto arrow = rest->find(" -> ");
    if (arrow != std::string_view::npos) {
      entry.name = std::string(rest->substr(0, arrow));
      entry.symlink_target = std::string(rest->substr(arrow + 4));
    } else {
      entry.name = std::string(*rest);
    }
  } else {
    entry.name = std::string(*rest);
  }
  return finish_entry(std::move(entry), folder, refused);
}

std::optional<FtpEntry> parse_ftp_mlsd_line(std::string_view line, std::string_view folder, std::string* refused) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return std::nullopt;
  // The first space ends the facts, so later spaces belong to the name.
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view facts = line.substr(0, space);
  std::string_view name = line.substr(space + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  // Servers that send whole paths: the part after the listed folder.
  std::string_view base = folder;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  if (name.substr(0, base.size()) == base) {
    std::string_view after = name.substr(base.size());
    while (!after.empty() && after.front() == '/') after.remove_prefix(1);
    if (!after.empty()) name = after;
  }

  FtpEntry entry;
  bool typed = false;
  // Size and mode wait here until all facts are read, because facts come in any order and both
  // results depend on the type, which may be last.
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> mode;
  std::size_t start = 0;
  while (start <= facts.size()) {
    std::size_t end = facts.find(';', start);
    if (end == std::string_view::npos) end = facts.size();
    const std::string_view fact = facts.substr(start, end - start);
    // Moved on before the checks, so `continue` still advances. With "type=file;size=5;" (17
    // characters) the last piece is empty, start becomes 18 and the loop ends.
    start = end + 1;
    const auto equals = fact.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string key = ascii_lowercase(trim_white_space(fact.substr(0, equals)));
    const std::string_view value = fact.substr(equals + 1);
    const std::string_view trimmed = trim_white_space(value);
    if (key == "type") {
      const std::string type = ascii_lowercase(trimmed);
      if (type == "dir") {
        entry.is_dir = true;
      } else if (type == "file") {
        entry.is_dir = false;
      } else if (type == "cdir" || type == "pdir") {
        // These types stand for the listed folder itself and its parent, not for an item in it.
        return std::nullopt;
      } else if (type.find("slink") != std::string::npos || type.find("symlink") != std::string::npos) {
        entry.is_symlink = true;
        entry.is_dir = false;
        // Searched in `value`, not in the lower-cased `type`, to keep the target's case:
        // "type=OS.unix=slink:/srv/WWW" gives "/srv/WWW".
        const auto colon = value.find(':');
        if (colon != std::string_view::npos && colon + 1 < value.size()) {
          entry.symlink_target = std::string(value.substr(colon + 1));
        } else {
          entry.symlink_target.reset();
        }
      } else {
        return std::nullopt;
      }
      typed = true;
    } else if (key == "size" || key == "sizd") {
      if (auto n = parse_decimal_u64(trimmed)) size = n;
    } else if (key == "unix.mode") {
      // The mask drops file-type bits: 0100644 becomes 0644.
      if (auto m = read_octal(trimmed)) mode = *m & 07777;
    } else if (key == "unix.owner" || key == "unix.uid") {
      // An owner or uid only fills an empty field while an owner name overwrites it, so
      // "unix.uid=33;unix.ownername=www" gives "www" in either order. The group works the same
      // way.
      if (!entry.owner) entry.owner = std::string(trimmed);
    } else if (key == "unix.group" || key == "unix.gid") {
      if (!entry.group) entry.group = std::string(trimmed);
    } else if (key == "unix.ownername") {
      entry.owner = std::string(trimmed);
    } else if (key == "unix.groupname") {
      entry.group = std::string(trimmed);
    } else if (key == "unique" && !trimmed.empty()) {
      entry.unique = std::string(trimmed);
    }
    if (end == facts.size()) break;
  }
  if (!typed) return std::nullopt;
  // A folder's size is 0 whatever its facts said.
  entry.size = entry.is_dir ? 0 : size.value_or(0);
  entry.permissions = mode.value_or(entry.is_dir ? 0755 : 0644);
  entry.name = std::string(name);
  return finish_entry(std::move(entry), folder, refused);
}

// The entry returned carries the facts only: its name is the neutral "x", so callers must not use
// its name or path. A reply with another code than 250 gives nothing, while every other failure is
// passed on.
std::optional<FtpEntry> mlst_ftp_entry(FtpClient& client, const std::string& path) {
  Reply reply;
  try {
    reply = client.command("MLST", path, {250});
  } catch (const FtpError& e) {
    if (e.kind() != FtpError::Kind::Reply) throw;
    return std::nullopt;
  }
  // "250-Listing ...", then " facts path", then "250 End".
  for (std::size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    std::string_view line = reply.lines[i];
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const auto space = line.find(' ');
    if (space == std::string_view::npos) continue;
    // The facts alone, read as an MLSD line of a neutral name.
    if (auto entry = parse_ftp_mlsd_line(std::string(line.substr(0, space)) + " x", "/")) return entry;
  }
  return std::nullopt;
}

std::vector<FtpEntry> list_ftp_dir_entries(FtpClient& client, const std::string& folder, MlsdSupport& mlsd,
                                           std::vector<std::string>* refused) {
  // Read once, so the whole call follows one value even if another thread stores a new one
  // meanwhile.
  const std::uint8_t support = mlsd.load();
  std::vector<FtpEntry> entries;
  std::vector<std::string> unsafe;
  // `name` is a reference and is read only after the parser has filled it, whatever the order in
  // which the arguments are evaluated. Clearing it keeps one line's refused name from being
  // counted again for the next.
  const auto take = [&](std::optional<FtpEntry> entry, std::string& name) {
    if (entry) entries.push_back(std::move(*entry));
    if (!name.empty()) unsafe.push_back(std::move(name));
    name.clear();
  };
  std::string name;
  if (support != 2) {
    try {
      // The whole listing arrives before a line is parsed, so `entries` is still empty when a
      // failure reply leads on to LIST.
      const auto lines = client.mlsd(folder);
      if (support == 0) mlsd.store(1);
      for (const auto& line : lines) take(parse_ftp_mlsd_line(line, folder, &name), name);
      if (refused) *refused = std::move(unsafe);
      return entries;
    } catch (const FtpError& e) {
      if (e.kind() != FtpError::Kind::Reply) throw;
      if (support == 0) mlsd.store(2);
    }
  }
  // LIST is sent without an argument and so depends on this CWD; the connection's working
  // directory stays at `folder` afterwards.
  client.cwd(folder);
  for (const auto& line : client.list("")) take(parse_ftp_list_line(line, folder, &name), name);
  if (refused) *refused = std::move(unsafe);
  return entries;
}

}  // namespace brinvale::ftp
