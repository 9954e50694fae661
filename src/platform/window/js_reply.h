#pragma once

#include <jsc/jsc.h>

#include "app/answer.h"

namespace brinvale::platform::window {

// The object a page's call resolves with: {ok: value} for a JSON answer, {ok: Uint8Array}
// for a bytes answer (bytes never become a JSON array of numbers) and {error: "text"} for
// an error. The caller owns the returned reference.
JSCValue* reply_value(JSCContext* context, const app::Answer& answer);

}  // namespace brinvale::platform::window
