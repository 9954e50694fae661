// Listing a large remote folder: `sftp_list_remote` through brinvale-bridge against OpenSSH's
// `sftp` client (`ls -1`), both over SSH on loopback to the same private sshd (started with
// scripts/peers/sshd.sh, so it must run as root), in alternated rounds. Each run of ours logs
// in afresh and lists the folder (the peer's time holds its process start and login), then
// lists it once more on that session (printed as "logged in"). Beside the times: the bridge's
// resident memory idle, at its peak during a listing and after the listings, against the
// answer's size.
//
//   sftp_listing [ENTRIES] [--rounds 3] [--links 1000] [--dir FOLDER] [--cipher NAME]
//
// ENTRIES is the number of entries in the folder (default 100000); --links makes that many of
// them symbolic links. The folder lives in --dir (default /dev/shm).
#include <cstdio>

#include "listing.h"
#include "memory.h"
#include "ssh_bench.h"

int main(int argc, char** argv) {
  using namespace brinvale::bench;
  try {
    SshSettings s;
    std::size_t entries = 100000;
    std::size_t links = 1000;
    Arguments args(argc, argv);
    while (args.next()) {
      if (s.take(args)) continue;
      if (args.is("--links")) links = static_cast<std::size_t>(args.number());
      else if (args.current().rfind("--", 0) == 0) args.unknown();
      else entries = std::stoul(args.current());
    }
    links = std::min(links, entries);
    SshBench bench("brinvale-listing-bench", s);
    const stdfs::path folder = bench.scratch.path() / "big";
    make_listing_folder(folder, entries - links, links);
    const pid_t bridge = bench.bridge.pid();

    // The bridge at rest once a session has come and gone: what "idle" is.
    {
      const std::string session = bench.connect();
      bench.bridge.ok("sftp_list_remote", {{"sessionId", session}, {"path", "/"}});
      bench.bridge.disconnect(session);
    }
    const std::uint64_t idle = resident_bytes(bridge);
    std::uint64_t peak = 0, after = 0, answer = 0;

    OursTimes ours;
    Times again, openssh;
    const std::string ls = "ls -1 \"" + folder.string() + "\"";
    alternate(
        s.rounds, 2,
        [&](std::size_t client, int) {
          if (client == 1) {
            std::string out;
            openssh.time([&] { out = bench.peers.sftp(ls); });
            const auto lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
            if (lines < entries) throw std::runtime_error(fmt::format("OpenSSH listed {} lines", lines));
            return;
          }
          ours.run(bench.bridge, [&] { return bench.connect(); }, [&](const std::string& session) {
            for (Times* times : {&ours.work, &again}) {
              reset_peak_resident(bridge);
              answer = list_folder(bench.bridge, session, folder, entries, *times);
              peak = std::max(peak, peak_resident_bytes(bridge));
            }
            // A small call after them, so that the last one's answer is gone in the bridge too.
            bench.bridge.ok("sftp_list_remote", {{"sessionId", session}, {"path", "/"}});
            after = resident_bytes(bridge);
          });
        },
        [&](int round) {
          fmt::print("round {}: ours {:.3f} s from login ({:.3f} s logged in); OpenSSH sftp ls -1 {:.3f} s; bridge after "
                     "the listings {}\n",
                     round + 1, ours.from_login().last(), again.last(), openssh.last(), mb_text(after));
          flush();
        });

    print_heading(fmt::format("listing a folder of {} entries ({} symbolic links)", entries, links), s.rounds);
    print_listing("OpenSSH sftp ls -1", ours, again, openssh);
    const double times_answer = static_cast<double>(peak) / static_cast<double>(answer);
    const double above_idle = (static_cast<double>(after) - static_cast<double>(idle)) / 1e6;
    fmt::print("  bridge memory: idle {}; answer {}; peak during a listing {} ({} above idle) = {:.1f}x the answer {};\n"
               "                 after the listings {} = {:.1f} MB above idle {}\n",
               mb_text(idle), mb_text(answer), mb_text(peak), mb_text(peak - std::min(peak, idle)), times_answer,
               goal_text(times_answer <= 5, "at most 5x"), mb_text(after), above_idle,
               goal_text(above_idle <= 30, "within 30 MB"));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "sftp_listing: %s\n", e.what());
    return 1;
  }
}
