// Deleting a wide remote tree: our SFTP walk and our fast path ("rm -rf" on an exec channel
// of our connection) against OpenSSH's `ssh host rm -rf` in the same run, over SSH on
// loopback to a private sshd (scripts/peers/sshd.sh, so it must run as root).
//
//   remote_delete [FILES] [--rounds N] [--dir FOLDER]
//
// FILES (default 10000) empty files spread over 100 folders are made afresh before each
// deletion. Prints the median seconds of each road and its ratio to OpenSSH's.
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_sshd.h"
#include "sftp/deletion.h"
#include "ssh/exec.h"
#include "ssh/session.h"
#include "state/shell_quote.h"

namespace {

using namespace brinvale::bench;

void make_tree(const fs::path& root, int files) {
  const passwd* user = ::getpwnam(Sshd::kUser);
  if (user == nullptr) throw std::runtime_error("no user brinvale-test");
  fs::create_directories(root);
  ::lchown(root.c_str(), user->pw_uid, user->pw_gid);
  for (int i = 0; i < files; ++i) {
    const fs::path folder = root / fmt::format("d{}", i % 100);
    if (fs::create_directory(folder)) ::lchown(folder.c_str(), user->pw_uid, user->pw_gid);
    const fs::path file = folder / fmt::format("f{}", i);
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + file.string());
    ::fchown(fd, user->pw_uid, user->pw_gid);
    ::close(fd);
  }
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int openssh_rm(const Sshd& sshd, const fs::path& path) {
  return run_script({"/usr/bin/ssh", "-q", "-p", std::to_string(sshd.port()), "-i", sshd.key().string(), "-o",
                     "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                     std::string(Sshd::kUser) + "@127.0.0.1", "rm -rf -- " + *brinvale::state::single_quoted(path.string())});
}

}  // namespace

int main(int argc, char** argv) {
  try {
    int files = 10000;
    int rounds = 3;
    fs::path base = fs::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--rounds" && i + 1 < argc) {
        rounds = std::stoi(argv[++i]);
      } else if (arg == "--dir" && i + 1 < argc) {
        base = argv[++i];
      } else {
        files = std::stoi(arg);
      }
    }
    const fs::path dir = base / fmt::format("brinvale-delete-bench-{}", ::getpid());
    fs::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    Sshd sshd(dir / "sshd", pick_port(), "aes128-gcm@openssh.com");
    auto connection = connect_ours(sshd);
    auto sftp = brinvale::ssh::ActiveSession::open_sftp_subsystem(connection);
    // The server's user must be able to remove the tree from its parent.
    const fs::path parent = dir / "work";
    make_tree(parent, 0);
    const fs::path tree = parent / "tree";
    std::vector<double> walk, fast, openssh;
    for (int round = 0; round < rounds; ++round) {
      make_tree(tree, files);
      walk.push_back(seconds_of([&] { brinvale::sftp::remove_remote_dir_recursive_with_cancel(*sftp, tree.string(), {}); }));
      make_tree(tree, files);
      fast.push_back(seconds_of([&] {
        auto result = brinvale::ssh::run_command(*connection, "rm -rf -- " + *brinvale::state::single_quoted(tree.string()),
                                                 std::chrono::seconds(20));
        if (!result.outcome.succeeded() || sftp->stat(tree.string())) throw std::runtime_error("rm -rf failed");
      }));
      make_tree(tree, files);
      openssh.push_back(seconds_of([&] {
        if (openssh_rm(sshd, tree) != 0) throw std::runtime_error("ssh rm -rf failed");
      }));
      fmt::print("round {}: walk {:.3f} s, fast path {:.3f} s, ssh rm -rf {:.3f} s\n", round + 1, walk.back(),
                 fast.back(), openssh.back());
    }
    fmt::print("{} files, {} rounds, over SSH on loopback\n", files, rounds);
    fmt::print("road                 median s   ratio to ssh rm -rf\n");
    fmt::print("SFTP walk            {:8.3f}   {:.2f}\n", median(walk), median(walk) / median(openssh));
    fmt::print("fast path (rm -rf)   {:8.3f}   {:.2f}\n", median(fast), median(fast) / median(openssh));
    fmt::print("ssh rm -rf           {:8.3f}   1.00\n", median(openssh));
    sftp.reset();
    connection->close();
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "remote_delete: %s\n", e.what());
    return 1;
  }
}
