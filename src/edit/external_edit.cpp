/*
 * Lets the user edit a remote file in a local program and sends each save back. Starting an edit
 * downloads the file into a private folder of its own, watches that folder, opens the editor,
 * registers the edit in the application state and leaves an UploadTask running on the runtime. The
 * task waits for changes to the staged file, uploads it and reports the outcome both to the state
 * and as an event. An active flag shared between the registered handle and the task ends the loop.
 * A retry uploads the staged copy directly, without the task.
 */
#include "edit/external_edit.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/launcher.h"
#include "app/logging/log.h"
#include "app/paths.h"
#include "app/process.h"
#include "app/runtime.h"
#include "base/user_error.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "base/white_space.h"
#include "fs/remote_fs.h"
#include "local/private_folder.h"
#include "state/app_state.h"
#include "state/clock.h"
#include "transfer/download.h"
#include "transfer/upload.h"
#include "watch/folder_watch.h"

namespace brinvale::edit {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "external_edit";
constexpr const char* kEvent = "external-edit:status";
constexpr std::chrono::milliseconds kIdleWait{500};
constexpr std::chrono::milliseconds kSavePause{600};
// The length is given because the set begins with a null character, at which a view built from the
// bare literal would end.
constexpr std::string_view kForbidden("\0\"*/:<>?\\|", 10);

[[noreturn]] void staging_failed(const std::string& why) {
  throw UserError(fmt::format("Failed to create staging directory: {}", why));
}

// A staging folder only this user may enter (a link or another user's folder is refused).
void ensure_private_folder(const stdfs::path& folder) {
  if (auto refused = local::make_private_folder(folder)) staging_failed(*refused);
}

// stat follows links, and a path that cannot be reached counts as missing.
bool file_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// One upload of the staged copy; the failure's text, or nothing.
std::optional<std::string> upload_staged(state::AppState& state, const std::string& session_id,
                                         const std::string& local_path, const std::string& remote_path) {
  // The session is looked up anew for each upload, so one that has closed since the edit began
  // gives an error text instead of a stale connection.
  const auto remote = fs::find_remote_fs(state, session_id);
  if (!remote) return std::string("Connection dropped or session closed");
  try {
    return transfer::upload_local_to_remote_file(*remote, local_path, remote_path);
  } catch (const UserError& e) {
    return std::string(e.what());
  }
}

// Works on a copy: the caller's record and the one in the state keep their values, so a status
// change needs its own update there.
app::Json event_of(const state::ExternalEditInfo& edit, const char* status, const std::optional<std::string>& error) {
  state::ExternalEditInfo event = edit;
  event.status = status;
  event.error = error;
  event.last_synced_at = state::now_epoch_secs();
  return app::Json(event);
}

// Uploads the staged copy after each save, until the edit's active flag turns false.
class UploadTask {
 public:
  UploadTask(app::AppHandle& app, std::shared_ptr<watch::FolderWatch> watch, std::shared_ptr<std::atomic<bool>> active,
             state::ExternalEditInfo edit)
      : app_(app),
        watch_(std::move(watch)),
        active_(std::move(active)),
        edit_(std::move(edit)),
        name_(stdfs::path(edit_.local_path).filename()) {}

  // The bounded wait lets the loop test the flag even while the folder is quiet. A first relevant
  // change starts the pause, and the second take() drops what came in meanwhile: saves at 0 and
  // 300 ms give one upload. A change after that take() is left for the next round.
  void run() {
    while (active_->load()) {
      if (!watch_->wait(kIdleWait) || !saved(watch_->take())) continue;
      // The saves of one burst give one upload.
      std::this_thread::sleep_for(kSavePause);
      static_cast<void>(watch_->take());
      // The edit may have been stopped during the pause; nothing is uploaded for it then.
      if (!active_->load()) return;
      app_.emit(kEvent, event_of(edit_, "syncing", std::nullopt));
      if (!file_exists(edit_.local_path)) {
        app::logging::warn(kTarget, "[external-edit] Staging file '{}' does not exist", edit_.local_path);
        continue;
      }
      auto& state = *app_.state();
      if (auto error = upload_staged(state, edit_.session_id, edit_.local_path, edit_.remote_path)) {
        app::logging::error(kTarget, "[external-edit] Failed to auto-upload '{}': {}", edit_.remote_path, *error);
        // No sync time is passed, since nothing reached the server.
        state.update_external_edit_status(edit_.id, "error", *error, std::nullopt);
        app_.emit(kEvent, event_of(edit_, "error", *error));
      } else {
        state.update_external_edit_status(edit_.id, "synced", std::nullopt, state::now_epoch_secs());
        app_.emit(kEvent, event_of(edit_, "synced", std::nullopt));
      }
    }
  }

