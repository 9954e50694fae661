/*
 * Guards operands going into a command line and picks the answer out of its output.
 */
#include "tools/remote_shell.h"

#include "base/white_space.h"

namespace brinvale::tools {

std::string dash_safe(std::string_view value) {
  if (!value.empty() && value.front() == '-') return "./" + std::string(value);
  return std::string(value);
}

std::string_view first_word(std::string_view output) {
  std::string_view rest = trim_white_space_start(output);
  std::size_t end = 0;
  while (end < rest.size() && white_space_at(rest, end) == 0) ++end;
  return rest.substr(0, end);
}

}  // namespace brinvale::tools
