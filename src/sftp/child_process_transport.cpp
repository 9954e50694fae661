/*
 * Runs a program as a child process and carries bytes to and from it over one socket pair. The
 * constructor forks the child and then starts a thread that runs io_; reads, writes and their
 * completions happen there. The queue, the flags and the handler have no lock, so send() and
 * close() belong on that thread, and the destructor posts its own close() to it. An end that comes
 * from the child goes through closed(), which tells the handler; one asked for by the owner goes
 * through close(), which does not.
 */
#include "sftp/child_process_transport.h"

#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <stdexcept>

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace brinvale::sftp::client {

ChildProcessTransport::ChildProcessTransport(std::vector<std::string> argv)
    : work_(io_.get_executor()), socket_(io_), read_buffer_(1024 * 1024) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
  // Room for several large packets each way, so that neither side stalls on a full socket
  // in the middle of one (the default is smaller than a single 256 KiB packet).
  for (int fd : pair) {
    // 4 MiB is asked for, sixteen packets of 256 KiB; the kernel may grant less.
    int size = 4 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  std::vector<char*> args;
  // The pointers lead into `argv`, the constructor's own copy, which lives until execv has read
  // them.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    throw std::runtime_error("fork failed");
  }
  // dup2 gives the child descriptors 0 and 1 without close-on-exec, while both ends of the pair
  // close at execv. _exit leaves without running the exit handlers and stdio flushes inherited
  // from the parent.
  if (pid_ == 0) {
    ::dup2(pair[1], STDIN_FILENO);
    ::dup2(pair[1], STDOUT_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pair[1]);
  socket_.assign(boost::asio::local::stream_protocol(), pair[0]);
  thread_ = std::thread([this] { io_.run(); });
}

// Must not run on the I/O thread: it waits for a task that only that thread can run.
ChildProcessTransport::~ChildProcessTransport() {
  if (thread_.joinable()) {
    std::promise<void> done;
    boost::asio::post(io_, [&] {
      close();
      done.set_value();
    });
    // The task uses `done` by reference, so this wait also keeps the promise alive long enough.
    done.get_future().wait();
    work_.reset();
    io_.stop();
    thread_.join();
  }
  // Standard input is closed: the server ends on its own. Give it a moment, then insist.
  for (int i = 0; i < 200; ++i) {
    // Up to 200 looks 5 ms apart, about one second. waitpid also reaps the child, which would
    // otherwise stay a zombie.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void ChildProcessTransport::start(TransportHandler* handler) {
  handler_ = handler;
  read_more();
}

void ChildProcessTransport::read_more() {
  socket_.async_read_some(boost::asio::buffer(read_buffer_), [this](boost::system::error_code ec, std::size_t n) {
    // Closing the socket aborts the pending read, whose completion still arrives here; by then the
    // handler may be gone.
    if (closed_) return;
    if (ec) {
      closed(ec == boost::asio::error::eof ? "the server process ended" : "reading from the server failed: " + ec.message());
      return;
    }
    // The span is good only during the call, since the next read fills the same buffer. The
    // handler may close the transport from inside on_bytes, hence the second look at closed_.
    handler_->on_bytes(std::span<const std::uint8_t>(read_buffer_.data(), n));
    if (!closed_) read_more();
  });
}

void ChildProcessTransport::send(Bytes bytes) {
  if (closed_ || bytes.empty()) return;
  write_queue_.push_back(std::move(bytes));
  if (!writing_) write_more();
}

void ChildProcessTransport::write_more() {
  // One gathered write of everything queued so far.
  writing_ = true;
  std::vector<boost::asio::const_buffer> buffers;
  buffers.reserve(write_queue_.size());
  // The buffers point into the queued packets, which must stay in place until the write completes;
  // send() only appends to the deque meanwhile.
  for (const Bytes& b : write_queue_) buffers.emplace_back(boost::asio::buffer(b));
  std::size_t count = buffers.size();
  boost::asio::async_write(socket_, buffers, [this, count](boost::system::error_code ec, std::size_t) {
    if (closed_) return;
    if (ec) {
      closed("writing to the server failed: " + ec.message());
      return;
    }
    // Only the packets of this write go. If three were sent and two more queued meanwhile, three
    // are erased and the next write takes the two.
    write_queue_.erase(write_queue_.begin(), write_queue_.begin() + static_cast<std::ptrdiff_t>(count));
    writing_ = false;
    if (!write_queue_.empty()) write_more();
  });
}

void ChildProcessTransport::closed(const std::string& reason) {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  write_queue_.clear();
  // The handler is told last, when the socket and the queue are already settled, and at most once
  // because of closed_.
  if (handler_) handler_->on_closed(reason);
}

void ChildProcessTransport::close() {
  if (closed_) return;
  closed_ = true;
  handler_ = nullptr;
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  write_queue_.clear();
}

}  // namespace brinvale::sftp::client