 private:
  // Whether a change concerns the staged file: its own path, or any path with its name.
  bool saved(const watch::Changes& changes) const {
    // After an overflow the list of paths is incomplete and may lack the save itself, so it counts
    // as one.
    if (changes.overflowed) return true;
    for (const auto& path : changes.paths) {
      // Comparing names alone also catches editors that write a temporary file and rename it over
      // the staged one, while the temporary file's own changes are ignored.
      if (path.filename() == name_) return true;
    }
    return false;
  }

  // Held by reference, so the handle must outlive the running task.
  app::AppHandle& app_;
  std::shared_ptr<watch::FolderWatch> watch_;
  std::shared_ptr<std::atomic<bool>> active_;
  // A snapshot from the start of the edit; the task relies on its ids and paths, which stay the
  // same.
  state::ExternalEditInfo edit_;
  stdfs::path name_;
};

// An empty result stands for the default application. Matching is exact after trimming: " vscode "
// gives "code", but "VSCode" is taken as a program name. A value with arguments is not split:
// "code --wait" would be looked up as one program.
std::string editor_program(const std::optional<std::string>& preferred) {
  const std::string value = preferred ? std::string(trim_white_space(*preferred)) : std::string();
  if (value.empty() || value == "default") return {};
  if (value == "code" || value == "vscode") return "code";
  if (value == "subl" || value == "sublime") return "subl";
  return value;  // "zed", "cursor", or a program of the user's own, named whole
}

}  // namespace

// Makes one folder or file name out of foreign text, so that it cannot lead out of its parent.
// Separators go first, then outer white space and dots: "a:b?.txt" becomes "ab.txt", ".env"
// becomes "env", and "../.." shrinks to "....", then to nothing, which gives the fallback.
std::string sanitize_path_component(std::string_view text, std::string_view fallback) {
  std::string kept;
  for (char c : text) {
    if (kForbidden.find(c) == std::string_view::npos) kept.push_back(c);
  }
  std::string_view trimmed = trim_white_space(kept);
  while (!trimmed.empty() && trimmed.front() == '.') trimmed.remove_prefix(1);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return std::string(fallback);
  return std::string(trimmed);
}

stdfs::path get_staging_dir(const std::string& session_id) {
  // The root is made private before the session folder is created inside it. Different session ids
  // can reduce to one name ("a/b" and "ab"), but each edit gets a subfolder named by its own id.
  const stdfs::path root = app::temp_dir() / state::kExternalEditStagingFolder;
  ensure_private_folder(root);
  const stdfs::path session = root / sanitize_path_component(session_id, "session");
  ensure_private_folder(session);
  return session;
}

void launch_external_editor(const std::string& path, const std::optional<std::string>& preferred) {
  const std::string program = editor_program(preferred);
  if (!program.empty()) {
    try {
      app::start_detached(app::ProcessRequest{{program, path}, {}, {}, std::nullopt});
      return;
    } catch (const std::exception& e) {
      // An editor that cannot be started is only logged; the caller sees an error just when the
      // default application fails too.
      app::logging::warn(kTarget, "[external-edit] Cannot start '{}': {}; opening the default application", program,
                    e.what());
    }
  }
  try {
    app::open_in_default_app(path);
  } catch (const std::exception& e) {
    throw UserError(fmt::format("Failed to open file: {}", e.what()));
  }
}

