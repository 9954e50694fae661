// Deleting a wide remote tree: our SFTP walk and our fast path ("rm -rf" on an exec channel
// of our connection) against OpenSSH's `ssh host rm -rf` in the same run, in turn, over SSH
// on loopback to the test suite's private sshd (so it must run as root).
//
//   remote_delete [FILES] [--rounds N]
//
// FILES (default 10000) empty files spread over 100 folders are made afresh before each
// deletion. Prints each road's median seconds and its ratio to OpenSSH's.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "fs/sftp_fs.h"
#include "tree/deletion.h"
#include "ssh/exec.h"
#include "ssh/sftp_peer_session.h"
#include "base/shell_quote.h"
#include "support/run_process.h"
#include "support/ssh_peers.h"

namespace {

using brinvale::bench::median;
using brinvale::bench::seconds_of;

namespace fs = std::filesystem;
using brinvale::testing::SshdPeer;

// `files` empty files below `root` in 100 folders, all the server user's.
void make_tree(const fs::path& root, int files) {
  const passwd* user = ::getpwnam(SshdPeer::kUser);
  if (user == nullptr) throw std::runtime_error("no user brinvale-test");
  fs::create_directories(root);
  ::lchown(root.c_str(), user->pw_uid, user->pw_gid);
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("d{}", i % 100);
    if (fs::create_directory(folder)) ::lchown(folder.c_str(), user->pw_uid, user->pw_gid);
    const int fd = ::open((folder / fmt::format("f{}", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the tree");
    if (::fchown(fd, user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("cannot hand the tree over");
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int files = 10000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--rounds" && i + 1 < argc) {
        rounds = std::stoi(argv[++i]);
      } else {
        files = std::stoi(arg);
      }
    }
    if (!brinvale::testing::ssh_peers_available()) throw std::runtime_error("needs root and OpenSSH");
    SshdPeer peer({"LogLevel INFO"});
    brinvale::testing::TempDir scratch("brinvale-delete-bench");
    ::chmod(scratch.path().c_str(), 0755);
    // The server's user must be able to remove the tree from its parent.
    const fs::path parent = scratch.path() / "work";
    make_tree(parent, 0);
    const fs::path tree = parent / "tree";
    const std::string quoted_tree = *brinvale::state::single_quoted(tree.string());

    auto session = brinvale::testing::sftp_peer_session(peer, "delete-bench");
    if (!session) throw std::runtime_error("our SSH login failed");
    auto sftp = session->get_sftp();
    auto fs_owner = std::make_shared<brinvale::sftp::SftpRemoteFs>(sftp);
    brinvale::sftp::RemoteFs& fs = *fs_owner;

    using Road = std::function<void()>;
    const std::vector<std::pair<const char*, Road>> roads = {
        {"SFTP walk", [&] { brinvale::sftp::remove_remote_dir_recursive_with_cancel(fs, tree.string(), {}); }},
        {"fast path (rm -rf)",
         [&] {
           auto result = brinvale::ssh::run_command(*session->connection, "rm -rf -- " + quoted_tree, std::chrono::seconds(20));
           if (!result.outcome.succeeded() || sftp->stat(tree.string())) throw std::runtime_error("rm -rf failed");
         }},
        {"ssh rm -rf",
         [&] {
           auto result = brinvale::testing::run_process(
               {"/usr/bin/ssh", "-q", "-p", std::to_string(peer.port()), "-i", peer.key("id_ed25519").string(), "-o",
                "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                std::string(SshdPeer::kUser) + "@127.0.0.1", "rm -rf -- " + quoted_tree});
           if (result.exit_code != 0) throw std::runtime_error("ssh rm -rf failed");
         }},
    };
    std::vector<std::vector<double>> times(roads.size());
    for (int r = 0; r < rounds; ++r) {
      // Each round starts with another road, so that none always runs on a fresh server.
      for (std::size_t k = 0; k < roads.size(); ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(r)) % roads.size();
        make_tree(tree, files);
        times[i].push_back(seconds_of(roads[i].second));
      }
      fmt::print("round {}: walk {:.3f} s, fast path {:.3f} s, ssh rm -rf {:.3f} s\n", r + 1, times[0].back(),
                 times[1].back(), times[2].back());
    }
    const double openssh = median(times[2]);
    fmt::print("\n{} files, median over {} rounds   seconds   ratio to ssh rm -rf\n", files, rounds);
    for (std::size_t i = 0; i < roads.size(); ++i) {
      fmt::print("{:<32} {:8.3f}   {:.2f}\n", roads[i].first, median(times[i]), median(times[i]) / openssh);
    }
    fs_owner.reset();
    sftp.reset();
    session->close();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "remote_delete: %s\n", e.what());
    return 1;
  }
}
