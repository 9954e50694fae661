/*
 * Answers the commands that act on folder trees, on the local disk and on a session's remote file
 * system. Remote work is called directly on a file system looked up by session id, while local
 * work goes to the blocking pool and the command waits for its future. Failures of local work
 * become answer text here; those of remote crawls, copies and moves leave as exceptions. Deletions
 * ask the shared state about their deletion id before the work, during it through a stop test, and
 * once more when the final answer is chosen.
 */
#include "commands/tree.h"

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "app/blocking.h"
#include "commands/session_lookup.h"
#include "tree/batch_dirs.h"
#include "fs/remote_path.h"
#include "tree/deletion.h"
#include "tree/local_crawl.h"
#include "local/error.h"
#include "tree/local_tree_ops.h"
#include "base/operation_error.h"
#include "base/user_error.h"
#include "tree/remote_crawl.h"
#include "tree/remote_tree_ops.h"
#include "fs/ambiguous_name.h"
#include "fs/remote_fs.h"
#include "tree/fast_delete.h"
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

// The error text of a failed body: a UserError carries the answer's text.
std::optional<std::string> known_error(const std::exception_ptr& failure) {
  // Rethrowing is how the type behind an exception_ptr is found. An empty result means that the
  // failure is no UserError, and the caller decides what follows: failure_text wraps it, attempt
  // passes it on.
  try {
    std::rethrow_exception(failure);
  } catch (const UserError& e) {
    return e.what();
  } catch (...) {
    return std::nullopt;
  }
}

// The answer's text for a failure: ours as it is, any other filled into `failed`.
std::string failure_text(const std::exception_ptr& failure, const char* failed) {
  if (auto text = known_error(failure)) return *text;
  // `failed` is a format string with one placeholder: "Local crawler failed: {}" and the text
  // "disk full" give "Local crawler failed: disk full". It needs fmt::runtime because it arrives
  // as a parameter and cannot be checked at compile time.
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
    // get() blocks until the work is done and rethrows what it threw. It also uses up the future,
    // so this can run once per future, and a result value is dropped; commands that need the value
    // call get() themselves.
    work.get();
    return std::nullopt;
  } catch (...) {
    return failure_text(std::current_exception(), failed);
  }
}

Answer null_or(const std::optional<std::string>& error) {
  return error ? Answer::error(*error) : Answer::null();
}

// The returned function holds the app by reference and must not be called after the app is gone.
// The local crawl runs it on a pool thread, but waits for that work before returning.
tree::EmitEvent emitter(app::AppHandle& app) {
  return [&app](const std::string& event, const app::Json& payload) {
    try {
      app.emit(event, payload);
    } catch (...) {
      // A page that cannot be reached changes nothing for the crawl.
    }
  };
}

// Without an id there is nothing to ask about, so a default-constructed stop test is returned and
// the tree functions must accept one. Otherwise the id is copied and the state is held by
// reference, so the state has to outlive the deletion.
fs::StopTest deletion_stop(const state::AppState& state, const std::optional<std::string>& deletion_id) {
  if (!deletion_id) return {};
  return [&state, id = *deletion_id] { return state.is_deletion_cancelled(id); };
}

// A true result implies that the id is set, which is why callers dereference it in their log lines
// without a further test.
bool is_cancelled(const state::AppState& state, const std::optional<std::string>& deletion_id) {
  return deletion_id && state.is_deletion_cancelled(*deletion_id);
}

}  // namespace

// ---- Batch folder creation ---------------------------------------------------------------

Answer sftp_batch_create_local_dirs(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  if (paths.empty()) return Answer::null();
  auto work = app::on_blocking_pool(call.app.runtime(), [paths] { tree::batch_create_local_dirs(paths); });
  return null_or(error_of(work, "Local directory worker error: {}"));
}

Answer sftp_batch_create_remote_dirs(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto paths = call.args.required<Strings>("paths");
  // This comes before the session lookup, so an empty list succeeds even when the session id is
  // unknown.
  if (paths.empty()) return Answer::null();
  auto fs = remote_fs_or_throw(call.state, session_id)->pinned();
  // make_dirs gets the first try at the whole list, and a false result hands the same list to the
  // batch function. Nothing is caught here, so a throw from either leaves the command and null is
  // answered only after both steps returned normally.
  if (!fs->make_dirs(paths)) tree::batch_create_remote_dirs(*fs, paths);
  return Answer::null();
}

// ---- Crawls ------------------------------------------------------------------------------

Answer sftp_crawl_remote_paths(app::Invocation& call) {
  tree::RemoteCrawlRequest request;
  auto session_id = call.args.required<std::string>("sessionId");
  request.paths = call.args.required<Strings>("paths");
  request.target_local_dir = call.args.required<std::string>("targetLocalDir");
  // Missing patterns count as an empty list, so the crawl need not tell the two apart.
  request.ignore_patterns = call.args.optional<Strings>("ignorePatterns").value_or(Strings{});
  request.crawl_id = call.args.optional<std::string>("crawlId");
  auto cancel = call.state.cancel_token();
  auto fs = remote_fs_or_throw(call.state, session_id)->pinned();
  return Answer::value(tree::crawl_remote_paths(*fs, request, cancel, emitter(call.app)).to_json());
}