state::ExternalEditInfo start_external_edit(app::AppHandle& app, const std::string& session_id,
                                           const std::string& remote_path,
                                           const std::optional<std::string>& preferred_editor) {
  auto& state = *app.state();
  // A file already being edited in this session is opened again from its staged copy without a new
  // download, which would overwrite changes not yet uploaded. If that copy is gone, the old edit
  // is stopped and a new one begins.
  for (const auto& edit : state.list_external_edits(session_id)) {
    if (edit.remote_path != remote_path) continue;
    if (file_exists(edit.local_path)) {
      try {
        // The edit is still registered, so it is answered even when no editor opens.
        launch_external_editor(edit.local_path, preferred_editor);
      } catch (const UserError&) {
      }
      return edit;
    }
    state.stop_external_edit(edit.id);
    break;
  }

  state::ExternalEditInfo edit;
  // The first eight characters of a UUID are hex digits, so the id can serve as a folder name as
  // it is.
  edit.id = "ext-" + random_uuid_v4().substr(0, 8);
  edit.session_id = session_id;
  edit.remote_path = remote_path;
  // Only the local name treats a backslash as a separator; transfers use remote_path unchanged. A
  // path ending in a slash leaves no name and gets "unnamed_file".
  std::string slashed = remote_path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  const auto slash = slashed.rfind('/');
  std::string name = slash == std::string::npos ? slashed : slashed.substr(slash + 1);
  if (name.empty()) name = "unnamed_file";
  edit.filename = sanitize_path_component(name, "unnamed_file");

  stdfs::path folder = get_staging_dir(session_id) / edit.id;
  ensure_private_folder(folder);
  std::error_code ec;
  // If links in the path cannot be resolved, the folder is used as built.
  if (stdfs::path canonical = stdfs::canonical(folder, ec); !ec) folder = std::move(canonical);
  const stdfs::path staged = folder / edit.filename;
  edit.local_path = to_utf8_lossy(staged.native());

  const auto remote = fs::find_remote_fs(state, session_id);
  if (!remote) throw UserError(fmt::format("Session '{}' not found", session_id));
  // Downloaded before the watch exists, so the download's own writes are not taken for a save and
  // sent back.
  if (auto failed = transfer::download_remote_to_local_file(*remote, remote_path, staged.string())) throw UserError(*failed);

  // Watched before the editor starts, so that no early save goes unseen.
  std::shared_ptr<watch::FolderWatch> watcher;
  try {
    watcher = std::make_shared<watch::FolderWatch>(folder, watch::WatchOptions{});
  } catch (const watch::FolderWatchError& e) {
    if (e.step() == watch::FolderWatch::Step::Create) {
      throw UserError(fmt::format("Failed to initialize file watcher: {}", e.what()));
    }
    throw UserError(fmt::format("Failed to watch staging directory: {}", e.what()));
  }
  try {
    launch_external_editor(staged.string(), preferred_editor);
  } catch (const UserError&) {
    // Nothing was opened, so nothing can be saved: the fresh copy goes with its folder.
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
    throw;
  }

  edit.last_synced_at = state::now_epoch_secs();
  state::ActiveWatcherHandle handle;
  handle.edit_id = edit.id;
  handle.session_id = session_id;
  handle.remote_path = remote_path;
  handle.staging_path = staged;
  handle.watcher = watcher;
  // The task takes its share of the handle's flag here, before the next line moves the handle into
  // the state. It also shares the watcher, which therefore lives as long as the task needs it.
  auto task = std::make_shared<UploadTask>(app, watcher, handle.active, edit);
  // Registered before the task is spawned, so that its first status update finds the edit; a
  // failed spawn has to undo this.
  state.add_external_edit(edit, std::move(handle));
  try {
    app.runtime().spawn([task] { task->run(); });
  } catch (const app::NoThreadAvailable&) {
    state.stop_external_edit(edit.id);  // no upload would follow a save: the edit does not start
    throw;
  }
  return edit;
}

void retry_external_edit_upload(app::AppHandle& app, const std::string& edit_id) {
  auto& state = *app.state();
  const auto edit = state.get_external_edit(edit_id);
  if (!edit) throw UserError(fmt::format("External edit '{}' not found", edit_id));
  if (!file_exists(edit->local_path)) {
    throw UserError(fmt::format("Local staging file '{}' not found", edit->local_path));
  }
  // A failure goes to the caller as an exception; no event is sent and the status in the state
  // stays as it was.
  if (auto error = upload_staged(state, edit->session_id, edit->local_path, edit->remote_path)) throw UserError(*error);
  state.update_external_edit_status(edit_id, "synced", std::nullopt, state::now_epoch_secs());
  app.emit(kEvent, event_of(*edit, "synced", std::nullopt));
}

}  // namespace brinvale::edit
