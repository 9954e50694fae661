#pragma once

#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/test_app.h"
#include "commands/table.h"

namespace brinvale::testing {

// Runs one command through the dispatcher, as the page calls it, and waits for its answer.
inline app::Answer call_command(const std::shared_ptr<TestApp>& app, const std::string& name,
                                const nlohmann::json& args = nlohmann::json::object()) {
  auto answered = std::make_shared<std::promise<app::Answer>>();
  auto future = answered->get_future();
  if (!app::dispatch_command(commands::command_table(),
                             app::CommandCall{name, args, app, [answered](app::Answer a) { answered->set_value(std::move(a)); }})) {
    return app::Answer::error("no such command");
  }
  return future.get();
}

}  // namespace brinvale::testing
