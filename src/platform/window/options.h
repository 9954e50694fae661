#pragma once

namespace brinvale::platform::window {

// The command line of the window program. Other arguments are left to GTK and otherwise
// ignored.
struct Options {
  bool automation = false;  // --automation: WebDriver may drive the window
  bool devtools = false;    // --devtools: the web inspector is available
};

Options parse_options(int argc, char** argv);

}  // namespace brinvale::platform::window
