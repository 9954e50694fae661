#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "sftp/transport.h"

namespace brinvale::sftp::client {

// An SFTP server run as a child process, spoken to over its standard input and output,
// (one socket pair, so that a write to a server that died fails instead of raising
// SIGPIPE), with an I/O thread of its own. Used by the tests and the benchmark with OpenSSH's
// sftp-server binary.
class ChildProcessTransport final : public SftpTransport {
 public:
  static constexpr const char* kOpenSshServer = "/usr/lib/openssh/sftp-server";

  // Starts argv[0] (a path) with the given arguments. Throws std::runtime_error when the
  // process cannot be started.
  explicit ChildProcessTransport(std::vector<std::string> argv = {kOpenSshServer});
  ~ChildProcessTransport() override;

  boost::asio::any_io_executor executor() override { return io_.get_executor(); }
  bool on_io_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  void start(TransportHandler* handler) override;
  void send(Bytes bytes) override;
  void close() override;

  pid_t pid() const { return pid_; }

 private:
  void read_more();
  void write_more();
  void closed(const std::string& reason);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::local::stream_protocol::socket socket_;  // the child's standard input and output
  pid_t pid_ = -1;
  TransportHandler* handler_ = nullptr;
  std::vector<std::uint8_t> read_buffer_;
  std::deque<Bytes> write_queue_;
  bool writing_ = false;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace brinvale::sftp::client
