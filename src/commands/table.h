#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands {

// The program's own commands. A command is listed here once its area is built; any other
// name answers "Command {} not found".
const app::CommandTable& command_table();

}  // namespace brinvale::commands
