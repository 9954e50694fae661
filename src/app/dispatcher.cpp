#include "app/dispatcher.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "app/runtime.h"
#include "base/user_error.h"

namespace brinvale::app {

CommandTable::CommandTable(std::vector<CommandEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == entries_.end() || it->name != name) return nullptr;
  return &*it;
}

Answer run_command(const CommandEntry& entry, AppHandle& app, const Payload& payload,
                   const std::optional<RepeatedKey>& repeated_key) {
  try {
    Args args(entry.name, payload);
    if (repeated_key) args.refuse_repeated_key(*repeated_key);
    Invocation invocation{app, *app.state(), args};
    return entry.fn(invocation);
  } catch (const UserError& e) {
    // An argument failure, or a failure a body leaves to us: its text is the answer.
    return Answer::error(e.what());
  } catch (const std::exception& e) {
    app::logging::error("app::dispatcher", "Command {} failed unexpectedly: {}", entry.name, e.what());
    return Answer::error(fmt::format("Command {} failed: {}", entry.name, e.what()));
  } catch (...) {
    // Every matched call is answered once, whatever its body threw.
    app::logging::error("app::dispatcher", "Command {} failed with an unknown error", entry.name);
    return Answer::error(fmt::format("Command {} failed", entry.name));
  }
}

bool dispatch_command(const CommandTable& table, CommandCall call) {
  const CommandEntry* entry = table.find(call.name);
  if (entry == nullptr) return false;
  if (entry->kind == CommandKind::Immediate) {
    call.respond(run_command(*entry, *call.app, call.payload, call.repeated_key));
    return true;
  }
  auto& runtime = call.app->runtime();
  Responder respond = call.respond;  // the task owns the call; a refused task has dropped it
  try {
    runtime.spawn([entry, call = std::move(call)]() mutable {
      call.respond(run_command(*entry, *call.app, call.payload, call.repeated_key));
    });
  } catch (const NoThreadAvailable& e) {
    // Too many calls at once for the threads there are: this one is refused, the rest go on.
    app::logging::error("app::dispatcher", "Command {} not started: {}", entry->name, e.what());
    respond(Answer::error(fmt::format("Command {} failed: {}", entry->name, e.what())));
  }
  return true;
}

void handle_command_call(const CommandTable& table, CommandCall call) {
  // dispatch_command consumes the call only when it matches, so keep what the refusal needs.
  auto respond = call.respond;
  std::string name = call.name;
  if (!dispatch_command(table, std::move(call))) {
    respond(Answer::error(fmt::format("Command {} not found", name)));
  }
}

}  // namespace brinvale::app
