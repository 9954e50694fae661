#pragma once

#include <stdexcept>

namespace brinvale {

// A failure whose what() is the whole text for the user, made where the failure is
// understood. The dispatcher answers it unchanged as the command's error; a body needs no
// try/catch of its own to answer it. Any other exception that escapes a body is not a user
// text and gets the dispatcher's "Command {} failed: {}".
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brinvale
