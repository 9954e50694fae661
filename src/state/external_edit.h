#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/json.h"

namespace brinvale::state {

// Staging files of external edits live under <temp dir>/<this>/<session>/<edit id>/<name>.
inline constexpr const char* kExternalEditStagingFolder = "brinvale_ext_edits";

// A remote file opened in a local program: it is downloaded to a staging file, and every
// save of that file is uploaded back.
struct ExternalEditInfo {
  std::string id;  // "ext-" and 8 hex digits
  std::string session_id;
  std::string remote_path;
  std::string local_path;
  std::string filename;
  std::uint64_t last_synced_at = 0;  // seconds since the epoch
  std::string status = "watching";   // "watching", "syncing", "synced" or "error"
  std::optional<std::string> error;
};

// What keeps an external edit alive: the active flag its upload task checks, the sending
// end of the channel that tells the task the staging file changed, and the file-system
// watcher of the staging folder. The channel and the watcher are held type-erased; their
// owners' deleters do the closing.
//
// Released parts go in a fixed order: the strings, the reference to the active flag, the
// sender, and last the watcher, so the watcher (which feeds the sender) stops after
// everything it could reach is gone from this handle.
class ActiveWatcherHandle {
 public:
  std::string edit_id;
  std::string session_id;
  std::string remote_path;
  std::filesystem::path staging_path;
  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<void> change_sender;
  std::shared_ptr<void> watcher;

  ActiveWatcherHandle() = default;
  ActiveWatcherHandle(const ActiveWatcherHandle&) = delete;
  ActiveWatcherHandle& operator=(const ActiveWatcherHandle&) = delete;
  ActiveWatcherHandle(ActiveWatcherHandle&&) noexcept = default;

  ActiveWatcherHandle& operator=(ActiveWatcherHandle&& other) noexcept {
    if (this != &other) {
      release();
      edit_id = std::move(other.edit_id);
      session_id = std::move(other.session_id);
      remote_path = std::move(other.remote_path);
      staging_path = std::move(other.staging_path);
      active = std::move(other.active);
      change_sender = std::move(other.change_sender);
      watcher = std::move(other.watcher);
    }
    return *this;
  }

  ~ActiveWatcherHandle() { release(); }

  // Drops every part, in the order above. The handle is empty afterwards.
  void release() noexcept {
    std::string().swap(edit_id);
    std::string().swap(session_id);
    std::string().swap(remote_path);
    std::filesystem::path().swap(staging_path);
    active.reset();
    change_sender.reset();
    watcher.reset();
  }
};

// The edit as the page sees it. Keys come in field order (kept by ordered_json), and an
// absent error is null.
template <typename Json>
void to_json(Json& json, const ExternalEditInfo& info) {
  json = Json::object();
  json["id"] = info.id;
  json["session_id"] = info.session_id;
  json["remote_path"] = info.remote_path;
  json["local_path"] = info.local_path;
  json["filename"] = info.filename;
  json["last_synced_at"] = info.last_synced_at;
  json["status"] = info.status;
  json["error"] = app::value_or_null<Json>(info.error);
}

}  // namespace brinvale::state
