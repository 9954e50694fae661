/*
 * Counts listeners per event name, so that removing one leaves the others served.
 */
#include "platform/window/event_subscriptions.h"

#include <string>

namespace brinvale::platform::window {

void EventSubscriptions::listen(std::string_view event) {
  auto it = counts_.find(event);
  if (it == counts_.end()) {
    counts_.emplace(std::string(event), 1);
  } else {
    ++it->second;
  }
}

void EventSubscriptions::unlisten(std::string_view event) {
  auto it = counts_.find(event);
  if (it == counts_.end()) return;
  // is_listened tests only for presence, so a zero count must not stay: two listens need two
  // unlistens.
  if (--it->second == 0) counts_.erase(it);
}

bool EventSubscriptions::is_listened(std::string_view event) const { return counts_.contains(event); }

}  // namespace brinvale::platform::window
