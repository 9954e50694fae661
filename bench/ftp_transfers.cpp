// The transfer commands on FTP and explicit FTPS sessions, through brinvale-bridge as the
// window's queue drives them, against lftp and curl on the same private vsftpd on loopback
// (scripts/peers/vsftpd.sh, so it must run as root; FTPS with TLS session reuse required):
//
//  1. one big file, sftp_download and sftp_upload against `lftp get`/`put` and `curl` (goal:
//     peer time / ours at least 1.0);
//  2. many small files in many folders: the queue's road (the crawl, the batch of folders,
//     then 10 transfers at once), both ways, against `lftp mirror` with --parallel=8 over FTP
//     (goal 1.5) and --parallel=4 over FTPS (goal 10: a file there must cost a round trip
//     on a pooled connection, not a TLS handshake).
//
//   ftp_transfers [--size 1G] [--rounds 3] [--small-rounds 3] [--files 10000] [--folders 100]
//                 [--file-size 4K] [--dir FOLDER] [--big-only|--small-only] [--plain-only|--tls-only]
//
// The files live in --dir (default /dev/shm, a RAM-backed folder, so the disk is not what is
// measured). Each round runs every client once, a different one first each round; each run
// of ours logs in afresh, as each peer's process does (the times once logged in are printed
// beside). The medians are printed with the load of the machine, which other work may share:
// compare the ratios, not the times.
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "big_file.h"
#include "ftp_clients.h"
#include "quiet_bridge.h"
#include "report.h"

