/*
 * Watches a local folder and uploads what changes in it to a session's remote folder.
 * start_directory_watcher sets up the watch and spawns an UploadTask, which loops until the
 * running flag shared with the returned handle is cleared. Each round waits for a change, lets the
 * burst settle, takes the collected changes, turns them into files with files_of_batch and uploads
 * these one after another. The remote file system is fetched when a batch first needs it and
 * released when the batch ends. Progress and failures go out as application events, and uploads
 * and errors are also recorded in the application state.
 */
#include "watch/dir_watcher.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "app/logging/log.h"
#include "app/runtime.h"
#include "base/user_error.h"
#include "base/utf8.h"
#include "fs/remote_fs.h"
#include "local/fd.h"
#include "state/app_state.h"
#include "state/clock.h"
#include "transfer/upload.h"
#include "tree/ignore_patterns.h"
#include "watch/folder_watch.h"

namespace brinvale::watch {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "dir_watcher";
constexpr const char* kEvent = "dir-watcher:event";
constexpr std::chrono::milliseconds kIdleWait{500};
// A burst counts as over when one such slice passes without a change.
constexpr std::chrono::milliseconds kQuietSlice{100};
constexpr std::chrono::milliseconds kLongestBatch{400};
// How far before the last complete batch a rescan after lost changes looks, so that a change
// made in the same second as that batch is not missed.
constexpr std::chrono::seconds kRescanMargin{2};

std::string slashed_text(const stdfs::path& path) {
  std::string text = to_utf8_lossy(path.native());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

// Compares part by part, so "/a/bc" does not lie under "/a/b"; the root itself counts as under it.
// Only the text is compared, so links and ".." must be resolved beforehand.
bool lies_under(const stdfs::path& path, const stdfs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last part of a root ending in "/"
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The change time of the item (links followed), or nothing when it is gone.
std::optional<std::chrono::system_clock::time_point> changed_at(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The status change time is used rather than the modification time, so a file whose modification
  // time was set back to an old date still counts as changed.
  const auto since = std::chrono::seconds(st.st_ctim.tv_sec) + std::chrono::nanoseconds(st.st_ctim.tv_nsec);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since));
}

// One running pairing: its watch, its flag and what it uploads to.
class UploadTask {
 public:
  // Slashes at the end of the remote folder are removed because upload() adds its own: "/srv/app/"
  // becomes "/srv/app", and "/" becomes empty, which still gives "/name".
  UploadTask(app::AppHandle& app, std::unique_ptr<FolderWatch> watch, std::shared_ptr<std::atomic<bool>> running,
             std::string id, std::string session_id, stdfs::path local_root, stdfs::path real_root, std::string remote_dir,
             std::vector<std::string> patterns)
      : app_(app),
        watch_(std::move(watch)),
        running_(std::move(running)),
        id_(std::move(id)),
        session_id_(std::move(session_id)),
        local_root_(std::move(local_root)),
        real_root_(std::move(real_root)),
        remote_dir_(std::move(remote_dir)),
        patterns_(std::move(patterns)) {
    while (!remote_dir_.empty() && remote_dir_.back() == '/') remote_dir_.pop_back();
  }

  // Runs on the spawned task and returns once the running flag is false. complete_since begins at
  // the start of the run, so files that were there long before are not sent when the first batch
  // overflows.
  void run() {
    auto complete_since = std::chrono::system_clock::now();
    while (is_running()) {
      // The limited wait lets the loop look at the running flag again while nothing changes in the
      // folder.
      if (!watch_->wait(kIdleWait)) continue;
      // The batch closes once a slice passes without a change, or at its longest.
      const auto first = Clock::now();
      // Changes in the first slice and none in the second close the batch after about 200 ms.
      // Without the upper limit, a file written to without pause would hold the batch open for as
      // long as the writing lasts.
      for (std::uint64_t seen = watch_->seen(); Clock::now() - first < kLongestBatch;) {
        std::this_thread::sleep_for(kQuietSlice);
        const std::uint64_t now_seen = watch_->seen();
        if (now_seen == seen) break;
        seen = now_seen;
      }
      // The flag may have been cleared while the burst settled; the waiting changes are then left
      // untaken.
      if (!is_running()) return;
      // Read before take(): a change that arrives between the two lines is then later than this
      // moment, and a later rescan still covers it.
      const auto taken_at = std::chrono::system_clock::now();
      Changes changes = watch_->take();
      if (changes.overflowed) {
        app::logging::warn(kTarget, "[dir-watcher] Changes under '{}' overflowed; looking at the whole folder",
                      local_root_.string());
      }
      std::vector<stdfs::path> files = files_of_batch(std::move(changes), local_root_, patterns_, complete_since);
      // Moved on only after the files were chosen, because a rescan has to reach back to the batch
      // before this one.
      complete_since = taken_at;
      // A file named on its own and found again in its new folder goes up once.
      std::set<stdfs::path> done;
      for (const auto& file : files) {
        if (!is_running()) break;
        if (done.insert(file).second) upload(file);
      }
      // Holding the file system for one batch only makes the next one look the session up again,
      // so it notices a disconnect or a new connection.
      remote_.reset();
    }
  }

