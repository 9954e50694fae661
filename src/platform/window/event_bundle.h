#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/json.h"

namespace brinvale::platform::window {

// Events waiting for the page, in the order they came. They leave together: as one script
// that hands them to the page's receiver one after another, or inside the reply of a call
// that the page's invoke makes, which hands them on before the call resolves. Either way
// the page's handlers see them in order, and before anything the host sends after them.
class EventBundle {
 public:
  void add(std::string_view event, const app::Json& payload);
  bool empty() const { return events_.empty(); }
  void clear() { events_.clear(); }

  // window.__BRINVALE_IPC__.emit(<name>, <payload>); ... for every waiting event; they are
  // no longer waiting.
  std::string take_script();
  // The reply text (a JSON object) with the waiting events in front as "events": a list of
  // [name, payload] pairs; they are no longer waiting. The text as it is when none wait.
  std::string take_into_reply(std::string reply);

 private:
  // Each event as the JSON text of its name and payload, comma-separated.
  std::vector<std::string> events_;
};

}  // namespace brinvale::platform::window
