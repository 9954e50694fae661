/*
 * Turns path texts into native paths and native paths back into display text. The normalising
 * overloads all end in try_normalize_local_path, which reads nothing but the text, the context and
 * the disk; the throwing forms only turn its empty result into a LocalError. The exact form shares
 * just the NUL refusal and rewrites nothing.
 */
#include "local/path.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "app/paths.h"
#include "local/error.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace brinvale::local {
namespace {

void slashes_for_backslashes(std::string& text) {
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
}

// Any stat failure counts as absent, a dangling link or a closed folder included.
bool exists_following_links(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

[[noreturn]] void throw_invalid(std::string_view text) {
  throw LocalError(fmt::format("Invalid local path '{}'", text));
}

}  // namespace

LocalPathContext LocalPathContext::current() {
  LocalPathContext context;
  const std::filesystem::path home = app::home_dir();
  // An empty home leaves the field unset, so "~" is then kept as an ordinary relative name.
  if (!home.empty()) context.home = to_utf8_lossy(home.native());
  return context;
}

std::optional<NativePath> try_normalize_local_path(std::string_view input, const LocalPathContext& context) {
  const std::string_view trimmed = trim_white_space(input);
  if (trimmed.empty() || holds_nul(trimmed)) return std::nullopt;

  std::string text(trimmed);
  if (text == "~") {
    if (context.home) text = *context.home;
  } else if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\') && context.home) {
    // Home "/home/u" and "~\docs" give "/home/u/" plus "docs". A form such as "~name" is not
    // expanded.
    std::string expanded = *context.home;
    if (expanded.empty() || expanded.back() != '/') expanded += '/';
    expanded += text.substr(2);
    text = std::move(expanded);
  }
  // Must come before the drive and slash steps, which look only for "/".
  slashes_for_backslashes(text);

  if (text.size() >= 2 && is_ascii_letter(text[0]) && text[1] == ':') {
    // Setting bit 0x20 lower-cases an ASCII letter: 'C' (0x43) becomes 'c' (0x63).
    const char letter = static_cast<char>(text[0] | 0x20);
    std::string rest = text.substr(2);
    // "C:\a" leaves "a"; "C:" and "C:/" leave nothing, and then the mount folder itself is the
    // result.
    rest.erase(0, rest.find_first_not_of('/') == std::string::npos ? rest.size() : rest.find_first_not_of('/'));
    std::string mount = context.mount_root.native();
    if (mount.empty() || mount.back() != '/') mount += '/';
    mount += letter;
    // Only the mount folder has to exist, so a new file below it can still be named.
    if (exists_following_links(mount)) {
      text = rest.empty() ? mount : fmt::format("{}/{}", mount, rest);
    } else if (!exists_following_links(text)) {
      return std::nullopt;
    }
  }

  std::string collapsed;
  collapsed.reserve(text.size());
  for (char c : text) {
    if (c == '/' && !collapsed.empty() && collapsed.back() == '/') continue;
    collapsed += c;
  }
  // Runs are already single, so one removal is enough; the size test keeps the root.
  if (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
  // Empty only when "~" expanded to an empty home in the given context.
  std::string result = collapsed.empty() ? std::string(1, '/') : std::move(collapsed);
  return NativePath{std::filesystem::path(result), result};
}

NativePath normalize_to_native_path(std::string_view text, const LocalPathContext& context) {
  auto normalised = try_normalize_local_path(text, context);
  if (!normalised) throw_invalid(text);
  return std::move(*normalised);
}

NativePath exact_native_path(std::string_view text) {
  if (holds_nul(text)) throw_invalid(text);
  return NativePath{std::filesystem::path(text), std::string(text)};
}

NativePath normalize_to_native_path(std::string_view text) {
  return normalize_to_native_path(text, LocalPathContext::current());
}

std::string clean_local_path(const std::filesystem::path& path) {
  std::string text = to_utf8_lossy(path.native());
  slashes_for_backslashes(text);
  if (text.empty()) return "/";
  // Keeps a lone "/", while "//" is stripped to nothing below and comes back as "/". Inner runs of
  // slashes stay.
  if (text.size() == 1) return text;
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text.empty() ? "/" : text;
}

std::string get_default_local_path(const LocalPathContext& context) {
  if (!context.home) return "/";
  return clean_local_path(*context.home);
}

std::string get_default_local_path() { return get_default_local_path(LocalPathContext::current()); }

}  // namespace brinvale::local
