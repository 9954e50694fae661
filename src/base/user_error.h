#pragma once

#include "base/text_error.h"

namespace brinvale {

// A failure whose what() is the whole text for the user (a NUL in it spelled \u0000, see
// text_error.h), made where the failure is understood. The dispatcher answers it unchanged as the command's error; a body needs no
// try/catch of its own to answer it. Any other exception that escapes a body is not a user
// text and gets the dispatcher's "Command {} failed: {}".
class UserError : public TextError {
 public:
  using TextError::TextError;
};

}  // namespace brinvale