Answer sftp_crawl_local_paths(app::Invocation& call) {
  tree::LocalCrawlRequest request;
  request.paths = call.args.required<Strings>("paths");
  request.target_remote_dir = call.args.required<std::string>("targetRemoteDir");
  request.ignore_patterns = call.args.optional<Strings>("ignorePatterns").value_or(Strings{});
  request.crawl_id = call.args.optional<std::string>("crawlId");
  auto cancel = call.state.cancel_token();
  auto emit = emitter(call.app);
  // The request, the token and the emitter are copied into the job, so it does not depend on this
  // function's locals.
  auto work = app::on_blocking_pool(call.app.runtime(),
                               [request, cancel, emit] { return tree::crawl_local_paths(request, cancel, emit); });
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
  const std::string target = tree::normalized_remote_target(target_dir);
  // Entries are moved one after another with no rollback: if the third of five fails, the first
  // two stay moved and the last two are not tried.
  for (const std::string& entry : paths) {
    auto move = tree::plan_remote_move(entry, target);
    // An entry without a plan is skipped without an error. The session is looked up only after
    // this test, so a list in which no entry needs a move never touches it.
    if (!move) continue;
    auto fs = remote_fs_or_throw(call.state, session_id)->pinned();
    // This has to come before the rename. Its result is not used, so throwing is its only way to
    // stop the move; it gets both the planned source path and the entry as the caller wrote it.
    fs::refuse_ambiguous_remote_name(*fs, move->from, entry);
    auto renamed = fs->rename_item(move->from, move->to);
    if (!renamed) throw OperationError(fmt::format("Failed to rename remote item: {}", renamed.error().text));
  }
  return Answer::null();
}

Answer sftp_copy_remote_paths(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  const std::string target = tree::normalized_remote_target(target_dir);
  // The guards see the whole list before the session is looked up or anything is copied, so a copy
  // they refuse by throwing leaves the server unchanged.
  tree::check_remote_copy_guards(paths, target);
  // The session's file system is handed over as it is, not through pinned() as in the move and the
  // duplicate.
  tree::copy_remote_paths_on_server(*remote_fs_or_throw(call.state, session_id), paths, target);
  return Answer::null();
}

Answer sftp_duplicate_remote_path(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto new_name = call.args.optional<std::string>("newName");
  auto fs = remote_fs_or_throw(call.state, session_id)->pinned();
  return Answer::value(tree::duplicate_remote_path_on_server(*fs, path, new_name));
}

// ---- Local copy, move and duplicate ------------------------------------------------------

Answer sftp_copy_local_paths(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  // The job works on its own copies of the arguments. The command still waits for it in error_of,
  // so the answer tells how the copy ended.
  auto work = app::on_blocking_pool(call.app.runtime(), [paths, target_dir] { tree::copy_local_paths(paths, target_dir); });
  return null_or(error_of(work, "Failed to copy local items: {}"));
}

Answer sftp_move_local_paths(app::Invocation& call) {
  auto paths = call.args.required<Strings>("paths");
  auto target_dir = call.args.required<std::string>("targetDir");
  auto work = app::on_blocking_pool(call.app.runtime(), [paths, target_dir] { tree::move_local_paths(paths, target_dir); });
  return null_or(error_of(work, "Failed to move local items: {}"));
}

Answer sftp_duplicate_local_path(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto new_name = call.args.optional<std::string>("newName");
  auto work = app::on_blocking_pool(call.app.runtime(), [path, new_name] { return tree::duplicate_local_path(path, new_name); });
  // error_of would drop the result, so the future is read here and failures are put into text the
  // same way.
  try {
    return Answer::value(work.get());
  } catch (...) {
    return Answer::error(failure_text(std::current_exception(), "Failed to duplicate local item: {}"));
  }
}

// ---- Deletion ----------------------------------------------------------------------------

namespace {

// Runs `body`, answering its error text (the cancellation included).
template <class Fn>
std::optional<std::string> attempt(Fn body) {
  // Only errors that known_error recognises become text. For others the bare `throw` passes on the
  // original exception with its type, so the command ends without reaching final_answer.
  try {
    body();
    return std::nullopt;
  } catch (...) {
    if (auto text = known_error(std::current_exception())) return text;
    throw;
  }
}

// The session's file system on its connection for file work, for a deletion (an unknown id
// is logged before its text is thrown).
std::shared_ptr<fs::RemoteFs> deletion_fs(const state::AppState& state, const std::string& session_id) {
  auto fs = fs::find_remote_fs(state, session_id);
  if (!fs) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] Error: {}", session_not_found_text(session_id));
    // Callers run this outside attempt, so the exception leaves the command instead of being
    // turned into an answer there.
    throw OperationError(session_not_found_text(session_id));
  }
  return fs->pinned();
}

