#pragma once

#include <stdexcept>

namespace brinvale::sftp {

// A failed crawl, tree operation or deletion; what() is the text the command answers with.
class OperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brinvale::sftp
