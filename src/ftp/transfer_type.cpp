/*
 * Decides whether an upload goes as ASCII or binary. An explicit mode settles it at once; in Auto
 * mode the name must first be that of a known text file, and then the first 16 KiB of the file
 * must look like plain text. Any doubt in the content leads to binary, which leaves the bytes
 * unchanged.
 */
#include "ftp/transfer_type.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "base/ascii_case.h"
#include "base/white_space.h"

namespace brinvale::ftp {
namespace {

bool one_of(std::string_view value, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The extension of the last path component: the text after its last dot, unless that dot is
// the component's first character only.
std::optional<std::string_view> extension_of(std::string_view name) {
  // The folder part is cut off first, so that in "site.v2/readme" the dot of the folder does not
  // count and there is no extension.
  const auto slash = name.find_last_of('/');
  const std::string_view component = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return component.substr(dot + 1);
}

// The length of a valid UTF-8 sequence at `i`; 0 when invalid; -1 when cut by the end.
int utf8_sequence(std::span<const unsigned char> s, std::size_t i) {
  const unsigned char c = s[i];
  int length = 0;
  unsigned min = 0;
  if (c < 0x80) return 1;
  // C0 and C1 are left out because they could only start overlong forms, and bytes above F4
  // because they would pass 0x10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for lengths 2, 3 and 4. E2 82 AC goes
  // 0x2, 0x82, 0x20AC.
  unsigned cp = c & (0xFFu >> (length + 1));
  for (int k = 1; k < length; ++k) {
    if (i + static_cast<std::size_t>(k) >= s.size()) return -1;
    const unsigned char next = s[i + static_cast<std::size_t>(k)];
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
    // A prefix that can no longer become valid is invalid even when cut.
  }
  // Refuses overlong forms (E0 80 80 gives 0, below 0x800), values past the last code point and
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool valid_utf8_but_cut_end(std::span<const unsigned char> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const int n = utf8_sequence(s, i);
    if (n == 0) return false;
    if (n < 0) return true;  // a character cut by the end of the sample
    i += static_cast<std::size_t>(n);
  }
  return true;
}

bool is_hex(unsigned char c) { return std::isxdigit(c) != 0; }

// Looks for an opening PHP tag followed by a comment that starts with 4 to 8 hex digits and then a
// blank, a line end or the end of the sample. "<?php //00a1b" matches; "<?php // note" does not,
// having no digit right after the slashes.
bool encoder_loader_line(std::span<const unsigned char> s) {
  std::size_t i = 0;
  if (s.size() >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) i = 3;
  while (i < s.size() && (s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == ' ')) ++i;
  // Captures i by reference and so follows each step; i never passes the size, so the difference
  // cannot wrap.
  const auto left = [&] { return s.size() - i; };
  auto lower_at = [&](std::size_t k) { return static_cast<char>(std::tolower(s[k])); };
  // The long tag is tried before "<?", which would match too and leave "php" in front of the
  // slashes.
  if (left() >= 5 && s[i] == '<' && s[i + 1] == '?' && lower_at(i + 2) == 'p' && lower_at(i + 3) == 'h' &&
      lower_at(i + 4) == 'p') {
    i += 5;
  } else if (left() >= 2 && s[i] == '<' && s[i + 1] == '?') {
    i += 2;
  } else {
    return false;
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (!(left() >= 3 && s[i] == '/' && s[i + 1] == '/')) return false;
  i += 2;
  std::size_t digits = 0;
  while (i + digits < s.size() && is_hex(s[i + digits])) ++digits;
  if (digits < 4 || digits > 8) return false;
  const std::size_t after = i + digits;
  return after == s.size() || s[after] == '\t' || s[after] == '\n' || s[after] == '\r' || s[after] == ' ';
}

}  // namespace

// Case and outer blanks do not matter, and an unknown word counts as Auto, not as an error.
FtpTransferMode transfer_mode_from_option(const std::optional<std::string>& option) {
  if (!option) return FtpTransferMode::Auto;
  const std::string value = ascii_lowercase(trim_white_space(*option));
  if (value == "text" || value == "ascii") return FtpTransferMode::Ascii;
  if (value == "image" || value == "binary") return FtpTransferMode::Binary;
  return FtpTransferMode::Auto;
}

bool is_ascii_text_filename(std::string_view raw, bool exclude_php) {
  const std::string n = ascii_lowercase(trim_white_space(raw));
  const auto ext = extension_of(n);
  // Must come before the list at the end, which holds most of these extensions too.
  if (exclude_php && ext && one_of(*ext, {"php", "inc", "php3", "php4", "php5", "php7", "php8", "phar", "phtml"})) {
    return false;
  }
  // None of these names has an extension by extension_of, so they must be matched before the
  // return for a missing one.
  if (one_of(n, {".env", ".zshrc", ".bashrc", ".profile", "makefile", ".htaccess", ".htpasswd", ".gitignore",
                 "dockerfile", ".editorconfig", ".bash_profile", ".gitattributes"})) {
    return true;
  }
  if (!ext) return false;
  return one_of(*ext, {"js",   "ts",   "sh",   "pl",   "pm",   "py",   "rb",   "md",   "txt",  "htm",  "css",
                       "mjs",  "cjs",  "tsx",  "jsx",  "vue",  "xml",  "xsl",  "svg",  "yml",  "ini",  "cfg",
                       "env",  "zsh",  "cgi",  "tcl",  "lua",  "sql",  "csv",  "tsv",  "rst",  "log",  "php",
                       "inc",  "html", "scss", "sass", "less", "json", "yaml", "toml", "conf", "bash", "php3",
                       "php4", "php5", "php7", "php8", "shtml", "phtml"});
}

bool is_binary_or_encoded_sample(std::span<const unsigned char> sample) {
  if (sample.empty()) return false;
  for (unsigned char c : sample) {
    // Tab, line feed, form feed and carriage return are the control characters below 0x20 that
    // text may hold.
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1F)) return true;
  }
  // Text in a single-byte encoding usually fails here: an E9 followed by a plain letter is not
  // UTF-8, so the file goes as binary.
  if (!valid_utf8_but_cut_end(sample)) return true;
  if (encoder_loader_line(sample)) return true;
  // The markers are in lower case, so the search runs on a lower-cased copy.
  std::string lower(sample.begin(), sample.end());
  for (char& c : lower) c = ascii_lower(c);
  static constexpr std::string_view kMarkers[] = {"ioncube",      "__halt_compiler", "sg_load",       "sourceguardian",
                                                  "@zend",        "zend guard",      "zend optimizer", "phar::mapphar",
                                                  "phar::webphar", "bolt_decrypt",    "phpbolt"};
  return std::any_of(std::begin(kMarkers), std::end(kMarkers),
                     [&](std::string_view marker) { return lower.find(marker) != std::string::npos; });
}

FtpTransferType resolve_ftp_upload_file_type(FtpTransferMode mode, std::string_view name, int fd) {
  // A fixed mode returns without touching `fd`, so its offset stays where the caller left it.
  if (mode == FtpTransferMode::Binary) return FtpTransferType::Binary;
  if (mode == FtpTransferMode::Ascii) return FtpTransferType::Ascii;
  // PHP names are let through here; their content is judged by the sample.
  if (!is_ascii_text_filename(name, false)) return FtpTransferType::Binary;
  std::vector<unsigned char> buffer(16384);
  std::size_t filled = 0;
  // read may return less than asked, so it is repeated until the buffer is full or the file ends.
  while (filled < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(fmt::format("Failed to inspect local file header: {}", std::strerror(errno)));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // The caller's upload must start at byte 0 and not after the sample. A descriptor that cannot
  // seek, such as a pipe, fails here.
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error(fmt::format("Failed to rewind local source file: {}", std::strerror(errno)));
  }
  // Only the filled part is passed on: the rest of the buffer is zeros, which would make every
  // short file look binary.
  return is_binary_or_encoded_sample(std::span<const unsigned char>(buffer.data(), filled)) ? FtpTransferType::Binary
                                                                                           : FtpTransferType::Ascii;
}

}  // namespace brinvale::ftp
