// The 10-second connect budget: a server that accepts the connection but never speaks runs
// it out, while a connect whose host-key prompt is held open longer than that does not.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "support/ssh_bridge.h"

namespace brinvale {
namespace {

using nlohmann::json;
using namespace testing;

// A listening socket that never accepts: the kernel completes the TCP handshake, nothing
// is ever said.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

TEST(ConnectBudget, RunsOutOnASilentServerButStandsStillWhileAPromptWaits) {
  if (!ssh_peers_available()) GTEST_SKIP() << "needs root and OpenSSH";
  SshdPeer peer;
  SilentServer silent;
  TempDir home("ssh-home");
  BridgeProcess bridge(home.path());

  // Both connects start together; the prompt of the second is left open until the first has
  // run out of time, which takes longer than the budget.
  bridge.send({{"id", 1},
               {"cmd", "ssh_connect"},
               {"args", {{"config", {{"host", "127.0.0.1"}, {"port", silent.port()}, {"username", "nobody"},
                                     {"auth", password_auth("x")}}}}}});
  bridge.send({{"id", 2}, {"cmd", "ssh_connect"}, {"args", connect_args(peer, password_auth())}});
  json prompt;
  json silent_answer;
  json peer_answer;
  while (peer_answer.is_null()) {
    auto message = bridge.read_message(std::chrono::seconds(60));
    if (message.value("event", "") == "ssh:host_key_prompt") prompt = message["payload"];
    if (message.contains("id") && message["id"] == 1) silent_answer = message;
    if (message.contains("id") && message["id"] == 2) peer_answer = message;
    if (!prompt.is_null() && !silent_answer.is_null() && prompt.contains("request_id")) {
      // Held a little past the budget, then accepted.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      bridge.send({{"id", 3}, {"cmd", "ssh_host_key_respond"},
                   {"args", {{"requestId", prompt["request_id"]}, {"accept", true}}}});
      prompt = json::object();
    }
  }
  EXPECT_EQ(silent_answer,
            json({{"id", 1},
                  {"error", "Connection to 127.0.0.1:" + std::to_string(silent.port()) + " timed out after 10 seconds"}}));
  EXPECT_TRUE(peer_answer.contains("ok")) << peer_answer;
}

}  // namespace
}  // namespace brinvale