namespace {

using namespace brinvale::bench;
using brinvale::testing::VsftpdPeer;

struct Settings {
  std::uint64_t size = 1ULL << 30;
  int rounds = 3;
  int small_rounds = 3;
  int files = 10000;
  int folders = 100;
  std::uint64_t file_size = 4096;
  stdfs::path base = memory_folder();
  bool big = true;
  bool small = true;
  bool plain = true;
  bool tls = true;
};

// A run of ours on an FTP session of its own.
template <typename Work>
void ours_run(QuietBridge& bridge, const VsftpdPeer& peer, bool secure, OursTimes& times, Work&& work) {
  times.run(bridge, [&] { return bridge.connect_ftp(peer.port(), secure); }, work);
}

void big_file(const VsftpdPeer& peer, QuietBridge& bridge, bool secure, const Settings& s, const stdfs::path& dir,
              const stdfs::path& source) {
  std::vector<PeerClient> others;
  others.push_back({"lftp get/put",
                    [&](const stdfs::path& to) { lftp(peer, secure, "get " + source.string() + " -o " + to.string()); },
                    [&](const stdfs::path& to) { lftp(peer, secure, "put " + source.string() + " -o " + to.string()); }});
  others.push_back({"curl", [&](const stdfs::path& to) { curl(peer, secure, {"-o", to.string()}, source); },
                    [&](const stdfs::path& to) { curl(peer, secure, {"-T", source.string()}, to); }});
  OursTimes ours_down, ours_up;
  auto ours = [&](const stdfs::path& down, const stdfs::path& up) {
    for (const bool download : {true, false}) {
      OursTimes& times = download ? ours_down : ours_up;
      ours_run(bridge, peer, secure, times, [&](const std::string& session) {
        times.work.time([&] { transfer_file(bridge, session, download, source, download ? down : up, s.size); });
      });
    }
  };
  big_file_rounds(s.rounds, source, dir, ours, others);
  print_big_file(fmt::format("{} big file", secure ? "FTPS" : "FTP"), s.rounds, s.size, ours_down, ours_up, others, 1.0);
  fmt::print("\n");
  flush();
}

void small_files(const VsftpdPeer& peer, QuietBridge& bridge, bool secure, const Settings& s, const stdfs::path& dir) {
  const auto files = tree_files(s.files, s.folders);
  const stdfs::path remote_src = dir / "remote-src";
  const stdfs::path local_src = dir / "local-src";
  if (!stdfs::exists(remote_src)) make_tree(remote_src, files, s.file_size);
  if (!stdfs::exists(local_src)) make_tree(local_src, files, s.file_size);
  const int parallel = secure ? 4 : 8;
  const double goal = secure ? 10.0 : 1.5;
  const stdfs::path out = fresh_folder(dir / "out");
  OursTimes ours_down, ours_up;
  Times lftp_down, lftp_up;
  alternate(s.small_rounds, 2, [&](std::size_t client, int) {
    const stdfs::path d = fresh_folder(out / "down");
    const stdfs::path u = fresh_folder(out / "up");
    if (client == 0) {
      for (const bool download : {true, false}) {
        OursTimes& times = download ? ours_down : ours_up;
        ours_run(bridge, peer, secure, times, [&](const std::string& session) {
          transfer_tree(bridge, session, download, download ? remote_src : local_src, download ? d : u, 10, times);
        });
      }
      check_tree(remote_src, d / remote_src.filename(), files, "our download tree");
      check_tree(local_src, u / local_src.filename(), files, "our upload tree");
    } else {
      lftp_down.time([&] { lftp(peer, secure, fmt::format("mirror --parallel={} {} {}", parallel, remote_src.string(), d.string())); });
      check_tree(remote_src, d, files, "lftp's download tree");
      lftp_up.time([&] { lftp(peer, secure, fmt::format("mirror -R --parallel={} {} {}", parallel, local_src.string(), u.string())); });
      check_tree(local_src, u, files, "lftp's upload tree");
    }
  });
  stdfs::remove_all(out);
  const char* protocol = secure ? "FTPS" : "FTP";
  print_heading(fmt::format("{} small files: {} files of {} B in {} folders", protocol, s.files, s.file_size, s.folders),
                s.small_rounds);
  const std::string peer_name = fmt::format("lftp mirror --parallel={}", parallel);
  auto row = [&](const std::string& name, const Times& down, const Times& up) {
    fmt::print("  {:<36} download {} {:6.0f} files/s   upload {} {:6.0f} files/s\n", name, times_text(down),
               s.files / down.median(), times_text(up), s.files / up.median());
  };
  row("ours (crawl, 10 at once), from login", ours_down.from_login(), ours_up.from_login());
  row("ours (crawl, 10 at once), logged in", ours_down.logged_in(), ours_up.logged_in());
  row(peer_name, lftp_down, lftp_up);
  fmt::print("  {} time / ours   download {} [logged in {}]   upload {} [logged in {}]\n\n", peer_name,
             judged(lftp_down, ours_down.from_login(), goal), ratio_text(lftp_down, ours_down.logged_in()),
             judged(lftp_up, ours_up.from_login(), goal), ratio_text(lftp_up, ours_up.logged_in()));
  flush();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings s;
    Arguments args(argc, argv);
    while (args.next()) {
      if (args.is("--size")) s.size = args.size();
      else if (args.is("--rounds")) s.rounds = args.number();
      else if (args.is("--small-rounds")) s.small_rounds = args.number();
      else if (args.is("--files")) s.files = args.number();
      else if (args.is("--folders")) s.folders = args.number();
      else if (args.is("--file-size")) s.file_size = args.size();
      else if (args.is("--dir")) s.base = args.value();
      else if (args.is("--big-only")) s.small = false;
      else if (args.is("--small-only")) s.big = false;
      else if (args.is("--plain-only")) s.tls = false;
      else if (args.is("--tls-only")) s.plain = false;
      else args.unknown();
    }
    if (auto why = ftp_bench_unavailable(); !why.empty()) throw std::runtime_error(why);
    ScratchFolder scratch(s.base, "brinvale-ftp-bench");
    const stdfs::path dir = scratch.path();
    // A wide passive range, so that thousands of data connections never wait for a port.
    const std::uint16_t low = static_cast<std::uint16_t>(30000 + (::getpid() % 100) * 200);
    VsftpdPeer peer({"log_ftp_protocol=NO", "xferlog_enable=NO", fmt::format("pasv_min_port={}", low),
                     fmt::format("pasv_max_port={}", low + 199)});
    QuietBridge bridge(dir / "bridge-home");
    fmt::print("vsftpd on loopback (explicit FTPS requires TLS session reuse); files in {}; ours through "
               "brinvale-bridge, each run logging in afresh as each peer's process does\nstart: {}\n",
               s.base.string(), load_text());
    const stdfs::path source = dir / "big-source";
    if (s.big) {
      make_random_file(source, s.size);
      stdfs::permissions(source, stdfs::perms::all);
    }
    std::vector<bool> protocols;
    if (s.plain) protocols.push_back(false);
    if (s.tls) protocols.push_back(true);
    for (const bool secure : protocols) {
      if (s.big) big_file(peer, bridge, secure, s, dir, source);
      if (s.small) small_files(peer, bridge, secure, s, dir);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "ftp_transfers: %s\n", e.what());
    return 1;
  }
}
