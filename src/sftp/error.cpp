/*
 * Builds errors that did not come with a server status code and turns errors of each kind into
 * text for people.
 */
#include "sftp/error.h"

#include <fmt/format.h>

namespace brinvale::sftp::client {

SftpError SftpError::of(Kind kind, std::string message) {
  // Timeout, Local and the other kinds without a line below keep this general code, so only `kind`
  // tells them apart.
  std::uint32_t code = proto::kFailure;
  if (kind == Kind::Closed) code = proto::kConnectionLost;
  if (kind == Kind::Protocol) code = proto::kBadMessage;
  return {kind, code, std::move(message)};
}

std::string SftpError::describe() const {
  switch (kind) {
    case Kind::Status:
      return fmt::format("SFTP status {} ({})", code, message);
    case Kind::Timeout:
      return "timed out: " + message;
    case Kind::Closed:
      return "SFTP channel closed: " + message;
    case Kind::Protocol:
      return "SFTP protocol error: " + message;
    case Kind::Local:
      return "local error: " + message;
    // The message is dropped here, unlike in the other cases.
    case Kind::Cancelled:
      return "cancelled";
    case Kind::Refused:
      return message;
  }
  // Reached only when `kind` matches no case above.
  return message;
}

}  // namespace brinvale::sftp::client
