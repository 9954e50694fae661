#pragma once

#include <string>
#include <string_view>
#include <vector>

// The font names the settings offer for the terminal and the file browser: the font families
// installed on the machine (as fontconfig lists them) and a few names that are always offered,
// each with a guess of whether it is monospaced.
namespace brinvale::updater {

struct SystemFont {
  std::string name;
  bool is_monospace = false;

  bool operator==(const SystemFont&) const = default;
};

// Names offered whatever the machine has.
inline constexpr std::string_view kAlwaysOfferedFonts[] = {"Menlo", "Monaco", "SF Mono", "Courier New",
                                                           "-apple-system"};

// True when the lower-cased name contains one of the fragments that mark a monospaced family
// ("mono", "code", "courier", "jetbrains", ...).
bool is_monospace_font(std::string_view name);

// Every family fontconfig knows (its first family name, valid UTF-8 only) and the names that
// are always offered, each once, in byte order. Never fails: without fontconfig only the fixed
// names are listed.
std::vector<SystemFont> fetch_system_fonts();

}  // namespace brinvale::updater
