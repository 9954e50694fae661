// Closing a session tells the server with the disconnect message ("by application") and
// ends the TCP connection cleanly, whatever the connection did last: after a write the
// library only buffers until it has polled the socket again, and a socket closed with unread
// data resets the connection, which can make a busy server fail before it reads the message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ssh/connection.h"
#include "ssh/session.h"
#include "ssh/sftp_peer_session.h"
#include "support/ssh_peers.h"

namespace brinvale {
namespace {

using namespace std::chrono_literals;
using ssh::SessionCommand;
using testing::SshdPeer;

// The shell's output, for the test thread to wait on.
struct Output {
  std::mutex mutex;
  std::condition_variable changed;
  std::string text;

  ssh::IoHandlers handlers() {
    ssh::IoHandlers handlers;
    handlers.on_output = [this](std::string_view bytes) {
      std::lock_guard lock(mutex);
      text.append(bytes);
      changed.notify_all();
    };
    return handlers;
  }
  bool wait_for(const std::string& wanted) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return text.find(wanted) != std::string::npos; });
  }
};

// Relays one TCP connection to the server and tells how the client ended its side: "end of
// stream" after its last byte, or "reset".
class Relay {
 public:
  explicit Relay(std::uint16_t server_port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the relay could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, server_port] { end_.set_value(run(server_port)); });
  }
  ~Relay() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  std::uint16_t port() const { return port_; }
  std::future<std::string> client_end() { return end_.get_future(); }

 private:
  std::string run(std::uint16_t server_port) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return "never connected";
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_port);
    std::string end = "still open";
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) end = pump(client, server);
    ::close(server);
    ::close(client);
    return end;
  }

  // Copies both ways until the client has ended its side and the server has closed.
  static std::string pump(int client, int server) {
    std::string end = "still open";
    bool server_open = true;
    char buffer[65536];
    while (end == "still open" || server_open) {
      pollfd fds[2] = {{client, static_cast<short>(end == "still open" ? POLLIN : 0), 0}, {server, POLLIN, 0}};
      if (!server_open) fds[1].fd = -1;
      if (::poll(fds, 2, 30000) <= 0) break;
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n > 0) {
          if (!send_all(server, buffer, static_cast<std::size_t>(n))) server_open = false;
        } else {
          end = n == 0 ? "end of stream" : errno == ECONNRESET ? "reset" : "failed";
          if (end != "end of stream") break;
          ::shutdown(server, SHUT_WR);
        }
      }
      if (server_open && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
        if (n <= 0) {
          server_open = false;
          ::shutdown(client, SHUT_WR);
        } else if (!send_all(client, buffer, static_cast<std::size_t>(n))) {
          // The client reset the connection while the server's bytes were on their way.
          if (end == "still open") end = errno == ECONNRESET || errno == EPIPE ? "reset" : "failed";
          break;
        }
      }
    }
    return end;
  }

  static bool send_all(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::promise<std::string> end_;
  std::thread thread_;
};

SessionCommand input(const std::string& text) { return {SessionCommand::Data{{text.begin(), text.end()}}}; }

TEST(Disconnect, TheServerGetsTheMessageAndTheConnectionEndsCleanly) {
  if (!testing::ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  struct Case {
    const char* name;
    std::function<void(ssh::ActiveSession&, Output&)> close;
  };
  const Case cases[] = {
      {"an SFTP channel is open (its close is the last write)",
       [](ssh::ActiveSession& session, Output&) {
         ASSERT_TRUE(session.get_sftp()->stat("/"));
         session.close();
       }},
      {"input goes out together with the close",
       [](ssh::ActiveSession& session, Output& output) {
         // A shell that neither echoes nor answers what follows.
         ASSERT_TRUE(session.connection->post(input("stty -echo; echo qu''iet; exec cat >/dev/null\n")));
         ASSERT_TRUE(output.wait_for("quiet")) << output.text;
         // The I/O thread waits until the input and the Close are both queued, then takes
         // them in one batch: it writes the input and ends.
         std::promise<void> queued;
         auto gate = queued.get_future().share();
         ASSERT_TRUE(session.connection->post({SessionCommand::Run{[gate](ssh::SshConnection&) { gate.wait(); }}}));
         ASSERT_TRUE(session.connection->post(input("more\n")));
         ASSERT_TRUE(session.connection->post({SessionCommand::Close{}}));
         queued.set_value();
         session.close();
       }},
      {"the shell's output waits unread when the session closes",
       [](ssh::ActiveSession& session, Output& output) {
         ASSERT_TRUE(session.connection->post(input("yes busy-$((1+1))\n")));
         ASSERT_TRUE(output.wait_for("busy-2\r\nbusy-2")) << output.text;
         // The I/O thread reads nothing for a moment: far more arrives than its last poll takes.
         ASSERT_TRUE(session.connection->post({SessionCommand::Run{[](ssh::SshConnection&) {
           std::this_thread::sleep_for(300ms);
         }}}));
         session.close();
       }},
  };
  SshdPeer peer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relay relay(peer.port());
    auto client_end = relay.client_end();
    Output output;
    auto session = testing::sftp_peer_session(peer, "disconnect-session", output.handlers(), relay.port());
    ASSERT_NE(session, nullptr);
    const auto before = peer.connection_ends();
    ASSERT_NO_FATAL_FAILURE(c.close(*session, output));
    ASSERT_EQ(client_end.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(client_end.get(), "end of stream");
    const auto after = peer.wait_for_connection_ends(before.total() + 1);
    EXPECT_EQ(after.total(), before.total() + 1) << peer.log();
    EXPECT_EQ(after.disconnected, before.disconnected + 1) << peer.log();
  }
}

}  // namespace
}  // namespace brinvale
