/*
 * Tests one item of a folder walk against a list of ignore patterns and answers the first that
 * hits. The name, the path and each pattern pass through listing_sort_key, so both sides are
 * compared in the same form. The path is also cut into components, and a chain of plain string
 * tests follows, from equality down to one leading or trailing '*'.
 */
#include "tree/ignore_patterns.h"

#include <algorithm>

#include "base/listing_order.h"
#include "base/white_space.h"

namespace brinvale::tree {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view strip_leading_slashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  return text;
}

// The path below the walked folder that the tests compare with: a drive-letter path is
// reduced to its last component.
std::string relative_key(std::string_view path_text) {
  // "C:/work/a.txt" is reduced to "a.txt"; a drive text without any '/' stays whole.
  if (path_text.size() >= 2 && is_ascii_letter(path_text[0]) && path_text[1] == ':') {
    const auto slash = path_text.rfind('/');
    return std::string(slash == std::string_view::npos ? path_text : path_text.substr(slash + 1));
  }
  return std::string(strip_leading_slashes(path_text));
}

// Empty runs are dropped: "a//b/" gives "a" and "b". The views point into the caller's key, which
// must outlive them.
std::vector<std::string_view> components(std::string_view key) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= key.size()) {
    const auto slash = key.find('/', start);
    const auto end = slash == std::string_view::npos ? key.size() : slash;
    if (end > start) out.push_back(key.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

// The key must not be empty, since its front() and back() are read below.
bool matches(const std::string& key, const std::string& name_key, const std::string& rel_key,
             const std::vector<std::string_view>& parts) {
  if (key == name_key) return true;
  if (std::find(parts.begin(), parts.end(), key) != parts.end()) return true;
  if (key == rel_key) return true;
  const std::string in_folder = key + "/";
  if (rel_key.starts_with(in_folder)) return true;
  if (rel_key.ends_with("/" + key)) return true;
  // The key "src/gen" finds "app/src/gen/x.c" here; the slash on either side keeps
  // "app/src/general/x.c" out.
  if (rel_key.find("/" + in_folder) != std::string::npos) return true;
  if (key.front() == '*') {
    // "*.log" leaves the suffix ".log"; a lone "*" leaves an empty one, which matches every item.
    const std::string_view suffix = std::string_view(key).substr(1);
    return name_key.ends_with(suffix) || rel_key.ends_with(suffix);
  }
  if (key.back() == '*') {
    const std::string_view prefix = std::string_view(key).substr(0, key.size() - 1);
    return name_key.starts_with(prefix) || rel_key.starts_with(prefix);
  }
  return false;
}

}  // namespace

std::optional<std::string> get_matching_ignore_pattern(std::string_view name, std::string_view relative_path,
                                                       const std::vector<std::string>& patterns) {
  if (patterns.empty()) return std::nullopt;
  const std::string name_key = listing_sort_key(name);
  std::string path_text(relative_path);
  std::replace(path_text.begin(), path_text.end(), '\\', '/');
  const std::string rel_key = relative_key(listing_sort_key(path_text));
  const auto parts = components(rel_key);
  for (const std::string& pattern : patterns) {
    // Trimming comes first, as a blank before the '/' would keep it from being stripped.
    const std::string key = listing_sort_key(strip_leading_slashes(trim_white_space(pattern)));
    if (key.empty()) continue;
    if (matches(key, name_key, rel_key, parts)) return pattern;
  }
  return std::nullopt;
}

}  // namespace brinvale::tree
