/*
 * Fills a transfer text's fields at run time, because the text is chosen by the caller.
 */
#include "transfer/worded.h"

#include <fmt/format.h>

namespace brinvale::transfer {

std::string worded(std::string_view text, const std::string& cause, const std::string& path,
                   const std::string& initial) {
  return fmt::format(fmt::runtime(text), cause, path, initial);
}

}  // namespace brinvale::transfer
