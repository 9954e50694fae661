#include "commands/tree.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "commands/blocking.h"
#include "commands/session_lookup.h"
#include "tree/batch_dirs.h"
#include "fs/remote_path.h"
#include "tree/deletion.h"
#include "tree/local_crawl.h"
#include "local/error.h"
#include "tree/local_tree_ops.h"
#include "base/operation_error.h"
#include "tree/remote_crawl.h"
#include "tree/remote_tree_ops.h"
#include "fs/ambiguous_name.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "base/debug_text.h"
#include "base/white_space.h"
#include "state/app_state.h"
#include "base/shell_quote.h"

namespace brinvale::commands::sftp_tree {
namespace {

using namespace std::chrono_literals;
using app::Answer;
using Strings = std::vector<std::string>;

constexpr const char* kTarget = "commands::sftp";

// The error text of a failed body: an OperationError carries the answer's text.
std::optional<std::string> known_error(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const sftp::OperationError& e) {
    return e.what();
  } catch (const ssh::SftpChannelError& e) {
    return e.what();
  } catch (const ssh::ExecError& e) {
    return e.what();
  } catch (...) {
    return std::nullopt;
  }
}

// The answer's text for a failure: ours as it is, any other filled into `failed`.
std::string failure_text(const std::exception_ptr& failure, const char* failed) {
  if (auto text = known_error(failure)) return *text;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return fmt::format(fmt::runtime(failed), e.what());
  } catch (...) {
    return fmt::format(fmt::runtime(failed), "unknown error");
  }
}

// Waits for blocking work: nothing on success, else its failure's text.
template <class T>
std::optional<std::string> error_of(std::future<T>& work, const char* failed) {
  try {
    work.get();
    return std::nullopt;
  } catch (...) {
    return failure_text(std::current_exception(), failed);
  }
}

Answer null_or(const std::optional<std::string>& error) {
  return error ? Answer::error(*error) : Answer::null();
}

// Runs `body` and answers its error text as an error; anything else escapes to the dispatcher.
template <class Fn>
Answer guarded(Fn body) {
  try {
    return body();
  } catch (...) {
    if (auto text = known_error(std::current_exception())) return Answer::error(*text);
    throw;
  }
}

sftp::EmitEvent emitter(app::AppHandle& app) {
  return [&app](const std::string& event, const app::Json& payload) {
    try {
      app.emit(event, payload);
    } catch (...) {
      // A page that cannot be reached changes nothing for the crawl.
    }
  };
}

std::shared_ptr<ssh::ActiveSession> ssh_session_or_throw(const state::AppState& state, const std::string& id) {
  auto session = find_ssh_session(state, id);
  if (!session) throw sftp::OperationError(session_not_found_text(id));
  return session;
}

sftp::StopTest deletion_stop(const state::AppState& state, const std::optional<std::string>& deletion_id) {
  if (!deletion_id) return {};
  return [&state, id = *deletion_id] { return state.is_deletion_cancelled(id); };
}

bool is_cancelled(const state::AppState& state, const std::optional<std::string>& deletion_id) {
  return deletion_id && state.is_deletion_cancelled(*deletion_id);
}

std::string trimmed_output(const ssh::ExecResult& result) { return std::string(ssh::trim_white_space(result.output)); }

}  // namespace

// ---- Batch folder creation ---------------------------------------------------------------

Answer sftp_batch_create_local_dirs(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  if (paths.empty()) return Answer::null();
  auto work = on_blocking_pool(call.app.runtime(), [paths] { sftp::batch_create_local_dirs(paths); });
  return null_or(error_of(work, "Local directory worker error: {}"));
}

Answer sftp_batch_create_remote_dirs(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto paths = call.args.required<Strings>("paths");
  if (paths.empty()) return Answer::null();
  return guarded([&] {
    auto session = ssh_session_or_throw(call.state, session_id);
    sftp::batch_create_remote_dirs(*session->get_sftp(), paths);
    return Answer::null();
  });
}

// ---- Crawls ------------------------------------------------------------------------------

