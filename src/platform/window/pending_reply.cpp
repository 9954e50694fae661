/*
 * Holds one reference each to the reply and its script context and gives both up once, either in
 * finish_text or through the destructor's posted task. A null reply_ marks the answered state that
 * the methods test first.
 */
#include "platform/window/pending_reply.h"

#include "platform/window/js_reply.h"

namespace brinvale::platform::window {

std::shared_ptr<PendingReply> PendingReply::hold(MainThreadQueue& main_thread, WebKitScriptMessageReply* reply,
                                                 JSCContext* context) {
  return std::shared_ptr<PendingReply>(new PendingReply(main_thread, reply, context));
}

PendingReply::PendingReply(MainThreadQueue& main_thread, WebKitScriptMessageReply* reply, JSCContext* context)
    : main_thread_(main_thread),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(static_cast<JSCContext*>(g_object_ref(context))) {}

// The queue is kept by reference, so it must outlive each PendingReply.
PendingReply::~PendingReply() {
  if (reply_ == nullptr) return;
  // The last holder may be a worker thread; WebKit objects are let go on the main thread.
  main_thread_.post([reply = reply_, context = context_] {
    // The task works on copies of the two pointers, because the object itself is gone when it
    // runs.
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

void PendingReply::finish(app::Answer answer) {
  // Checked here as well as in finish_text, so that a late answer is not turned into text for
  // nothing.
  if (reply_ == nullptr) return;
  finish_text(reply_text(std::move(answer)));
}

void PendingReply::finish_text(const std::string& text) {
  if (reply_ == nullptr) return;
  JSCValue* value = reply_value(context_, text);
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
  reply_ = nullptr;
  context_ = nullptr;
}

}  // namespace brinvale::platform::window
