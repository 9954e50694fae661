/*
 * Answers the local browsing commands, reading arguments on the command's own task and running
 * most of the file work on the blocking pool while that task waits. Two wrappers decide what a
 * failure becomes: run_blocking lets a UserError through and replaces anything else with a fixed
 * text, while value_or turns every failure of the work into a fallback value. The default path and
 * the opening of a file do without the pool, and the latter maps launch errors to answers itself.
 * Work closures own their arguments.
 */
#include "commands/browse_local.h"

#include <fmt/format.h>

#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/blocking.h"
#include "app/json.h"
#include "app/json_text.h"
#include "app/launcher.h"
#include "app/process.h"
#include "app/runtime.h"
#include "base/user_error.h"
#include "local/files.h"
#include "local/listing.h"
#include "local/metadata.h"
#include "local/path.h"
#include "local/symlink.h"
#include "local/wsl.h"

namespace brinvale::commands::sftp_local {
namespace {

using app::Answer;
using json = app::Json;

// Runs `work` on the blocking pool and waits for it. A UserError (a LocalError) escapes to the
// dispatcher, which answers its text; any other failure of the blocking task answers
// `failed_text`.
template <class Fn>
auto run_blocking(app::Invocation& call, Fn work, const std::string& failed_text) -> decltype(work()) {
  // Handing over the work stands outside the try, so an exception thrown by that step itself is
  // not replaced by `failed_text`.
  auto answer = app::on_blocking_pool(call.app.runtime(), std::move(work));
  try {
    return answer.get();
  } catch (const UserError&) {
    // This handler has to come before the catch-all, which would otherwise replace the specific
    // text with the general one.
    throw;
  } catch (...) {
    // The original reason is dropped here; the user sees only the prepared text.
    throw UserError(failed_text);
  }
}

// Runs `work` on the blocking pool: its value, or `fallback` whatever the work threw.
template <class Fn>
json value_or(app::Invocation& call, Fn work, json fallback) {
  auto answer = app::on_blocking_pool(call.app.runtime(), std::move(work));
  try {
    return answer.get();
  } catch (...) {
    // The caller gets no sign that the work failed, so this suits only answers where the fallback
    // is acceptable as a result.
    return fallback;
  }
}

}  // namespace

Answer sftp_get_default_local_path(app::Invocation&) { return Answer::value(local::get_default_local_path()); }

Answer sftp_get_wsl_distros(app::Invocation& call) {
  // A failed query and a machine without distributions both answer an empty array.
  return Answer::value(value_or(call, [] { return json(local::get_wsl_distributions()); }, json::array()));
}

Answer sftp_list_local(app::Invocation& call) {
  // May be absent; the empty optional goes on to list_local_dir, which has to choose the folder.
  auto dir_path = call.args.optional<std::string>("dirPath");
  local::LocalListing listing = run_blocking(
      call, [dir_path] { return local::list_local_dir(dir_path); }, "Failed to read local directory: background task failed");
  // [path, entries], written out entry by entry: a big folder is never held as a tree too.
  return Answer::json_text(app::JsonTextWriter().begin_list().value(listing.path).list(listing.entries).end_list().take());
}

Answer sftp_read_local_file_text(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return Answer::value(run_blocking(
      call, [path] { return local::read_local_file_text(path); }, "Failed to read local file: background task failed"));
}

Answer sftp_write_local_file_text(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  auto content = call.args.required<std::string>("content");
  // The content is moved into the closure to spare a second copy of a possibly large text. It must
  // not be used in this function afterwards.
  run_blocking(
      call, [path, content = std::move(content)] { local::write_local_file_text(path, content); },
      "Failed to write local file: background task failed");
  // Reached only when the work ended without an exception, so null stands for success.
  return Answer::null();
}

Answer sftp_read_local_file_binary(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  // Answered as bytes rather than as a JSON value, since the file need not hold text.
  return Answer::bytes(run_blocking(
      call, [path] { return local::read_local_file_binary(path); }, "Failed to read local file: background task failed"));
}

Answer sftp_create_local_dir(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  // The failure text is formatted before the work starts, on success too. The closure copies
  // `path` instead of moving it because that text reads the same string, and the order in which
  // arguments are evaluated is not fixed.
  run_blocking(
      call, [path] { local::create_local_dir(path); },
      fmt::format("Failed to create local directory '{}': background task failed", path));
  return Answer::null();
}

Answer sftp_create_local_file(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  // An absent flag counts as false, so overwriting has to be requested explicitly.
  const bool overwrite = call.args.optional<bool>("overwrite").value_or(false);
  run_blocking(
      call, [path, overwrite] { local::create_local_file(path, overwrite); },
      fmt::format("Failed to create local file '{}': background task failed", path));
  return Answer::null();
}

Answer sftp_rename_local(app::Invocation& call) {
  auto old_path = call.args.required<std::string>("oldPath");
  auto new_path = call.args.required<std::string>("newPath");
  // Both paths are copied for the same reason as in sftp_create_local_dir: the failure text still
  // needs them.
  run_blocking(
      call, [old_path, new_path] { local::rename_local(old_path, new_path); },
      fmt::format("Failed to rename local file from '{}' to '{}': background task failed", old_path, new_path));
  return Answer::null();
}

Answer sftp_create_local_symlink(app::Invocation& call) {
  auto target = call.args.required<std::string>("target");
  auto link_path = call.args.required<std::string>("linkPath");
  run_blocking(
      call, [target, link_path] { local::create_local_symlink(target, link_path); },
      "Failed to create symlink: background task failed");
  return Answer::null();
}

Answer sftp_resolve_local_symlink(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  return Answer::value(json(run_blocking(
      call, [path] { return local::resolve_local_symlink(path); },
      "Target is missing or inaccessible: background task failed")));
}

Answer sftp_get_paths_metadata(app::Invocation& call) {
  auto paths = call.args.required<std::vector<std::string>>("paths");
  // The entries are converted to JSON inside the work, so a failure in the conversion is covered
  // by the fallback too. One exception loses the whole list, not just the entry that caused it.
  return Answer::value(value_or(
      call,
      [paths] {
        json list = json::array();
        for (const auto& entry : local::get_paths_metadata(paths)) list.push_back(entry);
        return list;
      },
      json::array()));
}

Answer sftp_open_in_default_app(app::Invocation& call) {
  auto path = call.args.required<std::string>("path");
  std::string target;
  // A web address must be told apart before any path handling.
  if (app::is_web_address(path)) {
    target = path;  // handed on unchanged: the normaliser would fold its "//"
  } else {
    target = local::normalize_to_native_path(path).text;
  }
  try {
    app::open_in_default_app(target);
  } catch (const app::LaunchRefused&) {
    // The refusal names the path as the caller gave it, not the normalised target.
    return Answer::error(app::refusal_text(path));
  } catch (const app::ProcessStartError& e) {
    // Takes only the system's message for the error code, whereas the handler below uses the
    // exception's full text.
    return Answer::error(fmt::format("Failed to open file: {}", e.code().message()));
  } catch (const app::LaunchFailed& e) {
    return Answer::error(fmt::format("Failed to open file: {}", e.what()));
  }
  return Answer::null();
}

}  // namespace brinvale::commands::sftp_local
