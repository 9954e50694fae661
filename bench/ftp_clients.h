#pragma once

// The command-line clients the FTP benchmarks compare with, each run as a user runs it (its
// own process, its own login) against the benchmark's vsftpd: lftp and curl, over plain FTP
// or explicit FTPS.
#include <unistd.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "support/ftp_peers.h"

namespace brinvale::bench {

// One lftp run with the protocol's settings; answers its output.
inline std::string lftp(const brinvale::testing::VsftpdPeer& peer, bool secure, const std::string& command) {
  using brinvale::testing::SshdPeer;
  const std::string settings = secure ? "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
                                      : "set ftp:ssl-allow no; ";
  return run_or_throw({"/usr/bin/lftp", "-u", std::string(SshdPeer::kUser) + "," + SshdPeer::kPassword, "-p",
                       std::to_string(peer.port()), "-e",
                       settings + "set net:max-retries 1; set xfer:clobber on; " + command + "; bye", "127.0.0.1"});
}

// curl on the server: the absolute path as its URL ("%2F" keeps the leading slash).
inline void curl(const brinvale::testing::VsftpdPeer& peer, bool secure, const std::vector<std::string>& args,
                 const stdfs::path& remote) {
  using brinvale::testing::SshdPeer;
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--fail", "-u",
                                   std::string(SshdPeer::kUser) + ":" + SshdPeer::kPassword};
  if (secure) argv.insert(argv.end(), {"--ssl-reqd", "-k"});
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(fmt::format("ftp://127.0.0.1:{}/%2F{}", peer.port(), remote.string().substr(1)));
  run_or_throw(argv);
}

// Empty when the FTP benchmarks can run here, else why not.
inline std::string ftp_bench_unavailable() {
  if (auto why = brinvale::testing::ftp_peers_unavailable(); !why.empty()) return why;
  for (const char* tool : {"/usr/bin/lftp", "/usr/bin/curl"}) {
    if (::access(tool, X_OK) != 0) return std::string("needs ") + tool;
  }
  return {};
}

}  // namespace brinvale::bench
