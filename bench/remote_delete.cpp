// Deleting a wide remote tree through brinvale-bridge (`sftp_remove_remote_dir`: the SFTP walk,
// and with useFastRm the fast path, "rm -rf" on an exec channel of our connection) against
// OpenSSH's `ssh host rm -rf`, over SSH on loopback to a private sshd (so it must run as
// root), in alternated rounds. Each run of ours logs in afresh (ssh's time holds its process
// start and login); the time of ours once logged in is printed beside.
//
//   remote_delete [FILES] [--rounds 3] [--dir FOLDER] [--cipher NAME]
//
// FILES (default 10000) empty files spread over 100 folders are made afresh before each
// deletion, in --dir (default /dev/shm).
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>

#include "base/shell_quote.h"
#include "ssh_bench.h"

namespace {

using namespace brinvale::bench;

// `files` empty files below `root` in 100 folders, all the server user's.
void make_tree(const stdfs::path& root, int files) {
  const passwd* user = ::getpwnam(Sshd::kUser);
  if (user == nullptr) throw std::runtime_error("no user brinvale-test");
  stdfs::create_directories(root);
  ::lchown(root.c_str(), user->pw_uid, user->pw_gid);
  for (int i = 0; i < files; ++i) {
    const stdfs::path folder = root / fmt::format("d{}", i % 100);
    if (stdfs::create_directory(folder)) ::lchown(folder.c_str(), user->pw_uid, user->pw_gid);
    const int fd = ::open((folder / fmt::format("f{}", i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the tree");
    if (::fchown(fd, user->pw_uid, user->pw_gid) != 0) throw std::runtime_error("cannot hand the tree over");
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    SshSettings s;
    int files = 10000;
    Arguments args(argc, argv);
    while (args.next()) {
      if (s.take(args)) continue;
      if (args.current().rfind("--", 0) == 0) args.unknown();
      files = std::stoi(args.current());
    }
    SshBench bench("brinvale-delete-bench", s);
    // The server's user must be able to remove the tree from its parent.
    const stdfs::path parent = bench.scratch.path() / "work";
    make_tree(parent, 0);
    const stdfs::path tree = parent / "tree";
    const std::string quoted_tree = *brinvale::single_quoted(tree.string());

    struct Road {
      std::string name;
      bool fast = false;
      OursTimes times{};
    };
    std::vector<Road> ours = {{"ours, SFTP walk", false}, {"ours, fast path (rm -rf)", true}};
    Times openssh;
    alternate(
        s.rounds, ours.size() + 1,
        [&](std::size_t i, int) {
          make_tree(tree, files);
          if (i == ours.size()) {
            openssh.time([&] { bench.peers.ssh("rm -rf -- " + quoted_tree); });
          } else {
            Road& road = ours[i];
            road.times.run(bench.bridge, [&] { return bench.connect(); }, [&](const std::string& session) {
              road.times.work.time([&] {
                bench.bridge.ok("sftp_remove_remote_dir", {{"sessionId", session}, {"path", tree.string()}, {"useFastRm", road.fast}});
              });
            });
          }
          if (stdfs::exists(tree)) throw std::runtime_error("the tree is still there after " + (i < ours.size() ? ours[i].name : "ssh rm -rf"));
        },
        [&](int round) {
          fmt::print("round {}: walk {:.3f} s, fast path {:.3f} s (from login), ssh rm -rf {:.3f} s\n", round + 1,
                     ours[0].times.from_login().last(), ours[1].times.from_login().last(), openssh.last());
          flush();
        });

    print_heading(fmt::format("deleting {} files in 100 folders", files), s.rounds);
    for (const auto& road : ours) {
      fmt::print("  {:<28} from login {}   logged in {}\n", road.name, times_text(road.times.from_login()),
                 times_text(road.times.work));
    }
    fmt::print("  {:<28} {}\n", "ssh rm -rf", times_text(openssh));
    for (const auto& road : ours) {
      fmt::print("  ssh rm -rf time / {:<26} {} [logged in {}]\n", road.name, ratio_text(openssh, road.times.from_login()),
                 ratio_text(openssh, road.times.work));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "remote_delete: %s\n", e.what());
    return 1;
  }
}
