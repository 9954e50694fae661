// Listing a large remote folder: `sftp_list_remote` through brinvale-bridge against OpenSSH's
// `sftp` client (`ls -1`), both over SSH on loopback to the same private sshd (started with
// scripts/peers/sshd.sh, so it must run as root), alternating, in one run.
//
//   sftp_listing [ENTRIES] [--rounds N] [--links N]
//
// ENTRIES is the number of files in the folder (default 100000); --links makes that many of
// them symbolic links (default 1000). Prints each client's median wall time, OpenSSH's time
// for a login that lists nothing, and the ratio ours/OpenSSH.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "support/run_process.h"
#include "support/ssh_bridge.h"

namespace {

namespace fs = std::filesystem;
using brinvale::bench::median;
using brinvale::bench::run_in_turn;
using brinvale::bench::seconds_of;
using brinvale::testing::SshdPeer;

// Runs OpenSSH's sftp with one batch command; answers the number of lines it printed.
std::size_t openssh_batch(const SshdPeer& peer, const fs::path& scratch, const std::string& command) {
  const fs::path batch = scratch / "batch";
  std::ofstream(batch) << command << "\n";
  auto result = brinvale::testing::run_process(
      {"/usr/bin/sftp", "-q", "-P", std::to_string(peer.port()), "-i", peer.key("id_ed25519").string(), "-o",
       "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
       "-b", batch.string(), std::string(SshdPeer::kUser) + "@127.0.0.1"});
  if (result.exit_code != 0) throw std::runtime_error("sftp failed: " + command);
  return static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::size_t entries = 100000;
    std::size_t links = 1000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--rounds" && i + 1 < argc) {
        rounds = std::stoi(argv[++i]);
      } else if (arg == "--links" && i + 1 < argc) {
        links = std::stoul(argv[++i]);
      } else {
        entries = std::stoul(arg);
      }
    }
    links = std::min(links, entries);
    if (!brinvale::testing::ssh_peers_available()) throw std::runtime_error("needs root and OpenSSH");

    brinvale::testing::TempDir scratch("brinvale-listing-bench");
    ::chmod(scratch.path().c_str(), 0755);
    const fs::path folder = scratch.path() / "big";
    fs::create_directory(folder);
    for (std::size_t i = 0; i < entries - links; ++i) {
      const int fd = ::open((folder / fmt::format("file-{:06}.txt", i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) throw std::runtime_error("cannot create the fixture");
      ::close(fd);
    }
    for (std::size_t i = 0; i < links; ++i) fs::create_symlink("file-000000.txt", folder / fmt::format("link-{:06}", i));

    SshdPeer peer({"LogLevel INFO"});
    brinvale::testing::TempDir home("brinvale-listing-home");
    brinvale::testing::trust_in_store(home.path(), peer, peer.host_key_fingerprint());
    brinvale::testing::BridgeProcess bridge(home.path());
    int id = 0;
    auto connected = brinvale::testing::call_collecting(bridge, ++id, "ssh_connect",
                                                        brinvale::testing::connect_args(peer, brinvale::testing::password_auth()));
    if (!connected.answer.contains("ok")) throw std::runtime_error("our SSH login failed: " + connected.answer.dump());
    const std::string session = connected.answer["ok"];
    // The first call opens the session's SFTP channel; it is not measured.
    brinvale::testing::call_collecting(bridge, ++id, "sftp_list_remote", {{"sessionId", session}, {"path", "/"}});

    fmt::print("folder of {} entries ({} symbolic links), {} rounds, over SSH on loopback to sshd (internal-sftp)\n",
               entries, links, rounds);
    std::vector<double> ours, openssh, openssh_login;
    for (int r = 0; r < rounds; ++r) {
      auto run_ours = [&] {
        std::size_t listed = 0;
        ours.push_back(seconds_of([&] {
          auto answer = brinvale::testing::call_collecting(bridge, ++id, "sftp_list_remote",
                                                           {{"sessionId", session}, {"path", folder.string()}});
          if (!answer.answer.contains("ok")) throw std::runtime_error("our listing failed: " + answer.answer.dump());
          listed = answer.answer["ok"][1].size();
        }));
        if (listed != entries) throw std::runtime_error(fmt::format("ours listed {} entries", listed));
      };
      auto run_openssh = [&] {
        std::size_t listed = 0;
        openssh.push_back(seconds_of([&] { listed = openssh_batch(peer, scratch.path(), "ls -1 \"" + folder.string() + "\""); }));
        if (listed < entries) throw std::runtime_error(fmt::format("OpenSSH listed {} lines", listed));
        openssh_login.push_back(seconds_of([&] { openssh_batch(peer, scratch.path(), "pwd"); }));
      };
      run_in_turn(r, run_ours, run_openssh);
      fmt::print("round {}: ours {:.3f} s; OpenSSH ls -1 {:.3f} s (its login alone {:.3f} s)\n", r + 1, ours.back(),
                 openssh.back(), openssh_login.back());
    }
    const double o = median(ours);
    const double s = median(openssh);
    const double login = median(openssh_login);
    fmt::print("\nmedian over {} rounds (s)     ours    OpenSSH   ours/OpenSSH\n", rounds);
    fmt::print("listing                     {:7.3f}  {:7.3f}     {:.2f}\n", o, s, o / s);
    fmt::print("listing less OpenSSH login  {:7.3f}  {:7.3f}     {:.2f}\n", o, s - login,
               s > login ? o / (s - login) : 0.0);
    bridge.close_and_wait();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sftp_listing: %s\n", e.what());
    return 1;
  }
}
