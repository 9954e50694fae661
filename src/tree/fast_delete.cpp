/*
 * Removes a remote folder with one shell command instead of a request for each entry. False tells
 * the caller to fall back to the recursive deletion, while a cancellation throws. True needs both
 * a successful command and a later stat that does not find the folder.
 */
#include "tree/fast_delete.h"

#include <chrono>
#include <exception>
#include <future>

#include <fmt/format.h>

#include "app/blocking.h"
#include "app/logging/log.h"
#include "base/debug_text.h"
#include "base/operation_error.h"
#include "base/shell_quote.h"
#include "tree/deletion.h"

namespace brinvale::tree {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "commands::sftp";

}  // namespace

bool fast_remove_remote_dir(app::Runtime& runtime, fs::RemoteFs& fs, const std::string& path, const fs::StopTest& cancelled) {
  app::logging::info(kTarget, "Attempting fast rm -rf for remote directory '{}'", path);
  auto shell = fs.shell();
  auto quoted = single_quoted(path);
  if (!quoted) {
    app::logging::warn(kTarget, "Fast rm -rf failed (Err(\"the path holds a NUL byte\")); falling back to recursive SFTP deletion");
    return false;
  }
  if (shell == nullptr) {
    app::logging::warn(kTarget, "Fast rm -rf failed (Err(\"the session has no shell\")); falling back to recursive SFTP deletion");
    return false;
  }
  // The "--" ends the options, so a path beginning with "-" is taken as a name. The command runs
  // on the pool so that this thread can watch the stop test.
  auto run = app::on_blocking_pool(runtime, [shell, command = "rm -rf -- " + *quoted] { return shell->run(command, 20s); });
  // Waits in short slices, because one long wait would notice a cancellation only after the
  // command ended.
  while (run.wait_for(fs::kStopLookPeriod) != std::future_status::ready) {
    if (cancelled && cancelled()) throw OperationError(kDeletionCancelled);
  }
  std::string outcome;
  bool worked = false;
  try {
    // `get` rethrows what the command's run threw; that becomes log text and a false answer, not
    // an error for the caller.
    auto result = run.get();
    worked = result.succeeded();
    outcome = fmt::format("Ok({})", result.result_text);
  } catch (const std::exception& e) {
    outcome = debug_result(e.what());
  }
  if (!worked) {
    app::logging::warn(kTarget, "Fast rm -rf failed ({}); falling back to recursive SFTP deletion", outcome);
    return false;
  }
  auto still = fs.stat_within(path, 5s, cancelled);
  if (still.stopped()) throw OperationError(kDeletionCancelled);
  // The command's own success is not enough: a stat that succeeds means the folder is still there.
  if (still.ok()) {
    app::logging::warn(kTarget, "rm -rf executed but directory '{}' still exists; falling back to recursive SFTP deletion", path);
    return false;
  }
  app::logging::info(kTarget, "Fast rm -rf succeeded for '{}'", path);
  return true;
}

}  // namespace brinvale::tree