 private:
  bool is_running() const { return running_->load(); }

  // One event shape serves the states "syncing", "uploaded" and "error"; the error text is passed
  // only with the last.
  void emit(const std::string& filename, const std::string& relative, const std::string& remote, const char* status,
            const std::optional<std::string>& error) {
    app::Json event = app::Json::object();
    event["watcher_id"] = id_;
    event["session_id"] = session_id_;
    event["filename"] = filename;
    event["relative_path"] = relative;
    event["remote_path"] = remote;
    event["status"] = status;
    event["error"] = app::value_or_null<app::Json>(error);
    event["timestamp"] = state::now_epoch_secs();
    app_.emit(kEvent, event);
  }

  // The session's file system for this batch, or the failure's text.
  std::shared_ptr<fs::RemoteFs> remote(std::string& failure) {
    // Files of the same batch share the one already fetched.
    if (remote_) return remote_;
    const auto found = fs::find_remote_fs(*app_.state(), session_id_);
    if (!found) {
      failure = fmt::format("Session '{}' disconnected", session_id_);
      return nullptr;
    }
    try {
      // If this throws, remote_ stays empty, so the return below hands back null with the failure
      // text filled in.
      remote_ = found->pinned();
    } catch (const fs::ChannelUnavailable& e) {
      failure = fmt::format("SFTP error: {}", e.what());
    }
    return remote_;
  }

  // Reports one failed file in three places: the log, the watcher's record in the application
  // state and an event. The batch goes on with its next file.
  void fail(const std::string& remote_path, const std::string& filename, const std::string& relative,
            const std::string& error) {
    app::logging::error(kTarget, "[dir-watcher] Upload error for '{}': {}", remote_path, error);
    app_.state()->record_dir_watcher_error(id_, error);
    emit(filename, relative, remote_path, "error", error);
  }

