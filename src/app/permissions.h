#pragma once

#include <span>
#include <string>
#include <string_view>

// Which of the shell's built-in commands the page may call, and from where.
//
// A built-in command is called by the name "plugin:" + area + "|" + command, e.g.
// "plugin:window|start_dragging". The grants are compiled in; no command is denied outright,
// so a call is refused exactly when no grant admits it.
namespace brinvale::app::permissions {

// Where a grant lets a call come from. Only the embedded page is ever granted anything.
enum class GrantOrigin { Local };

struct Grant {
  std::string_view command;  // the full name, "plugin:area|command"
  GrantOrigin origin;
  std::string_view window;   // an exact, case-sensitive window label
};

// The grant table, ordered by command name in byte order. A name may have several records;
// identical duplicates change no outcome.
std::span<const Grant> grants();

enum class Verdict {
  AdmitBuiltin,  // a built-in command the caller may run
  Dispatch,      // one of the program's own commands: hand it to the dispatcher
  Refuse,        // not allowed; `reason` says why
};

struct Decision {
  Verdict verdict;
  std::string reason;  // empty unless refused
};

// Decides a call of `command` from the window labelled `window_label`; `local_origin` tells
// whether it came from the embedded page.
Decision check(std::string_view command, std::string_view window_label, bool local_origin);

}  // namespace brinvale::app::permissions
