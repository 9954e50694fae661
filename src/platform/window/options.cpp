/*
 * Scans the arguments after the program name for two exact switches; their order and repeats make
 * no difference.
 */
#include "platform/window/options.h"

#include <string_view>

namespace brinvale::platform::window {

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") options.automation = true;
    if (arg == "--devtools") options.devtools = true;
  }
  return options;
}

}  // namespace brinvale::platform::window