Answer sftp_crawl_remote_paths(app::Invocation& call) {
  sftp::RemoteCrawlRequest request;
  auto session_id = call.args.required<std::string>("sessionId");
  request.paths = call.args.required<Strings>("paths");
  request.target_local_dir = call.args.required<std::string>("targetLocalDir");
  request.ignore_patterns = call.args.optional<Strings>("ignorePatterns").value_or(Strings{});
  request.crawl_id = call.args.optional<std::string>("crawlId");
  auto cancel = call.state.cancel_token();
  return guarded([&] {
    auto session = ssh_session_or_throw(call.state, session_id);
    auto sftp = session->get_sftp();
    return Answer::value(sftp::crawl_remote_paths(*sftp, request, cancel, emitter(call.app)).to_json());
  });
}

Answer sftp_crawl_local_paths(app::Invocation& call) {
  sftp::LocalCrawlRequest request;
  request.paths = call.args.required<Strings>("paths");
  request.target_remote_dir = call.args.required<std::string>("targetRemoteDir");
  request.ignore_patterns = call.args.optional<Strings>("ignorePatterns").value_or(Strings{});
  request.crawl_id = call.args.optional<std::string>("crawlId");
  auto cancel = call.state.cancel_token();
  auto emit = emitter(call.app);
  auto work = on_blocking_pool(call.app.runtime(),
                               [request, cancel, emit] { return sftp::crawl_local_paths(request, cancel, emit); });
  try {
    return Answer::value(work.get().to_json());
  } catch (...) {
    return Answer::error(failure_text(std::current_exception(), "Local crawler failed: {}"));
  }
}

// ---- Remote copy, move and duplicate -----------------------------------------------------

Answer sftp_move_remote_paths(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  return guarded([&] {
    const std::string target = sftp::normalized_remote_target(target_dir);
    for (const std::string& entry : paths) {
      auto move = sftp::plan_remote_move(entry, target);
      if (!move) continue;
      auto session = ssh_session_or_throw(call.state, session_id);
      auto sftp = session->get_sftp();
      sftp::refuse_ambiguous_remote_name(*sftp, move->from, entry);
      auto renamed = sftp->rename(move->from, move->to);
      if (!renamed) throw sftp::OperationError(fmt::format("Failed to rename remote item: {}", renamed.error().describe()));
    }
    return Answer::null();
  });
}

Answer sftp_copy_remote_paths(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  return guarded([&] {
    const std::string target = sftp::normalized_remote_target(target_dir);
    sftp::check_remote_copy_guards(paths, target);
    auto session = ssh_session_or_throw(call.state, session_id);
    // Many entries make several commands, each short enough for the server; like one cp, the
    // copy goes on past an entry that fails and reports what every failing command printed.
    const auto commands = sftp::remote_copy_commands(paths, target, ssh::kMaxCommandLine);
    for (const std::string& command : commands) ssh::check_command_line(command);
    std::vector<std::string> failures;
    for (const std::string& command : commands) {
      auto result = ssh::run_command(*session->connection, command, 120s);
      if (!result.outcome.succeeded()) failures.push_back(trimmed_output(result));
    }
    if (failures.empty()) return Answer::null();
    return Answer::error(fmt::format("Failed to copy remote files: {}", fmt::join(failures, "\n")));
  });
}

Answer sftp_duplicate_remote_path(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto new_name = call.args.optional<std::string>("newName");
  return guarded([&] {
    auto session = ssh_session_or_throw(call.state, session_id);
    const std::string destination = sftp::remote_duplicate_destination(*session->get_sftp(), path, new_name);
    auto result = ssh::run_command(*session->connection,
                                   sftp::remote_duplicate_command(sftp::slashed_and_trimmed(path), destination), 120s);
    if (result.outcome.succeeded()) return Answer::value(destination);
    return Answer::error(fmt::format("Failed to duplicate remote path: {}", trimmed_output(result)));
  });
}

// ---- Local copy, move and duplicate ------------------------------------------------------

Answer sftp_copy_local_paths(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  auto work = on_blocking_pool(call.app.runtime(), [paths, target_dir] { sftp::copy_local_paths(paths, target_dir); });
  return null_or(error_of(work, "Failed to copy local items: {}"));
}

