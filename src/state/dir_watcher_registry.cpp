// The directory-watcher registry: pairing records and the handles of their running tasks.
#include <chrono>
#include <cstdint>
#include <utility>

#include "state/app_state.h"
#include "state/clock.h"
#include "state/record_map.h"

namespace brinvale::state {
namespace {

using PairingMap = StringMap<state::DirWatcherPairing>;
using HandleMap = StringMap<state::ActiveDirWatcherHandle>;

// Only signals the task, which ends by itself later. Copies of a handle share one flag, so storing
// false through any of them reaches the task; a moved-from handle has a null flag.
void stop_task(const state::ActiveDirWatcherHandle& handle) {
  if (handle.running) handle.running->store(false);
}

// An unknown id changes nothing, so a late report from a task whose pairing was already removed
// can't bring the record back.
template <typename Fn>
void update_pairing(Guarded<PairingMap>& pairings, std::string_view id, Fn&& change) {
  pairings.write([&](PairingMap& map) {
    if (auto it = map.find(id); it != map.end()) change(it->second);
  });
}

}  // namespace

std::uint64_t now_epoch_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // The sign is tested before the cast because a negative count would wrap: -1 would become
  // 18446744073709551615.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The two maps have separate locks and the record goes in first, so a reader may briefly find a
// pairing that has no handle yet.
void AppState::add_dir_watcher(state::DirWatcherPairing pairing, state::ActiveDirWatcherHandle handle) {
  std::string id = pairing.id;
  put_dir_watcher(std::move(pairing));
  put_dir_watcher_handle(std::move(id), std::move(handle));
}

void AppState::put_dir_watcher_handle(std::string id, state::ActiveDirWatcherHandle handle) {
  dir_watcher_handles_.write([&](HandleMap& handles) {
    auto [it, inserted] = handles.try_emplace(std::move(id));
    // The flags are compared by pointer: storing a handle that shares the stored one's flag must
    // not stop the very task it stands for.
    if (!inserted && it->second.running != handle.running) {
      // Resuming a watcher that still runs: the old task must not go on without a handle.
      stop_task(it->second);
    }
    it->second = std::move(handle);
  });
}

void AppState::put_dir_watcher(state::DirWatcherPairing pairing) {
  dir_watchers_.write([&](PairingMap& map) {
    // Copied out because the same call moves the pairing. An existing record is replaced whole,
    // counters included, while its handle stays as it is.
    std::string id = pairing.id;
    map.insert_or_assign(std::move(id), std::move(pairing));
  });
}

std::optional<state::DirWatcherPairing> AppState::get_dir_watcher(std::string_view id) const {
  return find_record(dir_watchers_, id);
}

std::vector<state::DirWatcherPairing> AppState::list_dir_watchers(std::optional<std::string_view> session_id) const {
  return records_of_session(dir_watchers_, session_id);
}

// Leaves the pairing in place and returns the handle with its flag already false. An unknown id
// and a damaged lock both give nullopt.
std::optional<state::ActiveDirWatcherHandle> AppState::take_dir_watcher_handle(std::string_view id) {
  return dir_watcher_handles_
      .write([&](HandleMap& handles) -> std::optional<state::ActiveDirWatcherHandle> {
        auto it = handles.find(id);
        if (it == handles.end()) return std::nullopt;
        auto node = handles.extract(it);
        stop_task(node.mapped());
        return std::move(node.mapped());
      })
      .value_or(std::nullopt);
}

// Signals the task before its record goes. A pairing without a handle is still removed and
// returned.
std::optional<state::DirWatcherPairing> AppState::stop_dir_watcher(std::string_view id) {
  dir_watcher_handles_.write([&](HandleMap& handles) {
    if (auto it = handles.find(id); it != handles.end()) {
      stop_task(it->second);
      handles.erase(it);
    }
  });
  return dir_watchers_
      .write([&](PairingMap& map) -> std::optional<state::DirWatcherPairing> {
        auto it = map.find(id);
        if (it == map.end()) return std::nullopt;
        return std::move(map.extract(it).mapped());
      })
      .value_or(std::nullopt);
}

void AppState::stop_all_dir_watchers(std::optional<std::string_view> session_id) {
  // The ids are copied first because stop_dir_watcher() locks the same map for writing, which
  // would deadlock under a read lock held here. A pairing added after this copy keeps running.
  const auto ids = ids_of_session(dir_watchers_, session_id);
  for (const auto& id : ids) stop_dir_watcher(id);
}

// Marks the record only: the task's flag is untouched, and the next recorded upload clears the
// error.
void AppState::record_dir_watcher_error(std::string_view id, std::string error) {
  update_pairing(dir_watchers_, id, [&](state::DirWatcherPairing& pairing) {
    pairing.error = std::move(error);
    pairing.status = "error";
  });
}

void AppState::record_dir_watcher_upload(std::string_view id, std::string file_name) {
  const std::uint64_t now = now_epoch_secs();
  update_pairing(dir_watchers_, id, [&](state::DirWatcherPairing& pairing) {
    pairing.files_uploaded += 1;
    pairing.last_synced_file = std::move(file_name);
    pairing.last_sync_time = now;
    pairing.status = "watching";
    pairing.error.reset();
  });
}

}  // namespace brinvale::state
