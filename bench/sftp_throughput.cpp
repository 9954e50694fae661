// Throughput of our SFTP client against OpenSSH's `sftp` client in the same run, alternating.
// By default both talk to OpenSSH's sftp-server run directly as a child (no SSH in between);
// with --ssh both go over SSH on loopback to a private sshd the benchmark starts
// (scripts/peers/sshd.sh, so it must run as root), with one cipher forced on the server:
// ours over an "sftp" subsystem channel of our SSH connection, OpenSSH's over ssh.
//
//   sftp_throughput [SIZE] [--rounds N] [--dir FOLDER] [--chunk BYTES] [--in-flight N]
//                   [--ssh] [--cipher NAME]
//
// SIZE is bytes with an optional K, M or G suffix (default 1G). --chunk and --in-flight
// override our client's transfer settings (default: the server's limits, 64 in flight).
// --cipher names the SSH cipher (default aes128-gcm@openssh.com). Prints the median
// throughput of each client for download and upload and the ratio ours/OpenSSH.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_support.h"
#include "sftp/child_process_transport.h"
#include "sftp/session.h"
#include "sftp/transfer.h"
#include "ssh/connection.h"
#include "ssh/session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brinvale::sftp::client;
using namespace brinvale::bench;

constexpr const char* kServer = ChildProcessTransport::kOpenSshServer;
constexpr const char* kSftp = "/usr/bin/sftp";

// --- Our client over the sftp-server child ------------------------------------------------

struct Ours {
  std::shared_ptr<SftpSession> session;
  TransferOptions options;

  Ours() {
    auto started = SftpSession::start(std::make_unique<ChildProcessTransport>());
    if (!started) throw std::runtime_error("our session did not start: " + started.error().describe());
    session = std::move(started).value();
  }
  explicit Ours(std::shared_ptr<SftpSession> over_ssh) : session(std::move(over_ssh)) {}

  void download(const fs::path& remote, const fs::path& local) {
    int fd = ::open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto got = brinvale::sftp::client::download(*session, remote.string(), fd, options);
    ::close(fd);
    if (!got) throw std::runtime_error("our download failed: " + got.error().describe());
  }

  void upload(const fs::path& local, const fs::path& remote) {
    int fd = ::open(local.c_str(), O_RDONLY);
    auto put = brinvale::sftp::client::upload(*session, fd, remote.string(), options);
    ::close(fd);
    if (!put) throw std::runtime_error("our upload failed: " + put.error().describe());
  }
};

// --- OpenSSH's sftp client with its defaults (-B 32768 -R 64), server run directly ---------

// How OpenSSH's sftp reaches the server: the options before "-b".
std::vector<std::string> g_sftp_args = {kSftp, "-q", "-D", kServer};
// The user@host it logs in to, last on the command line; none for the server run directly.
std::string g_sftp_destination;

