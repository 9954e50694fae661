#pragma once

#include <stdexcept>

namespace brinvale::sftp {

// A failed local file operation; what() is the text the command answers with.
class LocalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brinvale::sftp
