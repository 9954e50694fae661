/*
 * Decodes, checks, repairs and encodes UTF-8. The checking and the repairing loop both walk a
 * string by asking utf8_step_at for one step and advancing by its length, which is at least 1 even
 * for malformed input, so they end. The encoder does not use that decoder and does not check its
 * argument.
 */
#include "base/utf8.h"

namespace brinvale {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// `i` must be below bytes.size(), because the lead byte is read without a check.
Utf8Step utf8_step_at(std::string_view bytes, std::size_t i) noexcept {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {1, true, lead};
  std::size_t length = 0;
  char32_t cp = 0;
  // The allowed range of the second byte narrows for a few leads: that rules out
  // overlong forms (E0, F0), surrogates (ED) and code points past U+10FFFF (F4).
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {1, false, 0};  // a continuation byte, C0/C1 (always overlong), or F5..FF
  }
  // `k` counts the accepted bytes. A byte that does not fit is left unconsumed, so the next step
  // examines it as a lead: E2 82 41 gives length 2, invalid, and 41 is then read as "A".
  std::size_t k = 1;
  for (; k < length && i + k < bytes.size(); ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    const unsigned char low = k == 1 ? second_low : 0x80;
    const unsigned char high = k == 1 ? second_high : 0xBF;
    if (next < low || next > high) break;
    // Each continuation byte adds six low bits: C3 A9 starts with 3 and ends as E9.
    cp = (cp << 6) | (next & 0x3F);
  }
  if (k == length) return {length, true, cp};
  return {k, false, 0};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step_at(bytes, i);
    if (!step.valid) return false;
    i += step.length;
  }
  return true;
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: one stray byte grows into the three bytes of the replacement.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step_at(bytes, i);
    if (step.valid) {
      out.append(bytes.substr(i, step.length));
    } else {
      out.append(kReplacement);
    }
    i += step.length;
  }
  return out;
}

void append_utf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC comes through here as E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace brinvale