Answer sftp_move_local_paths(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  auto work = on_blocking_pool(call.app.runtime(), [paths, target_dir] { sftp::move_local_paths(paths, target_dir); });
  return null_or(error_of(work, "Failed to move local items: {}"));
}

Answer sftp_duplicate_local_path(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto new_name = call.args.optional<std::string>("newName");
  auto work = on_blocking_pool(call.app.runtime(), [path, new_name] { return sftp::duplicate_local_path(path, new_name); });
  try {
    return Answer::value(work.get());
  } catch (...) {
    return Answer::error(failure_text(std::current_exception(), "Failed to duplicate local item: {}"));
  }
}

// ---- Deletion ----------------------------------------------------------------------------

namespace {

// The fast path: one "rm -rf" on the server, raced against the deletion's cancellation.
// Answers true when the folder is gone; false when the walk is to do the work.
bool fast_remove(app::Invocation& call, const std::shared_ptr<ssh::ActiveSession>& session,
                 sftp::client::SftpSession& sftp, const std::string& path, const sftp::StopTest& cancelled) {
  logging::info(kTarget, "Attempting fast rm -rf for remote directory '{}'", path);
  auto quoted = state::single_quoted(path);
  if (!quoted) {
    logging::warn(kTarget, "Fast rm -rf failed (Err(\"the path holds a NUL byte\")); falling back to recursive SFTP deletion");
    return false;
  }
  auto connection = session->connection;
  auto run = on_blocking_pool(call.app.runtime(), [connection, command = "rm -rf -- " + *quoted] {
    return ssh::run_command(*connection, command, 20s);
  });
  while (run.wait_for(sftp::kStopTestPeriod) != std::future_status::ready) {
    if (cancelled && cancelled()) throw sftp::OperationError(sftp::kDeletionCancelled);
  }
  std::string outcome;
  bool worked = false;
  try {
    auto result = run.get();
    worked = result.outcome.succeeded();
    outcome = fmt::format("Ok({})", ssh::debug_text(result));
  } catch (const std::exception& e) {
    outcome = sftp::debug_result(e.what());
  }
  if (!worked) {
    logging::warn(kTarget, "Fast rm -rf failed ({}); falling back to recursive SFTP deletion", outcome);
    return false;
  }
  auto still = sftp::request_within<sftp::client::FileAttrs>(
      sftp, 5s, cancelled, [path](sftp::client::SftpEngine& e, auto done) { e.stat(path, std::move(done)); });
  if (still.end == sftp::Awaited<sftp::client::FileAttrs>::End::Stopped) throw sftp::OperationError(sftp::kDeletionCancelled);
  if (still.ok()) {
    logging::warn(kTarget, "rm -rf executed but directory '{}' still exists; falling back to recursive SFTP deletion", path);
    return false;
  }
  logging::info(kTarget, "Fast rm -rf succeeded for '{}'", path);
  return true;
}

// Runs `body`, answering its error text (the cancellation included).
template <class Fn>
std::optional<std::string> attempt(Fn body) {
  try {
    body();
    return std::nullopt;
  } catch (...) {
    if (auto text = known_error(std::current_exception())) return text;
    throw;
  }
}

// The session and its primary channel for a deletion, or the answer that refuses it.
struct DeletionChannel {
  std::shared_ptr<ssh::ActiveSession> session;
  std::shared_ptr<sftp::client::SftpSession> sftp;
  std::optional<Answer> refused;
};

DeletionChannel deletion_channel(const state::AppState& state, const std::string& session_id) {
  auto session = find_ssh_session(state, session_id);
  if (!session) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] Error: {}", session_not_found_text(session_id));
    return {nullptr, nullptr, session_not_found(session_id)};
  }
  try {
    return {session, session->get_sftp(), std::nullopt};
  } catch (const ssh::SftpChannelError& e) {
    return {nullptr, nullptr, Answer::error(e.what())};
  }
}

Answer final_answer(app::Invocation& call, const std::optional<std::string>& deletion_id,
                    const std::optional<std::string>& error) {
  if (is_cancelled(call.state, deletion_id)) return Answer::error(sftp::kDeletionCancelled);
  return null_or(error);
}

}  // namespace

