#pragma once

// The command-line clients the SSH benchmarks compare with, each run as a user runs it (its
// own process, its own login) against the benchmark's sshd: OpenSSH's sftp and ssh, lftp over
// SFTP and rclone's SFTP remote.
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"

namespace brinvale::bench {

class SshClients {
 public:
  // `scratch` holds their batch and configuration files.
  SshClients(const Sshd& sshd, std::string host, std::string cipher, stdfs::path scratch)
      : sshd_(sshd), host_(std::move(host)), cipher_(std::move(cipher)), scratch_(std::move(scratch)) {}

  // OpenSSH's sftp running one batch command, with `extra` options; answers its output.
  std::string sftp(const std::string& command, const std::vector<std::string>& extra = {}) const {
    const stdfs::path batch = scratch_ / "sftp-batch";
    std::ofstream(batch) << command << "\n";
    std::vector<std::string> argv = {"/usr/bin/sftp", "-q", "-P", std::to_string(sshd_.port())};
    for (auto& o : options()) argv.push_back(o);
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-b", batch.string(), destination()});
    return run_or_throw(argv);
  }

  // `ssh user@host COMMAND`.
  void ssh(const std::string& command) const {
    std::vector<std::string> argv = {"/usr/bin/ssh", "-q", "-p", std::to_string(sshd_.port())};
    for (auto& o : options()) argv.push_back(o);
    argv.insert(argv.end(), {destination(), command});
    run_or_throw(argv);
  }

  // lftp over SFTP (ssh as its connect program) running `command` after its login.
  void lftp(const std::string& command) const {
    std::string connect = "ssh -a -x";
    for (auto& o : options()) connect += " " + o;
    run_or_throw({"/usr/bin/lftp", "-c",
                  "set sftp:connect-program '" + connect + "'; set net:max-retries 1; open -u " + std::string(Sshd::kUser) +
                      ", -p " + std::to_string(sshd_.port()) + " sftp://" + host_ + "; " + command});
  }

  // rclone's on-the-fly SFTP remote for the server: the prefix of a remote path.
  std::string remote() const {
    return fmt::format(":sftp,host={},port={},user={},key_file={}:", host_, sshd_.port(), Sshd::kUser, sshd_.key().string());
  }
  void rclone(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/usr/bin/rclone", "-q", "--sftp-disable-hashcheck", "--config",
                                     (scratch_ / "rclone.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    run_or_throw(argv);
  }

  const std::string& host() const { return host_; }

 private:
  std::vector<std::string> options() const {
    return {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
            "-o", "Ciphers=" + cipher_, "-o", "LogLevel=ERROR", "-i", sshd_.key().string()};
  }
  std::string destination() const { return std::string(Sshd::kUser) + "@" + host_; }

  const Sshd& sshd_;
  std::string host_;
  std::string cipher_;
  stdfs::path scratch_;
};

}  // namespace brinvale::bench
