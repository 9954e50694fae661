#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brinvale::testing {

// A bridge run as a user id of its own that may hold at most `threads` threads: the system
// counts a user's threads against RLIMIT_NPROC, so the count is the bridge's own when no other
// process has that id (see unused_user_id). Only root can start one.
struct ThreadLimit {
  uid_t uid;
  rlim_t threads;
};

// A user id that no process on this machine has, or nothing when none was found.
std::optional<uid_t> unused_user_id();

// A running brinvale-bridge with its own HOME and XDG_DATA_HOME, fed one JSON line per
// request. Output lines are read back as JSON.
class BridgeProcess {
 public:
  explicit BridgeProcess(const std::filesystem::path& home);
  // The bridge run inside a folder standing in for the root (see RootJail, which must hold a
  // copy of the bridge): it sees `root` as "/", and `home` is a path seen from inside.
  BridgeProcess(const std::filesystem::path& home, const std::filesystem::path& root);
  // The bridge under a thread limit; `home` is handed to the limit's user first.
  BridgeProcess(const std::filesystem::path& home, const ThreadLimit& limit);
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  void send_line(const std::string& line);
  void send(const nlohmann::json& request) { send_line(request.dump()); }

  // The next output line as JSON; throws when none arrives in time.
  nlohmann::json read_message(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The next output line as the bridge wrote it, without its line end.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Sends one request and reads until the answer with that id arrives.
  nlohmann::json call(int id, const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());

  // Closes standard input and waits for the exit status.
  int close_and_wait();
  // Waits for the process to end on its own.
  int wait();

  pid_t pid() const { return pid_; }

 private:
  void start(const std::filesystem::path& home, const std::filesystem::path& root, const std::optional<ThreadLimit>& limit);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;  // bytes of buffer_ known to hold no line end
};

}  // namespace brinvale::testing
