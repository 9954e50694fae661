#include "updater/fonts.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <set>

#include "base/ascii_case.h"
#include "base/utf8.h"

namespace brinvale::updater {
namespace {

constexpr std::string_view kMonospaceFragments[] = {
    "mono",    "code",     "console",     "terminal", "courier",     "fixed",
    "typewriter", "cascadia", "jetbrains", "fira",     "hack",        "inconsolata",
    "menlo",   "monaco",   "iosevka",     "source code", "dejavu sans mono", "liberation mono",
    "terminus", "hasklig", "victor"};

// The name lower-cased for the fragment test. The fragments are ASCII, and the only letters
// outside ASCII whose lower case is an ASCII letter are KELVIN SIGN (k) and CAPITAL I WITH DOT
// ABOVE (i followed by a combining dot, which no fragment can match across), so lower-casing
// ASCII and the Kelvin sign gives the same answer as full Unicode lower-casing.
std::string lowered_for_matching(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8_at(name, i, cp);
    if (length == 0) {
      out.push_back(name[i]);
      ++i;
      continue;
    }
    if (cp == U'\u212A') {
      out.push_back('k');
    } else {
      out.append(name.substr(i, length));
    }
    i += length;
  }
  return ascii_lowercase(out);
}

struct FcDeleter {
  void operator()(FcPattern* p) const { FcPatternDestroy(p); }
  void operator()(FcObjectSet* o) const { FcObjectSetDestroy(o); }
  void operator()(FcFontSet* s) const { FcFontSetDestroy(s); }
};

void add_installed_families(std::set<std::string>& names) {
  if (FcInit() != FcTrue) return;
  std::unique_ptr<FcPattern, FcDeleter> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, FcDeleter> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return;
  std::unique_ptr<FcFontSet, FcDeleter> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || family == nullptr) continue;
    std::string name(reinterpret_cast<const char*>(family));
    if (!name.empty() && is_valid_utf8(name)) names.insert(std::move(name));
  }
}

}  // namespace

bool is_monospace_font(std::string_view name) {
  const std::string lowered = lowered_for_matching(name);
  for (std::string_view fragment : kMonospaceFragments) {
    if (lowered.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::vector<SystemFont> fetch_system_fonts() {
  std::set<std::string> names;  // std::string compares by bytes
  add_installed_families(names);
  for (std::string_view fixed : kAlwaysOfferedFonts) names.emplace(fixed);
  std::vector<SystemFont> fonts;
  fonts.reserve(names.size());
  for (const auto& name : names) fonts.push_back({name, is_monospace_font(name)});
  return fonts;
}

}  // namespace brinvale::updater
