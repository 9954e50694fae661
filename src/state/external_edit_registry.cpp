// The external-edit registry: edit records and the handles that keep their uploads going.
#include <utility>

#include "app/logging/log.h"
#include "app/paths.h"
#include "state/app_state.h"
#include "state/record_map.h"
#include "state/staging_cleanup.h"

namespace brinvale::state {
namespace {

using EditMap = StringMap<state::ExternalEditInfo>;
using HandleMap = StringMap<state::ActiveWatcherHandle>;

}  // namespace

void AppState::add_external_edit(state::ExternalEditInfo info, state::ActiveWatcherHandle handle) {
  std::string id = info.id;
  external_edits_.write([&](EditMap& edits) {
    std::string key = info.id;
    edits.insert_or_assign(std::move(key), std::move(info));
  });
  // A displaced handle is moved out and released once the lock is free again: its watcher
  // may take a while to stop.
  state::ActiveWatcherHandle displaced;
  external_edit_handles_.write([&](HandleMap& handles) {
    auto [it, inserted] = handles.try_emplace(std::move(id));
    if (!inserted) displaced = std::move(it->second);
    it->second = std::move(handle);
  });
}

std::optional<state::ExternalEditInfo> AppState::get_external_edit(std::string_view id) const {
  return find_record(external_edits_, id);
}

std::vector<state::ExternalEditInfo> AppState::list_external_edits(std::optional<std::string_view> session_id) const {
  return records_of_session(external_edits_, session_id);
}

std::optional<state::ExternalEditInfo> AppState::stop_external_edit(std::string_view id) {
  // A staged copy whose last upload failed holds the only copy of the user's edit: it stays.
  const auto record = find_record(external_edits_, id);
  const bool keep_staged = record && record->status == "error";
  // Flag, staging files and handle all go under the handle lock, in that order.
  external_edit_handles_.write([&](HandleMap& handles) {
    auto it = handles.find(id);
    if (it == handles.end()) return;
    auto node = handles.extract(it);
    state::ActiveWatcherHandle& handle = node.mapped();
    if (handle.active) handle.active->store(false);
    if (keep_staged) {
      app::logging::warn("state", "[external-edit] Keeping '{}': its last upload failed", handle.staging_path.string());
    } else {
      remove_edit_staging(handle.staging_path);
    }
    handle.release();
  });
  return external_edits_
      .write([&](EditMap& edits) -> std::optional<state::ExternalEditInfo> {
        auto it = edits.find(id);
        if (it == edits.end()) return std::nullopt;
        return std::move(edits.extract(it).mapped());
      })
      .value_or(std::nullopt);
}

void AppState::stop_all_external_edits(std::optional<std::string_view> session_id) {
  const auto ids = ids_of_session(external_edits_, session_id);
  for (const auto& id : ids) stop_external_edit(id);
  if (!session_id) remove_folder_if_empty(app::temp_dir() / state::kExternalEditStagingFolder);
}

void AppState::update_external_edit_status(std::string_view id, std::string status, std::optional<std::string> error,
                                           std::optional<std::uint64_t> synced_at) {
  external_edits_.write([&](EditMap& edits) {
    auto it = edits.find(id);
    if (it == edits.end()) return;
    it->second.status = std::move(status);
    it->second.error = std::move(error);
    if (synced_at) it->second.last_synced_at = *synced_at;
  });
}

}  // namespace brinvale::state
