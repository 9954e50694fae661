#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/answer.h"
#include "app/args.h"
#include "app/command_call.h"

namespace brinvale::state {
class AppState;
}

namespace brinvale::app {

// Immediate commands run on the delivering thread before the dispatcher returns; task
// commands run on the run time's task pool and answer when they end.
enum class CommandKind { Immediate, Task };

// What a command body receives: its call's application handle, the shared state and the
// keyed arguments.
struct Invocation {
  AppHandle& app;
  state::AppState& state;
  const Args& args;
};

using CommandFn = Answer (*)(Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandKind kind;
  CommandFn fn;
};

// A fixed table of commands, matched by exact name (same length, same bytes).
class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandEntry> entries);
  const CommandEntry* find(std::string_view name) const;
  const std::vector<CommandEntry>& entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;  // sorted by name
};

// Starts the call's command: true when the name is in the table (the command then answers
// the call, at once or later), false when it is not (the call is left unanswered).
bool dispatch_command(const CommandTable& table, CommandCall call);

// What both hosts do with a call of the program's own commands: dispatch it, and answer
// "Command {} not found" when no command has its name.
void handle_command_call(const CommandTable& table, CommandCall call);

// Runs one command to its answer: decodes through `Args` and runs the body. A key the
// payload gave twice (`repeated_key`) fails the call before the body runs. A UserError that
// escapes (an argument failure included) is answered with its what() unchanged; any other
// exception is not a user text and is answered "Command {name} failed: {what}" ("Command
// {name} failed" for one that is not a std::exception).
Answer run_command(const CommandEntry& entry, AppHandle& app, const Payload& payload,
                   const std::optional<RepeatedKey>& repeated_key = std::nullopt);

}  // namespace brinvale::app
