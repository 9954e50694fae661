#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "sftp/session.h"
#include "sftp/transport.h"
#include "base/user_error.h"

// SFTP over SSH: a session channel of an SshConnection running the server's "sftp"
// subsystem, as the byte channel of our SFTP client.
namespace brinvale::ssh {

class SshConnection;

// A channel that could not be opened; the message is the text for the user, e.g.
// "Failed to open SFTP channel: {}".
class SftpChannelError : public UserError {
 public:
  using UserError::UserError;
};

// How long the server may take to open a channel.
inline constexpr std::chrono::seconds kSftpChannelOpenLimit{30};

// Opens a new session channel on the connection and sends the "sftp" subsystem request (its
// reply is not awaited: a refusal shows when the client starts). The transport that answers
// is serviced by the connection's I/O thread: what the channel reads goes to the SFTP engine
// as it arrives, what the engine sends is written as the channel's window allows, and the
// end of the channel (EOF, close, a failed write, the end of the I/O thread) is reported
// once. The connection's I/O thread must be running. Blocks the caller, which must not be
// the I/O thread, until the channel is open.
// Throws SftpChannelError: "Failed to open SFTP channel: {}" or
// "Failed to request SFTP subsystem from remote server: {}".
std::unique_ptr<sftp::client::SftpTransport> open_sftp_transport(const std::shared_ptr<SshConnection>& connection,
                                                                 std::chrono::milliseconds open_limit = kSftpChannelOpenLimit);

// A way to end the transport's channel from any thread, as if it had failed (the session on
// it then fails what is pending). Stays valid after the transport is gone.
std::function<void(const std::string& reason)> sftp_transport_abort(sftp::client::SftpTransport& transport);

// The primary SFTP channel of a session: empty until first used.
struct SftpSlot {
  std::mutex mutex;
  std::shared_ptr<sftp::client::SftpSession> session;
};

// The transfer channels of a session: at most 4.
struct SftpPool {
  static constexpr std::size_t kCapacity = 4;
  std::mutex mutex;
  std::vector<std::shared_ptr<sftp::client::SftpSession>> sessions;
};

// Empties the slot and the pool (one lock at a time); each channel closes with its last holder.
// May run on the connection's I/O thread once that has ended.
void release_sftp_channels(SftpSlot& slot, SftpPool& pool);

}  // namespace brinvale::ssh
