#pragma once

#include <cstddef>
#include <string_view>

#include "base/string_hash.h"

namespace brinvale::platform::window {

// The event names the page listens to, each with the number of its listeners. The page
// says "listen" once per listener and "unlisten" once per removal; an event is delivered
// while its count is above zero.
class EventSubscriptions {
 public:
  void listen(std::string_view event);
  // An unlisten of an event nobody listens to changes nothing.
  void unlisten(std::string_view event);
  bool is_listened(std::string_view event) const;
  // A new page starts with no listeners.
  void clear() { counts_.clear(); }

 private:
  StringMap<std::size_t> counts_;
};

}  // namespace brinvale::platform::window