void openssh_batch(const fs::path& dir, const std::string& command) {
  fs::path batch = dir / "batch";
  std::ofstream(batch) << command << "\n";
  std::vector<std::string> argv = g_sftp_args;
  argv.insert(argv.end(), {"-b", batch.string()});
  if (!g_sftp_destination.empty()) argv.push_back(g_sftp_destination);
  if (run_script(argv) != 0) throw std::runtime_error("sftp failed: " + command);
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// --- Over SSH on loopback ------------------------------------------------------------------

// Our SSH connection (password login, a shell for its I/O thread) and an SFTP channel on it.
std::shared_ptr<brinvale::ssh::SshConnection> connect_ours(const Sshd& sshd) {
  using namespace std::chrono_literals;
  auto connection = std::make_shared<brinvale::ssh::SshConnection>("127.0.0.1", sshd.port(), Sshd::kUser);
  while (!connection->connect_step(100ms)) {
  }
  if (connection->auth_password(Sshd::kUser, Sshd::kPassword).outcome != brinvale::ssh::AuthOutcome::Accepted) {
    throw std::runtime_error("our SSH login failed");
  }
  connection->open_shell("xterm-256color", 80, 24);
  connection->start_io({});
  return connection;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::uint64_t size = 1ULL << 30;
    int rounds = 5;
    fs::path base = fs::temp_directory_path();
    TransferOptions options;
    bool over_ssh = false;
    std::string cipher = "aes128-gcm@openssh.com";
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      if (arg == "--ssh") {
        over_ssh = true;
      } else if (arg == "--cipher" && i + 1 < argc) {
        cipher = argv[++i];
      } else if (arg == "--rounds" && i + 1 < argc) {
        rounds = std::stoi(argv[++i]);
      } else if (arg == "--chunk" && i + 1 < argc) {
        options.chunk_size = static_cast<std::uint32_t>(parse_size(argv[++i]));
      } else if (arg == "--in-flight" && i + 1 < argc) {
        options.requests_in_flight = static_cast<std::uint32_t>(std::stoul(argv[++i]));
      } else if (arg == "--dir" && i + 1 < argc) {
        base = argv[++i];
      } else {
        size = parse_size(arg);
      }
    }
    fs::path dir = base / fmt::format("brinvale-sftp-bench-{}", ::getpid());
    fs::create_directories(dir);
    const fs::path source = dir / "source";
    make_random_file(source, size);

    std::unique_ptr<Sshd> sshd;
    std::shared_ptr<brinvale::ssh::SshConnection> connection;
    std::unique_ptr<Ours> ours_holder;
    if (over_ssh) {
      // The login user reads the source and writes the uploads.
      fs::permissions(dir, fs::perms::all);
      fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
      sshd = std::make_unique<Sshd>(dir / "sshd", pick_port(), cipher);
      connection = connect_ours(*sshd);
      ours_holder = std::make_unique<Ours>(brinvale::ssh::ActiveSession::open_sftp_subsystem(connection));
      g_sftp_args = {kSftp, "-q", "-P", std::to_string(sshd->port()), "-i", sshd->key().string(),
                     "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                     "-o", "Ciphers=" + cipher, "-o", "LogLevel=ERROR"};
      g_sftp_destination = std::string(Sshd::kUser) + "@127.0.0.1";
    } else {
      ours_holder = std::make_unique<Ours>();
    }
    Ours& ours = *ours_holder;
    ours.options = options;
    if (over_ssh) {
      fmt::print("file {} MiB, {} rounds, over SSH on loopback to sshd (internal-sftp), cipher {}\n", size >> 20,
                 rounds, cipher);
    } else {
      fmt::print("file {} MiB, {} rounds, server {}\n", size >> 20, rounds, kServer);
    }
    fmt::print("ours: {} requests in flight, download chunk {} B, upload chunk {} B\n",
               options.requests_in_flight, download_chunk(*ours.session, options),
               upload_chunk(*ours.session, 4, options));
    std::vector<double> ours_down, ours_up, ssh_down, ssh_up;
    // Client processor seconds per GiB: ours (this process) and OpenSSH's (sftp with its ssh).
    std::vector<double> ours_down_cpu, ours_up_cpu, ssh_down_cpu, ssh_up_cpu;
    const double mib = static_cast<double>(size) / (1 << 20);
    const double gib = mib / 1024;
    auto measured = [&](std::vector<double>& rates, std::vector<double>& cpu, bool child, const std::function<void()>& run) {
      const double before = child ? children_cpu_seconds() : cpu_seconds_of(::getpid());
      rates.push_back(mib / seconds_of(run));
      cpu.push_back(((child ? children_cpu_seconds() : cpu_seconds_of(::getpid())) - before) / gib);
    };
    for (int r = 0; r < rounds; ++r) {
      auto run_ours = [&] {
        fs::remove(dir / "down-ours");
        fs::remove(dir / "up-ours");
        measured(ours_down, ours_down_cpu, false, [&] { ours.download(source, dir / "down-ours"); });
        measured(ours_up, ours_up_cpu, false, [&] { ours.upload(source, dir / "up-ours"); });
      };
      auto run_openssh = [&] {
        fs::remove(dir / "down-ssh");
        fs::remove(dir / "up-ssh");
        measured(ssh_down, ssh_down_cpu, true, [&] { openssh_batch(dir, "get " + quoted(source) + " " + quoted(dir / "down-ssh")); });
        measured(ssh_up, ssh_up_cpu, true, [&] { openssh_batch(dir, "put " + quoted(source) + " " + quoted(dir / "up-ssh")); });
      };
      if (r % 2 == 0) {
        run_ours();
        run_openssh();
      } else {
        run_openssh();
        run_ours();
      }
      fmt::print("round {}: ours down {:.0f} up {:.0f} MiB/s; OpenSSH down {:.0f} up {:.0f} MiB/s\n", r + 1,
                 ours_down.back(), ours_up.back(), ssh_down.back(), ssh_up.back());
      if (r == 0) {
        for (const char* name : {"down-ours", "up-ours", "down-ssh", "up-ssh"}) {
          if (!same_content(source, dir / name)) throw std::runtime_error(std::string(name) + " differs from the source");
        }
      }
    }
    fmt::print("\nmedian over {} rounds (MiB/s)   ours    OpenSSH   ours/OpenSSH\n", rounds);
    fmt::print("download                      {:7.0f}  {:7.0f}     {:.2f}\n", median(ours_down), median(ssh_down),
               median(ours_down) / median(ssh_down));
    fmt::print("upload                        {:7.0f}  {:7.0f}     {:.2f}\n", median(ours_up), median(ssh_up),
               median(ours_up) / median(ssh_up));
    // Without --ssh, sftp's child is the server itself: only over SSH is its child the client's ssh.
    if (over_ssh) {
      fmt::print("client CPU s/GiB, median      ours  sftp+ssh\n");
      fmt::print("download                      {:5.2f}  {:5.2f}   goal: ours at most sftp+ssh ({})\n",
                 median(ours_down_cpu), median(ssh_down_cpu),
                 median(ours_down_cpu) <= median(ssh_down_cpu) ? "met" : "not met");
      fmt::print("upload                        {:5.2f}  {:5.2f}\n", median(ours_up_cpu), median(ssh_up_cpu));
    }
    ours_holder.reset();
    if (connection) connection->close();
    sshd.reset();
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sftp_throughput: %s\n", e.what());
    return 1;
  }
}
