#include "base/listing_order.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "base/utf8.h"

namespace brinvale {
namespace {

// The C.UTF-8 locale's character classes carry the Unicode case mappings; without it only
// ASCII letters are lowered.
locale_t unicode_locale() {
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

bool is_letter(char32_t cp) {
  const locale_t locale = unicode_locale();
  if (locale == static_cast<locale_t>(nullptr)) return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  return ::iswalpha_l(static_cast<wint_t>(cp), locale) != 0;
}

// Whether a letter follows the sequence that ends before `i`.
bool letter_follows(std::string_view s, std::size_t i) {
  char32_t next = 0;
  return i < s.size() && decode_utf8_at(s, i, next) != 0 && is_letter(next);
}

}  // namespace

std::string listing_sort_key(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  const locale_t locale = unicode_locale();
  bool after_letter = false;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = 0;
    const std::size_t len = decode_utf8_at(name, i, cp);
    if (len == 0) {
      out += name[i];
      ++i;
      after_letter = false;
      continue;
    }
    const bool letter = is_letter(cp);
    if (cp < 0x80) {
      out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    } else if (cp == 0x130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE lowers to two characters: i and a combining dot.
      out += "i\xCC\x87";
    } else if (cp == 0x3A3) {
      // GREEK CAPITAL LETTER SIGMA takes its final form at the end of a word.
      append_utf8(after_letter && !letter_follows(name, i + len) ? 0x3C2 : 0x3C3, out);
    } else if (locale != static_cast<locale_t>(nullptr)) {
      append_utf8(static_cast<char32_t>(::towlower_l(static_cast<wint_t>(cp), locale)), out);
    } else {
      append_utf8(cp, out);
    }
    after_letter = letter;
    i += len;
  }
  return out;
}

bool listing_order_less(bool a_is_dir, std::string_view a_name, bool b_is_dir, std::string_view b_name) {
  if (a_is_dir != b_is_dir) return a_is_dir;
  return listing_sort_key(a_name) < listing_sort_key(b_name);
}

}  // namespace brinvale
