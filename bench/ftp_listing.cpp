// Listing a large remote folder over FTP and explicit FTPS: `sftp_list_remote` through
// brinvale-bridge against lftp's `cls -1`, both on loopback to the same private vsftpd
// (scripts/peers/vsftpd.sh, so it must run as root; FTPS with TLS session reuse required),
// in alternated rounds. Each run of ours logs in afresh and lists the folder (lftp's time holds
// its process start and login), then lists another folder and, timed, the big one again on
// that session (printed as "logged in").
//
//   ftp_listing [ENTRIES] [--rounds 3] [--dir FOLDER]
//
// ENTRIES is the number of files in the folder (default 20000), which lives in --dir
// (default /dev/shm).
#include <unistd.h>

#include <cstdio>

#include "ftp_clients.h"
#include "listing.h"

namespace {

using namespace brinvale::bench;
using brinvale::testing::VsftpdPeer;

// The lines lftp printed for a command.
std::size_t lftp_lines(const VsftpdPeer& peer, bool secure, const std::string& command) {
  const std::string out = lftp(peer, secure, command);
  return static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::size_t entries = 20000;
    int rounds = 3;
    stdfs::path base = memory_folder();
    Arguments args(argc, argv);
    while (args.next()) {
      if (args.is("--rounds")) rounds = args.number();
      else if (args.is("--dir")) base = args.value();
      else if (args.current().rfind("--", 0) == 0) args.unknown();
      else entries = std::stoul(args.current());
    }
    if (auto why = ftp_bench_unavailable(); !why.empty()) throw std::runtime_error(why);

    ScratchFolder scratch(base, "brinvale-ftp-listing-bench");
    const stdfs::path folder = scratch.path() / "big";
    make_listing_folder(folder, entries, 0);
    VsftpdPeer peer({"log_ftp_protocol=NO"});
    QuietBridge bridge(scratch.path() / "bridge-home");
    fmt::print("vsftpd on loopback; ours through brinvale-bridge, each run logging in afresh as each lftp process does; "
               "folder in {}\nstart: {}\n", base.string(), load_text());
    for (const bool secure : {false, true}) {
      OursTimes ours;
      Times again, theirs;
      alternate(rounds, 2, [&](std::size_t client, int) {
        if (client == 1) {
          std::size_t listed = 0;
          theirs.time([&] { listed = lftp_lines(peer, secure, "cls -1 " + folder.string() + "/"); });
          if (listed < entries) throw std::runtime_error(fmt::format("lftp listed {} lines", listed));
          return;
        }
        ours.run(bridge, [&] { return bridge.connect_ftp(peer.port(), secure); }, [&](const std::string& session) {
          list_folder(bridge, session, folder, entries, ours.work);
          // Another folder first, so that the session changes folder as a browser does.
          bridge.ok("sftp_list_remote", {{"sessionId", session}, {"path", scratch.path().string()}});
          list_folder(bridge, session, folder, entries, again);
        });
      });
      print_heading(fmt::format("{} listing of {} entries", secure ? "FTPS" : "FTP", entries), rounds);
      print_listing("lftp cls -1", ours, again, theirs);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "ftp_listing: %s\n", e.what());
    return 1;
  }
}