  // Sends one file, or leaves it out. The checks on ignored names, missing files, links leading
  // outside and folders come before the first event, so files dropped by them cause no events.
  // Later failures to read, connect or send go through fail().
  void upload(const stdfs::path& file) {
    const stdfs::path relative_path = file.lexically_relative(local_root_);
    // The relative path is worked out from the text alone; a first part of ".." means that the
    // file is outside the watched folder.
    if (relative_path.empty() || *relative_path.begin() == "..") return;
    // Needed although folder listings are filtered already, since files_of_batch passes on files
    // that were named singly without testing them.
    if (should_ignore_file(relative_path, patterns_)) return;
    // What the path leads to must lie in the watched folder: a link to a file elsewhere (a
    // key in ~/.ssh) stays local.
    std::error_code ec;
    // Resolves all links, which works only for an existing path, so an error here is taken as the
    // file being gone.
    const stdfs::path real = stdfs::canonical(file, ec);
    if (ec) return;  // gone
    if (!lies_under(real, real_root_)) {
      app::logging::warn(kTarget, "[dir-watcher] Not uploading '{}': it leads outside the watched folder", file.string());
      return;
    }
    // A link to a folder gets this far because the listing keeps links as files; it has no content
    // of its own to send.
    if (stdfs::is_directory(real, ec)) return;
    const std::string relative = slashed_text(relative_path);
    const std::string filename = to_utf8_lossy(file.filename().native());
    const std::string remote_path = fmt::format("{}/{}", remote_dir_, relative);
    emit(filename, relative, remote_path, "syncing", std::nullopt);

    // The descriptor stays open until the upload is over, and the upload reads from it rather than
    // opening the path again. The check that follows therefore applies to the very file that is
    // sent.
    local::OpenedLocal source = local::open_local_file(file.string(), local::LocalOpen::Read);
    if (!source.ok()) {
      const std::string reason = source.reason(local::errno_text);
      app::logging::warn(kTarget, "[dir-watcher] Failed to read local file '{}': {}", file.string(), reason);
      fail(remote_path, filename, relative, fmt::format("Failed to read local file '{}': {}", file.string(), reason));
      return;
    }
    // The file opened is the one checked, not one swapped in since.
    const stdfs::path opened = stdfs::read_symlink(fmt::format("/proc/self/fd/{}", source.fd.get()), ec);
    if (ec || !lies_under(opened, real_root_)) {
      app::logging::warn(kTarget, "[dir-watcher] Not uploading '{}': it leads outside the watched folder", file.string());
      return;
    }
    std::string failure;
    // Asked for only after the local file is open, so a file that cannot be read does not need a
    // connection.
    const auto target = remote(failure);
    if (!target) {
      fail(remote_path, filename, relative, failure);
      return;
    }
    transfer::TransferError error;
    try {
      error = transfer::upload_open_file_to_remote_file(*target, source.fd, remote_path);
    } catch (const fs::ChannelUnavailable& e) {
      error = fmt::format("SFTP error: {}", e.what());
      remote_.reset();
    }
    if (error) {
      // After a failure the file system is dropped, so the next file of the batch fetches it anew
      // instead of reusing one that may be broken.
      remote_.reset();
      fail(remote_path, filename, relative, *error);
      return;
    }
    app_.state()->record_dir_watcher_upload(id_, filename);
    emit(filename, relative, remote_path, "uploaded", std::nullopt);
  }

  // Held by reference, so the application handle must outlive the task.
  app::AppHandle& app_;
  std::unique_ptr<FolderWatch> watch_;
  // Shared with the handle given to the caller; clearing it there ends run().
  std::shared_ptr<std::atomic<bool>> running_;
  std::string id_;
  std::string session_id_;
  // The folder as the caller named it; relative paths, and so the remote ones, are worked out from
  // it.
  stdfs::path local_root_;
  // The same folder with its links resolved, used to test where a file really lies. If
  // "/home/me/www" links to "/srv/www", resolved files begin with "/srv/www" and would not match
  // the name given.
  stdfs::path real_root_;
  std::string remote_dir_;
  std::vector<std::string> patterns_;
  // Filled by remote() when first needed; empty between batches and after a failed upload.
  std::shared_ptr<fs::RemoteFs> remote_;
};

}  // namespace

// Each of these is also a built-in pattern, so taking one off a pairing's list does not make its
// files go up.
const std::vector<std::string>& default_user_patterns() {
  static const std::vector<std::string> patterns{".git", "node_modules", ".vscode", ".idea",
                                                 "target", "dist", "build", "*.log"};
  return patterns;
}

// Several of these name short-lived files that editors and desktop programs write while saving,
// which would otherwise be sent and soon be gone.
const std::vector<std::string>& built_in_ignore_patterns() {
  static const std::vector<std::string> patterns{
      ".git",   "node_modules", ".vscode",     ".idea",      "dist",      "build",     ".next",    ".nuxt",
      "target", ".cache",       ".turbo",      "vendor",     "__pycache__", ".DS_Store", "Thumbs.db", ".brinvale",
      "*.swp",  "*.tmp",        "*.log",       "*~",         ".#*",       ".goutputstream-*"};
  return patterns;
}

bool should_ignore_file(const stdfs::path& relative, const std::vector<std::string>& patterns) {
  const std::string text = slashed_text(relative);
  std::string name = to_utf8_lossy(relative.filename().native());
  // Gives the matcher a name when the path has no last part, as with an empty path or one ending
  // in "/".
  if (name.empty()) name = "file";
  if (tree::get_matching_ignore_pattern(name, text, patterns)) return true;
  return tree::get_matching_ignore_pattern(name, text, built_in_ignore_patterns()).has_value();
}

