#pragma once

// What the benchmarks that drive brinvale-bridge share: the bridge with its own home and a
// silent standard error, its calls and the front end's pump of N transfers in flight, and the
// small-file tree they move.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/bridge_process.h"

namespace brinvale::bench {

class QuietBridge {
 public:
  explicit QuietBridge(const std::filesystem::path& home) {
    // The child inherits a silent standard error.
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    process_ = std::make_unique<brinvale::testing::BridgeProcess>(home);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(null);
  }

  int send(const std::string& cmd, const nlohmann::json& args) {
    const int id = next_++;
    process_->send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  // The next answer, skipping events.
  nlohmann::json next_answer() {
    for (;;) {
      nlohmann::json m = process_->read_message(std::chrono::seconds(900));
      if (m.contains("id")) return m;
    }
  }
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) {
    const int id = send(cmd, args);
    for (;;) {
      nlohmann::json m = next_answer();
      if (m["id"] == id) return m;
    }
  }

  // Runs the transfers with `parallel` of them in flight at once, as the front end's batch
  // pump does; every one must succeed.
  void pump(const std::vector<std::pair<std::string, nlohmann::json>>& calls, std::size_t parallel) {
    std::size_t next = 0, running = 0;
    while (next < calls.size() || running > 0) {
      while (running < parallel && next < calls.size()) {
        send(calls[next].first, calls[next].second);
        ++next;
        ++running;
      }
      nlohmann::json m = next_answer();
      --running;
      if (!m.contains("ok")) throw std::runtime_error("a transfer failed: " + m.dump());
    }
  }

 private:
  std::unique_ptr<brinvale::testing::BridgeProcess> process_;
  int next_ = 1;
};

// The relative paths of the small-file tree: `files` files spread over `folders` folders.
inline std::vector<std::string> tree_files(int files, int folders) {
  std::vector<std::string> out;
  const int per_folder = (files + folders - 1) / folders;
  for (int f = 0, n = 0; f < folders; ++f) {
    for (int i = 0; i < per_folder && n < files; ++i, ++n) out.push_back(fmt::format("d{:03}/f{:04}.bin", f, i));
  }
  return out;
}

// The tree under `root`, each file of `size` random bytes, open to everyone.
inline void make_tree(const std::filesystem::path& root, const std::vector<std::string>& files, std::uint64_t size) {
  namespace fs = std::filesystem;
  std::mt19937_64 rng(5);
  std::string bytes(size, '\0');
  for (const auto& rel : files) {
    for (auto& c : bytes) c = static_cast<char>(rng());
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto& e : fs::recursive_directory_iterator(root)) fs::permissions(e.path(), fs::perms::all);
  fs::permissions(root, fs::perms::all);
}

}  // namespace brinvale::bench
