// brinvale-bridge: the dispatcher over JSON lines on stdin/stdout, for tests, benchmarks
// and scripting. Log records go to standard error here, so that standard output carries
// only the protocol.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "commands/table.h"
#include "app/freed_memory.h"
#include "app/lifecycle.h"
#include "app/logging/log.h"
#include "app/paths.h"
#include "app/runtime.h"
#include "platform/json_lines_host.h"
#include "state/app_state.h"

int main() {
  using namespace brinvale;
  app::ignore_sigpipe();
  app::give_large_blocks_their_own_memory();
  try {
    app::logging::install({.folder = app::log_dir(), .console = stderr});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brinvale-bridge: building the application failed: %s\n", e.what());
    return 101;
  }

  auto state = state::AppState::create();
  std::unique_ptr<app::Runtime> runtime;
  try {
    runtime = std::make_unique<app::Runtime>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "brinvale-bridge: building the application failed: %s\n", e.what());
    return 101;
  }
  auto host = std::make_shared<platform::JsonLinesHost>(state, *runtime, stdout);
  int code = host->serve(STDIN_FILENO, commands::command_table(), host);

  // The exit event: the same clean-up as exit_app, then the process ends without waiting
  // for tasks that are still running.
  state->stop_edits_and_watchers(std::nullopt);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}
