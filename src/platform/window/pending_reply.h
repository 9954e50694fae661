#pragma once

#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/answer.h"
#include "platform/window/main_thread_queue.h"

namespace brinvale::platform::window {

// The page's promise for one call, held until its answer comes. Answering and releasing
// happen on the main thread; a reply dropped without an answer is released there too.
class PendingReply {
 public:
  static std::shared_ptr<PendingReply> hold(MainThreadQueue& main_thread, WebKitScriptMessageReply* reply,
                                            JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // Main thread; only the first answer counts.
  void finish(app::Answer answer);
  // The same with the answer already made into its reply text (see reply_text), which
  // a worker does so that a big answer costs the main thread no more than handing it on.
  void finish_text(const std::string& text);
  bool answered() const { return reply_ == nullptr; }

 private:
  PendingReply(MainThreadQueue& main_thread, WebKitScriptMessageReply* reply, JSCContext* context);

  MainThreadQueue& main_thread_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

}  // namespace brinvale::platform::window
