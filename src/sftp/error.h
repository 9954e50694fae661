#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "base/result.h"
#include "sftp/protocol.h"

namespace brinvale::sftp::client {

// Why an SFTP operation failed.
struct SftpError {
  enum class Kind {
    Status,     // the server answered with a STATUS error: `code` and `message` are its own
    Timeout,    // no reply within the request time limit; the session goes on
    Closed,     // the channel reached EOF or failed, or the session was closed: it is dead
    Protocol,   // the server sent something that does not decode: the session is dead
    Local,      // a local failure (a local file, a bad argument)
    Cancelled,  // the caller cancelled the operation
    Refused,    // the client did not send the request: `message` says why
  };

  Kind kind = Kind::Status;
  std::uint32_t code = proto::kFailure;  // an SFTP status code; for other kinds the nearest one
  std::string message;

  static SftpError status(std::uint32_t code, std::string message) {
    return {Kind::Status, code, std::move(message)};
  }
  static SftpError of(Kind kind, std::string message);

  bool is_status(std::uint32_t c) const { return kind == Kind::Status && code == c; }
  // A one-line description, e.g. "SFTP status 2 (No such file)".
  std::string describe() const;
};

// A value or the error that stopped it.
template <class T>
using Result = ::brinvale::Result<T, SftpError>;

using Status = Result<void>;

}  // namespace brinvale::sftp::client
