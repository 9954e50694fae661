/*
 * Cleans version texts for display and for file names, and compares two of them by semantic
 * version order. For a comparison, parse cuts build metadata, then the pre-release, then the three
 * core numbers off the text, and gives up on the whole text at the first part that breaks the
 * rules. The comparison then goes from the major number down and looks at the pre-release lists
 * only when all three numbers are equal. The cleaning functions do not parse, so they accept any
 * text.
 */
#include "updater/version.h"

#include <cstdint>
#include <vector>

#include "base/white_space.h"

namespace brinvale::updater {
namespace {

std::string_view without_leading_v(std::string_view text) {
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The pre-release parts are views into the text given to parse, so that text must outlive the
// SemVer.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;  // empty for a release
};

// None for a part that is empty, holds a non-digit or has a leading zero: "0" is 0, "01" is none.
// The limit of 19 digits keeps the sum from overflowing, since 9999999999999999999 still fits in
// 64 bits.
std::optional<std::uint64_t> numeric(std::string_view part) {
  if (part.empty() || part.size() > 19 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool is_identifier(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part) {
    if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
  }
  return true;
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and an empty text gives one empty piece.
// parse relies on this to refuse doubled or trailing dots.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto found = text.find(at);
    parts.push_back(text.substr(0, found));
    if (found == std::string_view::npos) return parts;
    text.remove_prefix(found + 1);
  }
}

std::optional<SemVer> parse(std::string_view text) {
  // Build metadata goes first because it may hold a dash: in "1.0.0+a-b" the dash must not start a
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  // The first dash ends the core and later ones belong to the identifiers: "1.0.0-rc-1.2" gives
  // "rc-1" and "2".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    version.pre = split(text.substr(dash + 1), '.');
    for (auto part : version.pre) {
      if (!is_identifier(part)) return std::nullopt;
      bool all_digits = true;
      for (char c : part) all_digits = all_digits && is_digit(c);
      // An identifier of digits alone must also be a valid number, so "1.0.0-01" is refused as a
      // whole.
      if (all_digits && !numeric(part)) return std::nullopt;
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

// Pre-release precedence: numeric identifiers by value and below alphanumeric ones, others
// by their ASCII bytes, a shorter list below a longer one that it begins.
int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // An empty list means a release, which ranks above any pre-release of the same three numbers.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    // Example: "rc.2" is below "rc.10" by value, and "rc.2" is below "rc.x" because a number ranks
    // below a word.
    const auto na = numeric(a[i]), nb = numeric(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;
    } else if (const int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string reported_version(std::string_view offered) {
  return std::string(without_leading_v(trim_white_space(offered)));
}

std::string sanitize_version(std::string_view text) {
  std::string kept;
  for (char c : without_leading_v(trim_white_space(text))) {
    if (is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' || c == '-') {
      kept.push_back(c);
    }
  }
  std::string out;
  // Dropping empty pieces joins runs of dots and trims both ends. For "v1.2/../3" the filter
  // leaves "1.2...3", which becomes "1.2.3".
  for (auto piece : split(kept, '.')) {
    if (piece.empty()) continue;
    if (!out.empty()) out.push_back('.');
    out.append(piece);
  }
  return out.empty() ? "latest" : out;
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  const auto a = parse(offered), b = parse(current);
  if (!a || !b) return false;
  if (a->major != b->major) return a->major > b->major;
  if (a->minor != b->minor) return a->minor > b->minor;
  if (a->patch != b->patch) return a->patch > b->patch;
  return compare_pre(a->pre, b->pre) > 0;
}

}  // namespace brinvale::updater
