/*
 * Carries calls from the page's script into the program and the answers back. on_message reads the
 * posted request, applies its subscription changes, gets a verdict from the permissions, and then
 * refuses the call, runs a built-in command or hands it to the dispatcher. All these paths answer
 * through one PendingReply: at once, later through a deferred built-in's callback, or from a
 * worker thread by a post to the main thread. WindowHost is the state they share, with the
 * subscriptions and the events that wait for the page.
 */
#include "platform/window/bridge.h"

#include <fmt/format.h>

#include <string>
#include <variant>

#include "commands/table.h"
#include "app/config.h"
#include "app/dispatcher.h"
#include "app/freed_memory.h"
#include "app/permissions.h"
#include "platform/window/bridge_request.h"
#include "platform/window/builtin_commands.h"
#include "platform/window/gobject_cast.h"
#include "platform/window/js_reply.h"
#include "platform/window/page_origin.h"
#include "platform/window/pending_reply.h"
#include "platform/window/window_host.h"

namespace brinvale::platform::window {
namespace {

constexpr const char* kHandlerName = "brinvale";

bool from_local_page(const WindowHost& host) {
  // Asked anew for each message, so a view that has moved to another address stops counting as
  // local. No view or no address counts as not local.
  const char* uri = host.view() != nullptr ? webkit_web_view_get_uri(host.view()) : nullptr;
  return uri != nullptr && is_local_page(uri);
}

// Answers the call after the events waiting for the page, or with them when the caller takes them.
void answer(WindowHost& host, PendingReply& pending, bool with_events, std::string text) {
  // Checked before the host is asked for the text, so that waiting events are not put into a reply
  // that has already gone out.
  if (pending.answered()) return;
  pending.finish_text(host.reply_after_events(std::move(text), with_events));
}

void dispatch(WindowHost& host, BridgeRequest request, std::shared_ptr<PendingReply> pending) {
  app::CommandCall call;
  call.name = std::move(request.cmd);
  call.payload = std::move(request.payload);
  call.repeated_key = std::move(request.repeated_key);
  // The shared pointers here and in the callback keep the host alive until the answer has been
  // posted and delivered, even if the window closes meanwhile.
  call.app = host.shared_from_this();
  // Task commands answer from worker threads: the answer is made into its reply text there
  // and only the text is carried to the main thread, moved all the way.
  call.respond = [self = host.shared_from_this(), with_events = request.with_events,
                  pending = std::move(pending)](app::Answer reply) {
    std::string text = reply_text(std::move(reply));
    // Measured now because the next statement moves the text away.
    const bool large = text.size() >= app::kLargeAnswer;
    self->main_thread().post([self, with_events, pending, text = std::move(text)]() mutable {
      answer(*self, *pending, with_events, std::move(text));
    });
    if (large) app::give_back_freed_memory();  // what building it freed on this thread
  };
  app::handle_command_call(commands::command_table(), std::move(call));
}

// Subscriptions sent along with a call change before it runs, listens first, under the
// same grant as the subscription calls of their own.
void apply_subscriptions(WindowHost& host, const BridgeRequest& request, bool local) {
  // Without the grant the names are dropped silently, and the call they came with goes on to its
  // own check.
  auto granted = [local](const char* cmd) {
    return app::permissions::check(cmd, app::config::main_window.label, local).verdict ==
           app::permissions::Verdict::AdmitBuiltin;
  };
  if (!request.listen.empty() && granted("plugin:event|listen")) {
    for (const auto& event : request.listen) host.subscriptions().listen(event);
  }
  if (!request.unlisten.empty() && granted("plugin:event|unlisten")) {
    for (const auto& event : request.unlisten) host.subscriptions().unlisten(event);
  }
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  auto& host = *static_cast<WindowHost*>(data);
  auto pending = PendingReply::hold(host.main_thread(), reply, jsc_value_get_context(message));

  auto read = read_request(message);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    // No request could be read, so there is no withEvents to go by, and this answer does not pass
    // through reply_after_events.
    pending->finish(app::Answer::error(*refusal));
    return TRUE;
  }
  auto& request = std::get<BridgeRequest>(read);

  bool local = from_local_page(host);
  // Runs ahead of the check on the command itself, so subscription changes that are granted take
  // effect even when the command is then refused.
  apply_subscriptions(host, request, local);
  auto decision = app::permissions::check(request.cmd, app::config::main_window.label, local);
  // Dispatcher commands are for the embedded page alone, so a Dispatch verdict for another page
  // becomes a refusal here. Built-ins go by the verdict as it stands, which has already taken
  // `local` into account.
  if (decision.verdict == app::permissions::Verdict::Dispatch && !local) {
    decision = {app::permissions::Verdict::Refuse, fmt::format("Command {} not allowed by ACL", request.cmd)};
  }

  switch (decision.verdict) {
    case app::permissions::Verdict::Refuse:
      answer(host, *pending, request.with_events, reply_text(app::Answer::error(decision.reason)));
      break;
    case app::permissions::Verdict::AdmitBuiltin: {
      // Built-ins take JSON arguments, so a call that came with a typed array runs with an empty
      // object.
      const auto* args = std::get_if<nlohmann::json>(&request.payload);
      const nlohmann::json arguments = args != nullptr ? *args : nlohmann::json::object();
      // The callback takes over `pending` and may run after this handler has returned. `arguments`
      // is a local, so a deferred handler must copy what it needs later.
      if (is_deferred_builtin(request.cmd)) {
        run_deferred_builtin(host, request.cmd, arguments,
                             [self = host.shared_from_this(), with_events = request.with_events,
                              pending = std::move(pending)](const app::Answer& result) {
                               answer(*self, *pending, with_events, reply_text(result));
                             });
        break;
      }
      answer(host, *pending, request.with_events, reply_text(run_builtin(host, request.cmd, arguments)));
      break;
    }
    case app::permissions::Verdict::Dispatch:
      dispatch(host, std::move(request), std::move(pending));
      break;
  }
  // TRUE tells WebKit that the message is handled here, including when the reply is still to come.
  return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, WindowHost& host) {
  std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  // Connected before the handler is registered, so no message can arrive while nothing listens.
  // The part of the signal name after "::" limits it to this handler's messages.
  connect_signal(manager, signal.c_str(), &on_message, &host);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

}  // namespace brinvale::platform::window