// The root stays the same at every depth, so patterns are matched against the path below the
// watched folder and not below the subfolder being listed.
void collect_dir_files_recursive(const stdfs::path& folder, const stdfs::path& root, const std::vector<std::string>& patterns,
                                 std::vector<stdfs::path>& out) {
  std::error_code ec;
  std::vector<stdfs::path> entries;
  // The listing is finished before any subfolder is entered, so one directory is open at a time
  // however deep the tree is. An error ends the listing but keeps the entries read so far.
  for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const auto& entry : entries) {
    const stdfs::path relative = entry.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    if (should_ignore_file(relative, patterns)) continue;
    std::error_code type_ec;
    // Looks at the link itself and not at its target, so linked folders are not entered and a link
    // back to a parent cannot cause an endless walk. Sockets, pipes and devices match neither
    // branch and are left out.
    const auto type = stdfs::symlink_status(entry, type_ec).type();
    if (type_ec) continue;
    if (type == stdfs::file_type::regular || type == stdfs::file_type::symlink) {
      out.push_back(entry);
    } else if (type == stdfs::file_type::directory) {
      collect_dir_files_recursive(entry, root, patterns, out);
    }
  }
}

// The result may name a file twice and may hold ignored single files; run() drops the repeats and
// upload() the ignored ones.
std::vector<stdfs::path> files_of_batch(Changes changes, const stdfs::path& root, const std::vector<std::string>& patterns,
                                     std::chrono::system_clock::time_point complete_since) {
  std::vector<stdfs::path> files;
  if (changes.overflowed) {
    // Some changes were not seen one by one: everything changed since the last complete
    // batch goes up.
    std::vector<stdfs::path> all;
    collect_dir_files_recursive(root, root, patterns, all);
    for (auto& file : all) {
      auto at = changed_at(file);
      // With the last complete batch at 12:00:10, a file changed at 12:00:08 or later is taken. A
      // file that vanished since the listing has no time and is left out.
      if (at && *at >= complete_since - kRescanMargin) files.push_back(std::move(file));
    }
    return files;
  }
  for (auto& path : changes.paths) {
    std::error_code ec;
    const auto status = stdfs::status(path, ec);
    if (ec) continue;  // gone before its batch ran
    if (status.type() == stdfs::file_type::directory) {
      // A folder created or moved in may have been filled before it was watched, so its content is
      // listed here instead of waiting for changes to name each file.
      collect_dir_files_recursive(path, root, patterns, files);
    } else {
      files.push_back(std::move(path));
    }
  }
  return files;
}

// The folder is resolved and the watch is running before the task is spawned, so a failure reaches
// the caller as an exception and leaves no task behind.
state::ActiveDirWatcherHandle start_directory_watcher(app::AppHandle& app, const std::string& id,
                                                     const std::string& session_id, const std::string& local_dir,
                                                     const std::string& remote_dir,
                                                     const std::vector<std::string>& patterns) {
  state::ActiveDirWatcherHandle handle;
  handle.id = id;
  const stdfs::path root(local_dir);
  std::error_code ec;
  stdfs::path real_root = stdfs::canonical(root, ec);
  if (ec) throw UserError(fmt::format("Failed to watch directory '{}': {}", local_dir, ec.message()));
  WatchOptions options;
  options.recursive = true;
  // Root and patterns are captured as copies, so the callback does not depend on this function's
  // variables. An ignored folder is skipped whole, which spares watching trees such as
  // "node_modules".
  options.skip_folder = [root, patterns](const stdfs::path& folder) {
    const stdfs::path relative = folder.lexically_relative(root);
    return !relative.empty() && should_ignore_file(relative, patterns);
  };
  std::unique_ptr<FolderWatch> watch;
  try {
    watch = std::make_unique<FolderWatch>(root, std::move(options));
  } catch (const FolderWatchError& e) {
    // Only a failure of the Create step gets its own text; failures of other steps are reported
    // with the folder's name.
    if (e.step() == FolderWatch::Step::Create) throw UserError(fmt::format("Failed to create filesystem watcher: {}", e.what()));
    throw UserError(fmt::format("Failed to watch directory '{}': {}", local_dir, e.what()));
  }
  auto task = std::make_shared<UploadTask>(app, std::move(watch), handle.running, id, session_id, root,
                                           std::move(real_root), remote_dir, patterns);
  // The captured pointer keeps the task, and with it the watch, alive until run() returns, even if
  // the caller has dropped the handle by then.
  app.runtime().spawn([task] { task->run(); });
  return handle;
}

}  // namespace brinvale::watch