// Cancellation outranks the outcome: if the id is marked as cancelled by now, the answer is the
// cancellation text even when the deletion succeeded or failed for another reason.
Answer final_answer(app::Invocation& call, const std::optional<std::string>& deletion_id,
                    const std::optional<std::string>& error) {
  if (is_cancelled(call.state, deletion_id)) return Answer::error(tree::kDeletionCancelled);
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
  const std::string clean = fs::lexical_path(path);
  app::logging::debug(kTarget,
                 "[BRINVALE_BACKEND] sftp_remove_remote_dir: session={}, path='{}', clean_path='{}', use_fast_rm={}, "
                 "deletion_id={}",
                 session_id, path, clean, debug_optional(use_fast_rm), debug_optional(deletion_id));
  // The guard tests the resolved path: "/data/.." becomes "/" and is refused. It stands before the
  // session lookup and the removal, so a refused path reaches no server.
  if (fs::names_root_or_above(clean)) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] Error: {}", tree::kRootRefused);
    return Answer::error(tree::kRootRefused);
  }
  if (is_cancelled(call.state, deletion_id)) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] Deletion was cancelled by user: {}", *deletion_id);
    return Answer::error(tree::kDeletionCancelled);
  }
  auto fs = deletion_fs(call.state, session_id);
  const auto cancelled = deletion_stop(call.state, deletion_id);
  auto error = attempt([&] {
    // The check sits inside attempt, so a refusal it throws as a known error is answered as text,
    // and it precedes all three ways of removing.
    fs::refuse_ambiguous_remote_name(*fs, clean, path);
    // The ways are tried in order: the fast one only if asked for, then the file system's own
    // remove_tree, then the recursive removal. False means go on to the next; a throw ends the
    // attempt, so a cancellation does not start another way.
    if (use_fast_rm.value_or(false) && tree::fast_remove_remote_dir(call.app.runtime(), *fs, clean, cancelled)) return;
    if (fs->remove_tree(clean, cancelled)) return;
    tree::remove_remote_dir_recursive_with_cancel(*fs, clean, cancelled);
  });
  // A cancellation is told from other failures by its text alone, so the tree functions must
  // report it with exactly kDeletionCancelled.
  if (error && *error == tree::kDeletionCancelled) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] remove_remote_dir cancelled by user: {}", debug_optional(deletion_id));
    return Answer::error(*error);
  }
  app::logging::debug(kTarget, "[BRINVALE_BACKEND] remove_remote_dir result for '{}': {}", clean, debug_result(error));
  return final_answer(call, deletion_id, error);
}

Answer sftp_remove_remote_file(app::Invocation& call) {
  auto session_id = call.args.required<std::string>("sessionId");
  auto path = call.args.required<std::string>("path");
  auto deletion_id = call.args.optional<std::string>("deletionId");
  app::logging::debug(kTarget, "[BRINVALE_BACKEND] sftp_remove_remote_file: session={}, path='{}', deletion_id={}",
                 session_id, path, debug_optional(deletion_id));
  // Asked before the session lookup, so a deletion already cancelled is answered as such even if
  // its session is gone.
  if (is_cancelled(call.state, deletion_id)) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] File deletion cancelled by user: {}", *deletion_id);
    return Answer::error(tree::kDeletionCancelled);
  }
  auto fs = deletion_fs(call.state, session_id);
  auto error = attempt([&] {
    // The path is passed twice because this command does not resolve it first: the checked path
    // and the one the caller wrote are the same.
    fs::refuse_ambiguous_remote_name(*fs, path, path);
    tree::remove_remote_file(*fs, path, deletion_stop(call.state, deletion_id));
  });
  if (error && *error == tree::kDeletionCancelled) {
    app::logging::debug(kTarget, "[BRINVALE_BACKEND] SFTP remove_file cancelled by user: {}", debug_optional(deletion_id));
    return Answer::error(*error);
  }
  app::logging::debug(kTarget, "[BRINVALE_BACKEND] SFTP remove_file result: {}", debug_result(error));
  return final_answer(call, deletion_id, error);
}

Answer sftp_remove_local(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto deletion_id = call.args.optional<std::string>("deletionId");
  app::logging::debug(kTarget, "sftp_remove_local: path='{}'", path);
  if (is_cancelled(call.state, deletion_id)) return Answer::error(tree::kDeletionCancelled);
  // The job captures its own copy of the state pointer instead of using `call`, because the wait
  // below can give up while the job is still running.
  auto state = call.app.state();
  auto work = app::on_blocking_pool(call.app.runtime(), [path, state, deletion_id] {
    tree::remove_local_item(path, deletion_stop(*state, deletion_id));
  });
  std::optional<std::string> error;
  // The limit bounds the waiting, not the job, which may still remove the item after the timeout
  // has been answered. error_of stays out of this branch because its get() would block until the
  // job ends.
  if (work.wait_for(15s) != std::future_status::ready) {
    error = fmt::format("Timed out removing local item '{}'", path);
  } else {
    error = error_of(work, "Failed to remove local item: {}");
  }
  app::logging::debug(kTarget, "sftp_remove_local result: {}", debug_result(error));
  return final_answer(call, deletion_id, error);
}

}  // namespace brinvale::commands::sftp_tree
