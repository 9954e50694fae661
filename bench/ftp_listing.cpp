// Listing a large remote folder over FTP and explicit FTPS: `sftp_list_remote` through
// brinvale-bridge against lftp's `cls -1`, both on loopback to the same private vsftpd
// (scripts/peers/vsftpd.sh, so it must run as root; FTPS with TLS session reuse required),
// alternating, in one run.
//
//   ftp_listing [ENTRIES] [--rounds N]
//
// ENTRIES is the number of files in the folder (default 20000). Prints each client's median
// wall time per protocol, lftp's time for a login that lists nothing, and the ratio ours/lftp.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/timing.h"
#include "support/ftp_peers.h"
#include "support/run_process.h"
#include "support/ssh_bridge.h"

namespace {

namespace fs = std::filesystem;
using brinvale::bench::median;
using brinvale::bench::run_in_turn;
using brinvale::bench::seconds_of;
using brinvale::testing::SshdPeer;
using brinvale::testing::VsftpdPeer;

// Runs lftp with one command; answers the number of lines it printed.
std::size_t lftp(const VsftpdPeer& peer, bool secure, const std::string& command) {
  const std::string settings = secure ? "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
                                      : "set ftp:ssl-allow no; ";
  auto result = brinvale::testing::run_process(
      {"/usr/bin/lftp", "-u", std::string(SshdPeer::kUser) + "," + SshdPeer::kPassword, "-p", std::to_string(peer.port()),
       "-e", settings + command + "; bye", "127.0.0.1"});
  if (result.exit_code != 0) throw std::runtime_error("lftp failed: " + command + ": " + result.err);
  return static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::size_t entries = 20000;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--rounds" && i + 1 < argc) {
        rounds = std::stoi(argv[++i]);
      } else {
        entries = std::stoul(arg);
      }
    }
    if (auto why = brinvale::testing::ftp_peers_unavailable(); !why.empty()) throw std::runtime_error(why);
    if (::access("/usr/bin/lftp", X_OK) != 0) throw std::runtime_error("needs lftp");

    brinvale::testing::TempDir scratch("brinvale-ftp-listing-bench");
    ::chmod(scratch.path().c_str(), 0755);
    const fs::path folder = scratch.path() / "big";
    fs::create_directory(folder);
    for (std::size_t i = 0; i < entries; ++i) {
      const int fd = ::open((folder / fmt::format("file-{:06}.txt", i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) throw std::runtime_error("cannot create the fixture");
      ::close(fd);
    }

    VsftpdPeer peer({"log_ftp_protocol=NO"});
    brinvale::testing::TempDir home("brinvale-ftp-listing-home");
    brinvale::testing::BridgeProcess bridge(home.path());
    int id = 0;
    fmt::print("folder of {} entries, {} rounds, on loopback to vsftpd\n", entries, rounds);
    fmt::print("\nmedian over {} rounds (s)   ours     lftp   lftp login   ours/lftp\n", rounds);
    for (const bool secure : {false, true}) {
      auto connected = brinvale::testing::call_collecting(bridge, ++id, "ftp_connect",
                                                          {{"host", "127.0.0.1"},
                                                           {"port", peer.port()},
                                                           {"username", SshdPeer::kUser},
                                                           {"password", SshdPeer::kPassword},
                                                           {"secure", secure},
                                                           {"allowInvalidCerts", secure}});
      if (!connected.answer.contains("ok")) throw std::runtime_error("our login failed: " + connected.answer.dump());
      const std::string session = connected.answer["ok"];
      std::vector<double> ours, theirs, login;
      for (int r = 0; r < rounds; ++r) {
        auto run_ours = [&] {
          std::size_t listed = 0;
          ours.push_back(seconds_of([&] {
            // Another folder first, so that every round changes folder as a browser does.
            brinvale::testing::call_collecting(bridge, ++id, "sftp_list_remote",
                                               {{"sessionId", session}, {"path", scratch.path().string()}});
            auto answer = brinvale::testing::call_collecting(bridge, ++id, "sftp_list_remote",
                                                             {{"sessionId", session}, {"path", folder.string()}});
            if (!answer.answer.contains("ok")) throw std::runtime_error("our listing failed: " + answer.answer.dump());
            listed = answer.answer["ok"][1].size();
          }));
          if (listed != entries) throw std::runtime_error(fmt::format("ours listed {} entries", listed));
        };
        auto run_lftp = [&] {
          std::size_t listed = 0;
          theirs.push_back(seconds_of([&] { listed = lftp(peer, secure, "cls -1 " + folder.string() + "/"); }));
          if (listed < entries) throw std::runtime_error(fmt::format("lftp listed {} lines", listed));
          login.push_back(seconds_of([&] { lftp(peer, secure, "pwd"); }));
        };
        run_in_turn(r, run_ours, run_lftp);
      }
      const double o = median(ours);
      const double l = median(theirs);
      const double in = median(login);
      fmt::print("{:<24} {:7.3f}  {:7.3f}  {:7.3f}      {:.2f} (less lftp's login {:.2f})\n",
                 secure ? "FTPS listing" : "FTP listing", o, l, in, o / l, l > in ? o / (l - in) : 0.0);
    }
    bridge.close_and_wait();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ftp_listing: %s\n", e.what());
    return 1;
  }
}
