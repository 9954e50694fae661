#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "app/answer.h"

namespace brinvale::platform::window {

class WindowHost;

// Runs one of the shell's own commands ("plugin:event|listen", "plugin:window|minimize",
// "plugin:app|version", …) that the permissions admitted. Main thread. An admitted command
// the shell does not have answers "Command {} not supported".
app::Answer run_builtin(WindowHost& host, std::string_view name, const nlohmann::json& args);

}  // namespace brinvale::platform::window
