#include "app/request_text.h"

namespace brinvale::app {
namespace {

// True when arrays and objects nest deeper than `limit` in the text. Brackets inside
// strings do not count; text that is not JSON may be miscounted, but the parser refuses
// it at the first fault, before it has nested deeper than counted here.
bool nests_deeper_than(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

bool request_nests_too_deep(std::string_view text) { return nests_deeper_than(text, kMaxRequestNesting); }

}  // namespace brinvale::app
