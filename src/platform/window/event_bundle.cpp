/*
 * Keeps waiting events as ready-made argument text, then wraps them as emit calls or splices them
 * into a reply.
 */
#include "platform/window/event_bundle.h"

#include "platform/window/page_scripts.h"

namespace brinvale::platform::window {

void EventBundle::add(std::string_view event, const app::Json& payload) {
  events_.push_back(event_arguments(event, payload));
}

std::string EventBundle::take_script() {
  std::string script;
  for (const auto& arguments : events_) script += "window.__BRINVALE_IPC__.emit(" + arguments + ");";
  events_.clear();
  return script;
}

std::string EventBundle::take_into_reply(std::string reply) {
  // With a reply that does not start as an object, the events stay waiting.
  if (events_.empty() || reply.size() < 2 || reply.front() != '{') return reply;
  std::string events = R"({"events":[)";
  for (std::size_t i = 0; i < events_.size(); ++i) {
    if (i > 0) events += ',';
    events += '[' + events_[i] + ']';
  }
  events_.clear();
  events += "],";
  // The opening brace is replaced: {"ok":1} becomes {"events":[["a",2]],"ok":1}.
  reply.replace(0, 1, events);  // in the reply's own room where it has enough
  return reply;
}

}  // namespace brinvale::platform::window
