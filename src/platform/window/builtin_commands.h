#pragma once

#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/answer.h"

namespace brinvale::platform::window {

class WindowHost;

// Runs one of the shell's own commands ("plugin:event|listen", "plugin:window|minimize",
// "plugin:app|version", …) that the permissions admitted. Main thread. An admitted command
// the shell does not have answers "Command {} not supported".
app::Answer run_builtin(WindowHost& host, std::string_view name, const nlohmann::json& args);

// The admitted built-ins that answer later, from the main loop (the clipboard read):
// whether `name` is one, and running it with the answer handed to `answer`.
bool is_deferred_builtin(std::string_view name);
void run_deferred_builtin(WindowHost& host, std::string_view name, const nlohmann::json& args,
                          std::function<void(app::Answer)> answer);

}  // namespace brinvale::platform::window
