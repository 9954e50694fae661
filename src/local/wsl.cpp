/*
 * Gathers distribution names by running system programs and parsing their output. Each parser
 * decodes the bytes to UTF-8, walks the trimmed lines and adds names through add_once, so order of
 * first appearance is kept. The second program is a fallback for an empty list.
 */
#include "local/wsl.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "app/process.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace brinvale::local {
namespace {

// Drops empty names too, which is how blank lines disappear.
void add_once(std::string name, std::vector<std::string>& names) {
  if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
}

template <class Fn>
void for_each_line(std::string_view text, Fn&& fn) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Removes the carriage return of a CRLF line end.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(trim_white_space(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// UTF-16LE to UTF-8; a last odd byte is dropped, an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(std::string_view bytes) {
  std::vector<char16_t> units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // The casts to unsigned char stop a byte of 0x80 or more from sign-extending into the other
    // half of the unit.
    units.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  std::string out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra increment skips the low half.
      append_utf8(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00), out);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(0xFFFD, out);
    } else {
      append_utf8(u, out);
    }
  }
  return out;
}

// The program's standard output, or nothing when it cannot be started.
std::optional<std::string> output_of(std::vector<std::string> argv) {
  try {
    app::ProcessRequest request;
    request.argv = std::move(argv);
    // Only a failed start yields nothing; the exit status is not looked at here.
    return app::run_process(request).out;
  } catch (const app::ProcessStartError&) {
    return std::nullopt;
  }
}

}  // namespace

void add_registry_distributions(std::string_view output, std::vector<std::string>& names) {
  // The lines are views into this string, so it must outlive the walk; add_once receives copies.
  const std::string text = to_utf8_lossy(output);
  for_each_line(text, [&](std::string_view line) {
    // 16 is the length of the word; a shorter line simply compares unequal.
    if (line.substr(0, 16) != "DistributionName") return;
    std::string_view last;
    std::size_t i = 0;
    while (i < line.size()) {
      // Used as the byte length of the white space at i, zero meaning a word starts there.
      const std::size_t blank = white_space_at(line, i);
      if (blank > 0) {
        i += blank;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && white_space_at(line, j) == 0) ++j;
      last = line.substr(i, j - i);
      i = j;
    }
    add_once(std::string(last), names);
  });
}

void add_wsl_list_distributions(std::string_view output, std::vector<std::string>& names) {
  const std::string text =
      (output.size() < 2 || output[1] != '\0') ? to_utf8_lossy(output) : utf16le_to_utf8(output);
  for_each_line(text, [&](std::string_view line) { add_once(std::string(line), names); });
}

std::vector<std::string> get_wsl_distributions() {
  std::vector<std::string> names;
  if (auto out = output_of({"reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Lxss", "/s", "/v",
                            "DistributionName"})) {
    add_registry_distributions(*out, names);
  }
  // Also reached when the first program ran but listed no names.
  if (names.empty()) {
    if (auto out = output_of({"wsl.exe", "-l", "-q"})) add_wsl_list_distributions(*out, names);
  }
  return names;
}

}  // namespace brinvale::local
