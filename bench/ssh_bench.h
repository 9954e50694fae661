#pragma once

// The set-up of the SSH benchmarks: their common settings, a scratch folder in memory, a
// private sshd with one cipher, the command-line clients against it and brinvale-bridge
// trusting its host key.
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "bench_support.h"
#include "quiet_bridge.h"
#include "report.h"
#include "ssh_clients.h"

namespace brinvale::bench {

struct SshSettings {
  int rounds = 3;
  std::string cipher = "aes128-gcm@openssh.com";
  stdfs::path base = memory_folder();
  // Where the clients connect; with a server namespace, the sshd runs in it and listens there.
  std::string host = "127.0.0.1";
  std::string server_netns;

  // Takes the current argument when it is one of these settings.
  bool take(Arguments& args) {
    if (args.is("--rounds")) rounds = args.number();
    else if (args.is("--cipher")) cipher = args.value();
    else if (args.is("--dir")) base = args.value();
    else if (args.is("--host")) host = args.value();
    else if (args.is("--server-netns")) server_netns = args.value();
    else return false;
    return true;
  }
};

// The bridge's home, trusting the server's host key.
inline stdfs::path trusting_home(const stdfs::path& home, const std::string& host, const Sshd& sshd) {
  trust_host(home, host, sshd.port(), sshd.host_key_fingerprint());
  return home;
}

struct SshBench {
  ScratchFolder scratch;
  Sshd sshd;
  SshClients peers;
  QuietBridge bridge;

  SshBench(const std::string& name, const SshSettings& s)
      : scratch(s.base, name),
        sshd(scratch.path() / "sshd", s.cipher, s.server_netns, s.server_netns.empty() ? "" : s.host),
        peers(sshd, s.host, s.cipher, scratch.path()),
        bridge(trusting_home(scratch.path() / "bridge-home", s.host, sshd)) {
    fmt::print("over SSH to sshd (internal-sftp) at {}, cipher {}; ours through brinvale-bridge, each run logging in "
               "afresh as each peer's process does; files in {}\nstart: {}\n",
               s.host, s.cipher, s.base.string(), load_text());
    flush();
  }

  // A session of ours, logged in with the key the peers use.
  std::string connect() { return bridge.connect_ssh(peers.host(), sshd.port(), sshd.key()); }
};

}  // namespace brinvale::bench
