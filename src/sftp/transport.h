#pragma once

#include <cstdint>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "sftp/wire.h"

namespace brinvale::sftp::client {

// What a transport tells the session. Called on the transport's executor only.
class TransportHandler {
 public:
  // Bytes from the server, in order, in fragments of any size.
  virtual void on_bytes(std::span<const std::uint8_t> bytes) = 0;
  // The channel reached EOF or failed; no bytes follow. Called at most once.
  virtual void on_closed(const std::string& reason) = 0;

 protected:
  ~TransportHandler() = default;
};

// A byte channel to an SFTP server: the "sftp" subsystem channel of an SSH connection, or
// the pipes of a server child process. The channel lives on one I/O thread; the session's
// engine runs there too, so the transport and the engine never need a lock between them.
//
// Threading: executor() and on_io_thread() may be called from any thread. start(), send()
// and close() are called on the executor only, and the handler is called on the executor
// only.
//
// The SSH channel's transport belongs to the SSH connection: its executor is the
// connection's I/O thread; it hands what the channel reads to on_bytes(), queues send()'s
// bytes and writes them as the channel's window allows, and reports the channel's EOF,
// close or error once through on_closed(). The session owns the transport and closes it
// on the executor before destroying it.
class SftpTransport {
 public:
  virtual ~SftpTransport() = default;

  // The executor of the channel's I/O thread. Everything the session does with the engine
  // is posted here, so it must run one handler at a time: on an io_context run by several
  // threads (the run time's), a strand.
  virtual boost::asio::any_io_executor executor() = 0;

  // True inside the executor (for a strand: running_in_this_thread()).
  virtual bool on_io_thread() const = 0;

  // Begins delivering to `handler`, which stays valid until close() returned.
  virtual void start(TransportHandler* handler) = 0;

  // Queues bytes for the server, in order. Never blocks; a failure shows as on_closed().
  virtual void send(Bytes bytes) = 0;

  // Closes the channel. No handler call happens after close() returns.
  virtual void close() = 0;
};

}  // namespace brinvale::sftp::client
