// The headless bridge when the system gives it no more threads: every call is answered, a call
// that got no thread with an error, and the process goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/bridge_process.h"
#include "support/temp_dir.h"

namespace brinvale {
namespace {

using nlohmann::json;
using testing::BridgeProcess;
using testing::TempDir;
using testing::ThreadLimit;

// A TCP server on loopback that accepts every connection and says nothing, so that an FTP
// login waits for its greeting (holding its thread) until the server lets go of it.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1024) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_all(); });
  }
  ~SilentServer() {
    stop_ = true;
    acceptor_.join();
    release();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Closes every connection held, and from now on each new one at once.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    for (int fd : held_) ::close(fd);
    held_.clear();
  }

 private:
  void accept_all() {
    while (!stop_) {
      pollfd fd{listener_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard lock(mutex_);
      if (released_) {
        ::close(connection);
      } else {
        held_.push_back(connection);
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> held_;
  bool released_ = false;
  std::thread acceptor_;
};

TEST(BridgeThreadLimitTest, EveryCallIsAnsweredWhenNoMoreThreadsCanBeStarted) {
  if (::geteuid() != 0) GTEST_SKIP() << "a thread limit on a user id of its own needs root";
  const auto uid = testing::unused_user_id();
  ASSERT_TRUE(uid.has_value());
  TempDir home("bridge-threads");
  SilentServer server;
  // The main thread and the I/O threads leave room for a few dozen calls.
  BridgeProcess bridge(home.path(), ThreadLimit{*uid, 40});

  // FTP logins that wait for the silent server and hold their threads, and listings of a local
  // folder, which also take a thread of the blocking pool.
  constexpr int kCalls = 300;
  const json login = {{"host", "127.0.0.1"}, {"port", server.port()}, {"username", "u"},
                      {"password", "p"},     {"secure", false}};
  for (int id = 1; id <= kCalls; ++id) {
    if (id % 3 == 0) {
      bridge.send({{"id", id}, {"cmd", "sftp_list_local"}, {"args", {{"dirPath", home.path().string()}}}});
    } else {
      bridge.send({{"id", id}, {"cmd", "ftp_connect"}, {"args", login}});
    }
  }

  // Once every call is answered or waits on the server, the server lets go of the waiting ones.
  std::map<int, json> answers;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (answers.size() < static_cast<std::size_t>(kCalls)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << answers.size() << " answers";
    if (answers.size() + server.held() >= static_cast<std::size_t>(kCalls)) server.release();
    json message;
    try {
      message = bridge.read_message(std::chrono::milliseconds(200));
    } catch (const std::runtime_error& e) {
      if (std::string(e.what()) == "no answer from the bridge in time") continue;
      FAIL() << e.what() << " after " << answers.size() << " answers";
    }
    if (!message.contains("id")) continue;  // the logins' log events
    const int id = message["id"].get<int>();
    EXPECT_TRUE(answers.emplace(id, message).second) << "answered twice: " << id;
  }

  std::size_t refused = 0;
  for (const auto& [id, answer] : answers) {
    ASSERT_TRUE(answer.contains("ok") || answer.contains("error")) << answer;
    if (answer.contains("error") &&
        answer["error"].get<std::string>().find("no thread could be started") != std::string::npos) {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0U) << "the thread limit was never reached";
  EXPECT_EQ(bridge.call(kCalls + 1, "sftp_cancel_all_transfers"), json({{"id", kCalls + 1}, {"ok", nullptr}}));
  EXPECT_EQ(bridge.close_and_wait(), 0);
}

}  // namespace
}  // namespace brinvale
