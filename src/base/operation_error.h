#pragma once

#include "base/user_error.h"

namespace brinvale {

// A failed file operation (single item, crawl, tree operation or deletion), local or remote;
// what() is the text the command answers with.
class OperationError : public UserError {
 public:
  using UserError::UserError;
};

// The reason a command gives, on either side, for a pipe, a device or a socket where it reads
// or writes a file (opening one would wait for another process, or act on the device).
inline constexpr const char* kNotRegularFile = "not a regular file";

}  // namespace brinvale