Answer sftp_remove_remote_dir(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto deletion_id = call.args.optional<std::string>("deletionId");
  auto use_fast_rm = call.args.optional<bool>("useFastRm");
  // "." and ".." resolved here, so that no spelling of the root gets past the guard, and both
  // roads remove exactly the folder the guard looked at.
  const std::string clean = sftp::lexical_path(path);
  logging::debug(kTarget,
                 "[BRINVALE_BACKEND] sftp_remove_remote_dir: session={}, path='{}', clean_path='{}', use_fast_rm={}, "
                 "deletion_id={}",
                 session_id, path, clean, sftp::debug_optional(use_fast_rm), sftp::debug_optional(deletion_id));
  if (sftp::names_root_or_above(clean)) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] Error: {}", sftp::kRootRefused);
    return Answer::error(sftp::kRootRefused);
  }
  if (is_cancelled(call.state, deletion_id)) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] Deletion was cancelled by user: {}", *deletion_id);
    return Answer::error(sftp::kDeletionCancelled);
  }
  auto [session, sftp, refused] = deletion_channel(call.state, session_id);
  if (refused) return *refused;
  const auto cancelled = deletion_stop(call.state, deletion_id);
  auto error = attempt([&] {
    sftp::refuse_ambiguous_remote_name(*sftp, clean, path);
    if (use_fast_rm.value_or(false) && fast_remove(call, session, *sftp, clean, cancelled)) return;
    sftp::remove_remote_dir_recursive_with_cancel(*sftp, clean, cancelled);
  });
  if (error && *error == sftp::kDeletionCancelled) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] remove_remote_dir cancelled by user: {}", sftp::debug_optional(deletion_id));
    return Answer::error(*error);
  }
  logging::debug(kTarget, "[BRINVALE_BACKEND] remove_remote_dir result for '{}': {}", clean, sftp::debug_result(error));
  return final_answer(call, deletion_id, error);
}

Answer sftp_remove_remote_file(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto deletion_id = call.args.optional<std::string>("deletionId");
  logging::debug(kTarget, "[BRINVALE_BACKEND] sftp_remove_remote_file: session={}, path='{}', deletion_id={}",
                 session_id, path, sftp::debug_optional(deletion_id));
  if (is_cancelled(call.state, deletion_id)) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] File deletion cancelled by user: {}", *deletion_id);
    return Answer::error(sftp::kDeletionCancelled);
  }
  auto [session, sftp, refused] = deletion_channel(call.state, session_id);
  if (refused) return *refused;
  auto error = attempt([&] {
    sftp::refuse_ambiguous_remote_name(*sftp, path, path);
    sftp::remove_remote_file(*sftp, path, deletion_stop(call.state, deletion_id));
  });
  if (error && *error == sftp::kDeletionCancelled) {
    logging::debug(kTarget, "[BRINVALE_BACKEND] SFTP remove_file cancelled by user: {}", sftp::debug_optional(deletion_id));
    return Answer::error(*error);
  }
  logging::debug(kTarget, "[BRINVALE_BACKEND] SFTP remove_file result: {}", sftp::debug_result(error));
  return final_answer(call, deletion_id, error);
}

Answer sftp_remove_local(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto deletion_id = call.args.optional<std::string>("deletionId");
  logging::debug(kTarget, "sftp_remove_local: path='{}'", path);
  if (is_cancelled(call.state, deletion_id)) return Answer::error(sftp::kDeletionCancelled);
  auto state = call.app.state();
  auto work = on_blocking_pool(call.app.runtime(), [path, state, deletion_id] {
    sftp::remove_local_item(path, deletion_stop(*state, deletion_id));
  });
  std::optional<std::string> error;
  if (work.wait_for(15s) != std::future_status::ready) {
    error = fmt::format("Timed out removing local item '{}'", path);
  } else {
    error = error_of(work, "Failed to remove local item: {}");
  }
  logging::debug(kTarget, "sftp_remove_local result: {}", sftp::debug_result(error));
  return final_answer(call, deletion_id, error);
}

}  // namespace brinvale::commands::sftp_tree
