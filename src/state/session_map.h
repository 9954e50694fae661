#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/string_hash.h"

namespace brinvale::state {

// Open sessions by id. T needs a string member `id` and a `close()`; only add() and remove()
// use them, so the map can be declared (and got from) where T is only forward-declared.
//
// The map hands out shared handles: a command that got a session keeps a valid object
// after the session was removed, and only the last holder frees it.
template <typename T>
class SessionMap {
 public:
  using Handle = std::shared_ptr<T>;

  SessionMap() = default;
  SessionMap(const SessionMap&) = delete;
  SessionMap& operator=(const SessionMap&) = delete;

  // The session with this id, or null.
  Handle get(std::string_view id) const {
    std::shared_lock lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
  }

  // Stores the session under its own id. A session already stored under that id is
  // dropped from the map (not closed); its last holder frees it. A null handle is ignored.
  void add(Handle session) {
    if (!session) return;
    std::string id = session->id;
    Handle displaced;
    {
      std::unique_lock lock(mutex_);
      Handle& slot = sessions_[std::move(id)];
      displaced = std::exchange(slot, std::move(session));
    }
    // `displaced` goes here, outside the lock: freeing a session may well reach this map.
  }

  // Takes the session out and closes it, and answers it (null for an unknown id, which
  // changes nothing). close() runs after the lock is released, so it may use the map.
  Handle remove(std::string_view id) {
    Handle session;
    {
      std::unique_lock lock(mutex_);
      auto it = sessions_.find(id);
      if (it == sessions_.end()) return nullptr;
      session = std::move(it->second);
      sessions_.erase(it);
    }
    session->close();
    return session;
  }

  // Every stored session, in no particular order.
  std::vector<Handle> snapshot() const {
    std::shared_lock lock(mutex_);
    std::vector<Handle> all;
    all.reserve(sessions_.size());
    for (const auto& [id, session] : sessions_) all.push_back(session);
    return all;
  }

 private:
  mutable std::shared_mutex mutex_;
  StringMap<Handle> sessions_;
};

}  // namespace brinvale::state
