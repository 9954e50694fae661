#pragma once

#include <stdexcept>

namespace brinvale::sftp {

// A failed file operation (single item, crawl, tree operation or deletion), local or remote;
// what() is the text the command answers with.
class OperationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brinvale::sftp
