#pragma once

#include "base/user_error.h"

namespace brinvale::sftp {

// A failed file operation (single item, crawl, tree operation or deletion), local or remote;
// what() is the text the command answers with.
class OperationError : public UserError {
 public:
  using UserError::UserError;
};

}  // namespace brinvale::sftp
