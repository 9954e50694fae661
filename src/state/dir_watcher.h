#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/json.h"

namespace brinvale::state {

// A local folder kept in step with a remote one: every change under local_dir is uploaded
// to the same place under remote_dir.
struct DirWatcherPairing {
  std::string id;  // "watch-" and 8 hex digits
  std::string session_id;
  std::string local_dir;
  std::string remote_dir;
  bool enabled = true;
  std::vector<std::string> ignore_patterns;
  std::optional<std::uint64_t> last_sync_time;  // seconds since the epoch
  std::optional<std::string> last_synced_file;
  std::string status = "watching";  // "watching", "paused" or "error"
  std::optional<std::string> error;
  std::uint64_t files_uploaded = 0;
};

// What the state keeps of a running watcher task: the task runs while `running` is true
// and ends soon after it turns false.
struct ActiveDirWatcherHandle {
  std::string id;
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(true);
};

// The pairing as the page sees it. Keys come in field order (kept by ordered_json), and an
// absent optional is null.
template <typename Json>
void to_json(Json& json, const DirWatcherPairing& pairing) {
  json = Json::object();
  json["id"] = pairing.id;
  json["session_id"] = pairing.session_id;
  json["local_dir"] = pairing.local_dir;
  json["remote_dir"] = pairing.remote_dir;
  json["enabled"] = pairing.enabled;
  json["ignore_patterns"] = pairing.ignore_patterns;
  json["last_sync_time"] = app::value_or_null<Json>(pairing.last_sync_time);
  json["last_synced_file"] = app::value_or_null<Json>(pairing.last_synced_file);
  json["status"] = pairing.status;
  json["error"] = app::value_or_null<Json>(pairing.error);
  json["files_uploaded"] = pairing.files_uploaded;
}

}  // namespace brinvale::state
