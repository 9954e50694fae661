#pragma once

// What the benchmarks that drive brinvale-bridge share: the bridge with its own home and a
// silent standard error, its calls, its sessions (each run of ours logs in afresh, as each
// peer's process does), the queue's road for a tree (crawl, folder batch, N transfers in
// flight) and the small-file tree the benchmarks move.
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

#include "bench_support.h"
#include "ssh/known_hosts.h"
#include "support/bridge_process.h"
#include "support/ssh_peers.h"
#include "timing.h"

namespace brinvale::bench {

// Trusts the host key `fingerprint` (ssh-ed25519) of host:port in the bridge home `home`.
inline void trust_host(const std::filesystem::path& home, const std::string& host, std::uint16_t port,
                       const std::string& fingerprint) {
  const auto known = home / "data" / "com.brinvale.desktop" / "known_hosts.json";
  std::filesystem::create_directories(known.parent_path());
  ssh::KnownHosts hosts;
  hosts.trust(ssh::host_id(host, port), "ssh-ed25519", fingerprint);
  hosts.save_to(known);
}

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

  pid_t pid() const { return process_->pid(); }

  int send(const std::string& cmd, const nlohmann::json& args) {
    const int id = next_++;
    process_->send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  // The next answer, skipping events.
  nlohmann::json next_answer() {
    for (;;) {
      std::string line = process_->read_line(kPatience);
      if (line.rfind("{\"id\":", 0) == 0) return nlohmann::json::parse(line);
    }
  }
  // One call's answer line as the bridge wrote it: a caller timing the call stops its clock
  // before it parses a large answer.
  std::string call_line(const std::string& cmd, const nlohmann::json& args) {
    const std::string mark = fmt::format("{{\"id\":{},", send(cmd, args));
    for (;;) {
      std::string line = process_->read_line(kPatience);
      if (line.rfind(mark, 0) == 0) return line;
    }
  }
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args) { return nlohmann::json::parse(call_line(cmd, args)); }
  // The call's "ok" value; any other answer throws.
  nlohmann::json ok(const std::string& cmd, const nlohmann::json& args) { return ok_of(cmd, call(cmd, args)); }
  static nlohmann::json ok_of(const std::string& cmd, const nlohmann::json& answer) {
    if (!answer.contains("ok")) throw std::runtime_error(cmd + " failed: " + answer.dump());
    return answer["ok"];
  }

  // A session logged in as the suites' user with the private key `key` (as the peers log in);
  // answers its id.
  std::string connect_ssh(const std::string& host, std::uint16_t port, const std::filesystem::path& key) {
    using testing::SshdPeer;
    return ok("ssh_connect", {{"config",
                               {{"host", host},
                                {"port", port},
                                {"username", SshdPeer::kUser},
                                {"auth", {{"type", "KeyFile"}, {"value", {{"path", key.string()}}}}}}}})
        .get<std::string>();
  }
  std::string connect_ftp(std::uint16_t port, bool secure) {
    using testing::SshdPeer;
    return ok("ftp_connect", {{"host", "127.0.0.1"},
                              {"port", port},
                              {"username", SshdPeer::kUser},
                              {"password", SshdPeer::kPassword},
                              {"secure", secure},
                              {"allowInvalidCerts", secure}})
        .get<std::string>();
  }
  void disconnect(const std::string& session) { ok("ssh_disconnect", {{"sessionId", session}}); }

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
  static constexpr std::chrono::seconds kPatience{900};
  std::unique_ptr<brinvale::testing::BridgeProcess> process_;
  int next_ = 1;
};

// The parts of one run of ours on a session of its own, timed apart: the login, the walk
// (a tree's crawl and folder batch; none for a single call) and the work after it. The logout
// is not timed.
struct OursTimes {
  Times login, walk, work;

  // From the login to the end: the work a peer's process does.
  Times from_login() const { return login + walk + work; }
  // What ours took once logged in.
  Times logged_in() const { return walk + work; }

  // Logs in with connect(), runs work(session) timed, logs out.
  template <typename Connect, typename Work>
  void run(QuietBridge& bridge, Connect&& connect, Work&& work_on) {
    std::string session;
    login.time([&] { session = connect(); });
    work_on(session);
    bridge.disconnect(session);
  }
};

// The queue's road for a tree, as the window's queue takes it: the crawl of `root` and the
// folders below `target` in one batch (`walk`), then the files with `parallel` in flight
// (`work`). A download crawls the server and makes local folders, an upload the other way.
inline void transfer_tree(QuietBridge& bridge, const std::string& session, bool download, const std::filesystem::path& root,
                          const std::filesystem::path& target, std::size_t parallel, OursTimes& times) {
  static int crawls = 0;
  const int tag = ++crawls;
  std::vector<std::pair<std::string, nlohmann::json>> calls;
  times.walk.time([&] {
    nlohmann::json crawl_args = {{"paths", {root.string()}},
                                 {download ? "targetLocalDir" : "targetRemoteDir", target.string()},
                                 {"crawlId", fmt::format("crawl-{}", tag)}};
    if (download) crawl_args["sessionId"] = session;
    nlohmann::json crawl = bridge.ok(download ? "sftp_crawl_remote_paths" : "sftp_crawl_local_paths", crawl_args);
    if (!crawl["failed"].empty()) throw std::runtime_error("our crawl failed: " + crawl["failed"].dump());
    std::vector<std::string> dirs;
    for (const auto& d : crawl["directories"]) dirs.push_back(d[download ? "local_path" : "remote_path"]);
    nlohmann::json batch_args = {{"paths", dirs}};
    if (!download) batch_args["sessionId"] = session;
    bridge.ok(download ? "sftp_batch_create_local_dirs" : "sftp_batch_create_remote_dirs", batch_args);
    int n = 0;
    for (const auto& f : crawl["files"]) {
      calls.push_back({download ? "sftp_download" : "sftp_upload",
                       {{"sessionId", session}, {"transferId", fmt::format("tree-{}-{}", tag, ++n)},
                        {"remotePath", f["remote_path"]}, {"localPath", f["local_path"]},
                        {"conflictAction", "overwrite"}, {"fileSize", f["size"]}}});
    }
  });
  times.work.time([&] { bridge.pump(calls, parallel); });
}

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
  namespace stdfs = std::filesystem;
  std::mt19937_64 rng(5);
  std::string bytes(size, '\0');
  for (const auto& rel : files) {
    for (auto& c : bytes) c = static_cast<char>(rng());
    stdfs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto& e : stdfs::recursive_directory_iterator(root)) stdfs::permissions(e.path(), stdfs::perms::all);
  stdfs::permissions(root, stdfs::perms::all);
}

// Throws unless every file of the tree under `a` is under `b` with the same content.
inline void check_tree(const std::filesystem::path& a, const std::filesystem::path& b, const std::vector<std::string>& files,
                       const std::string& who) {
  for (const auto& rel : files) {
    if (!std::filesystem::exists(b / rel) || !same_content(a / rel, b / rel)) throw std::runtime_error(who + " differs at " + rel);
  }
}

// A fresh empty folder open to everyone.
inline std::filesystem::path fresh_folder(const std::filesystem::path& path) {
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  std::filesystem::permissions(path, std::filesystem::perms::all);
  return path;
}

}  // namespace brinvale::bench
