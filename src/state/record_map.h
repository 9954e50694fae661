#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/guarded.h"
#include "base/string_hash.h"

namespace brinvale::state {

// Read operations shared by the registries whose records carry a `session_id`: the
// directory-watcher pairings and the external edits. A damaged lock answers nothing.

template <typename Record>
std::optional<Record> find_record(const Guarded<StringMap<Record>>& records, std::string_view id) {
  return records
      .read([&](const StringMap<Record>& map) -> std::optional<Record> {
        auto it = map.find(id);
        if (it == map.end()) return std::nullopt;
        return it->second;
      })
      .value_or(std::nullopt);
}

// Copies of every record, or of those whose session id is exactly this one.
template <typename Record>
std::vector<Record> records_of_session(const Guarded<StringMap<Record>>& records,
                                       std::optional<std::string_view> session_id) {
  return records
      .read([&](const StringMap<Record>& map) {
        std::vector<Record> found;
        for (const auto& [id, record] : map) {
          if (!session_id || record.session_id == *session_id) found.push_back(record);
        }
        return found;
      })
      .value_or(std::vector<Record>{});
}

// The ids of those records, for a stop-all that then stops them one by one without the lock.
template <typename Record>
std::vector<std::string> ids_of_session(const Guarded<StringMap<Record>>& records,
                                        std::optional<std::string_view> session_id) {
  return records
      .read([&](const StringMap<Record>& map) {
        std::vector<std::string> found;
        for (const auto& [id, record] : map) {
          if (!session_id || record.session_id == *session_id) found.push_back(id);
        }
        return found;
      })
      .value_or(std::vector<std::string>{});
}

}  // namespace brinvale::state
