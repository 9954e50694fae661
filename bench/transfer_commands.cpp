// The transfer commands as the front end drives them, through brinvale-bridge over SSH on
// loopback to a private sshd with one cipher (scripts/peers/sshd.sh, so it must run as
// root), against the usual command-line clients in the same run, in alternated rounds:
//
//  1. one big file with sftp_download and sftp_upload against OpenSSH's `sftp` (get/put), with
//     its defaults and with `-B 262144 -R 64`, and against `rclone copyto` (sftp_big_file.h);
//  2. many small files in many folders on the queue's road (the crawl, the folders in one
//     batch, then N transfers at once kept in flight like the front end's batch pump, N = 3
//     and 10), against `lftp mirror --parallel=8` and `rclone copy --transfers 8` over SFTP,
//     both ways.
//
//   transfer_commands [--size 1G] [--rounds 3] [--small-rounds 3] [--files 10000] [--folders 100]
//                     [--file-size 4K] [--cipher NAME] [--dir FOLDER] [--big-only|--small-only]
//                     [--server-netns NS --host ADDRESS] [--window BYTES]
//
// The files live in --dir (default /dev/shm, so the disk is not what is measured). Each run
// of ours logs in afresh, as each peer's process does; the times of ours once logged in and
// of its files alone are printed beside. With --server-netns the sshd runs in that network
// namespace and listens on ADDRESS, which every client connects to (scripts/bench latency
// runs the benchmark that way, across a delayed link); see sftp_big_file.h for what is
// measured of the link then. Prints the times and the ratios peer time / ours.
#include <cstdio>

#include <fmt/format.h>

#include "sftp_big_file.h"

namespace {

using namespace brinvale::bench;

struct SmallSettings {
  int rounds = 3;
  int files = 10000;
  int folders = 100;
  std::uint64_t file_size = 4096;

  bool take(Arguments& args) {
    if (args.is("--small-rounds")) rounds = args.number();
    else if (args.is("--files")) files = args.number();
    else if (args.is("--folders")) folders = args.number();
    else if (args.is("--file-size")) file_size = args.size();
    else return false;
    return true;
  }
};

void small_files(SshBench& bench, const SshSettings& ssh, const SmallSettings& s) {
  const auto files = tree_files(s.files, s.folders);
  const stdfs::path dir = bench.scratch.path();
  const stdfs::path remote_src = dir / "remote-src";
  const stdfs::path local_src = dir / "local-src";
  make_tree(remote_src, files, s.file_size);
  make_tree(local_src, files, s.file_size);
  const stdfs::path out = fresh_folder(dir / "out");
  const SshClients& peers = bench.peers;
  const std::string remote = peers.remote();

  const std::vector<std::size_t> lanes = {3, 10};
  std::vector<OursTimes> ours_down(lanes.size()), ours_up(lanes.size());
  std::vector<PeerClient> others;
  others.push_back({"lftp mirror --parallel=8",
                    [&](const stdfs::path& d) { peers.lftp("mirror --parallel=8 " + remote_src.string() + " " + d.string()); },
                    [&](const stdfs::path& u) { peers.lftp("mirror -R --parallel=8 " + local_src.string() + " " + u.string()); }});
  others.push_back({"rclone copy --transfers 8",
                    [&](const stdfs::path& d) { peers.rclone({"copy", "--transfers", "8", remote + remote_src.string(), d.string()}); },
                    [&](const stdfs::path& u) { peers.rclone({"copy", "--transfers", "8", local_src.string(), remote + u.string()}); }});

  alternate(
      s.rounds, lanes.size() + others.size(),
      [&](std::size_t i, int) {
        const stdfs::path d = fresh_folder(out / fmt::format("down-{}", i));
        const stdfs::path u = fresh_folder(out / fmt::format("up-{}", i));
        if (i < lanes.size()) {
          for (const bool download : {true, false}) {
            OursTimes& times = download ? ours_down[i] : ours_up[i];
            times.run(bench.bridge, [&] { return bench.connect(); }, [&](const std::string& session) {
              transfer_tree(bench.bridge, session, download, download ? remote_src : local_src, download ? d : u, lanes[i], times);
            });
          }
          check_tree(remote_src, d / remote_src.filename(), files, "our download tree");
          check_tree(local_src, u / local_src.filename(), files, "our upload tree");
        } else {
          PeerClient& p = others[i - lanes.size()];
          p.down_times.time([&] { p.down(d); });
          check_tree(remote_src, d, files, p.name + "'s download tree");
          p.up_times.time([&] { p.up(u); });
          check_tree(local_src, u, files, p.name + "'s upload tree");
        }
        stdfs::remove_all(d);
        stdfs::remove_all(u);
      },
      [&](int round) {
        fmt::print("small files round {}:", round + 1);
        for (std::size_t o = 0; o < lanes.size(); ++o) {
          fmt::print("  ours {} at once down {:.2f} up {:.2f};", lanes[o], ours_down[o].from_login().last(),
                     ours_up[o].from_login().last());
        }
        for (const auto& p : others) fmt::print("  {} down {:.2f} up {:.2f};", p.name, p.down_times.last(), p.up_times.last());
        fmt::print(" s\n");
        flush();
      });

  print_heading(fmt::format("small files: {} files of {} B in {} folders", s.files, s.file_size, s.folders), s.rounds);
  auto row = [&](const std::string& name, const Times& down, const Times& up) {
    fmt::print("  {:<34} download {} {:6.0f} files/s   upload {} {:6.0f} files/s\n", name, times_text(down),
               s.files / down.median(), times_text(up), s.files / up.median());
  };
  for (std::size_t o = 0; o < lanes.size(); ++o) {
    row(fmt::format("ours {} at once, from login", lanes[o]), ours_down[o].from_login(), ours_up[o].from_login());
    row(fmt::format("ours {} at once, logged in", lanes[o]), ours_down[o].logged_in(), ours_up[o].logged_in());
    row(fmt::format("ours {} at once, files alone", lanes[o]), ours_down[o].work, ours_up[o].work);
  }
  for (const auto& p : others) row(p.name, p.down_times, p.up_times);
  for (std::size_t o = 0; o < lanes.size(); ++o) {
    for (const auto& p : others) {
      fmt::print("  {:<26} time / ours {:>2} at once   download {} [files alone {}]   upload {} [files alone {}]\n", p.name,
                 lanes[o], ratio_text(p.down_times, ours_down[o].from_login()), ratio_text(p.down_times, ours_down[o].work),
                 ratio_text(p.up_times, ours_up[o].from_login()), ratio_text(p.up_times, ours_up[o].work));
    }
  }
  if (!ssh.server_netns.empty()) {
    // The goals of the small-file download across a link of a 20 ms round trip.
    fmt::print("  goals at a 20 ms round trip, download vs {}: 3 at once {}, 10 at once {}\n", others[0].name,
               judged(others[0].down_times, ours_down[0].from_login(), 0.6),
               judged(others[0].down_times, ours_down[1].from_login(), 1.5));
  }
  fmt::print("\n");
  flush();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    SshSettings s;
    BigFileSettings big;
    SmallSettings small;
    bool run_big = true, run_small = true;
    Arguments args(argc, argv);
    while (args.next()) {
      if (s.take(args) || big.take(args) || small.take(args)) continue;
      if (args.is("--big-only")) run_small = false;
      else if (args.is("--small-only")) run_big = false;
      else args.unknown();
    }
    SshBench bench("brinvale-transfer-bench", s);
    if (run_big) big_file(bench, s, big);
    if (run_small) small_files(bench, s, small);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "transfer_commands: %s\n", e.what());
    return 1;
  }
}
