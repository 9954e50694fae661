#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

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
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}          // NOLINT: implicit on purpose
  Result(SftpError error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const SftpError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, SftpError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(SftpError error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const SftpError& error() const { return error_; }

 private:
  SftpError error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace brinvale::sftp::client
