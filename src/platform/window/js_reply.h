#pragma once

#include <jsc/jsc.h>

#include <string>

#include "app/answer.h"

namespace brinvale::platform::window {

// What a page's call resolves with travels as one string: the JSON text of {"ok": value} for a
// JSON answer, {"bytes": "<base64>"} for a bytes answer (bytes never become a JSON array of
// numbers) and {"error": "text"} for an error. The page's invoke parses it. A string crosses
// from this process to the page's as one block; an object graph of a 100,000-entry listing
// would be built here and cloned piece by piece on the main thread.
//
// The text is made on whatever thread holds the answer (a worker for task commands).
std::string reply_text(app::Answer answer);

// The page's value for a reply text. The caller owns the returned reference.
JSCValue* reply_value(JSCContext* context, const std::string& text);

}  // namespace brinvale::platform::window
