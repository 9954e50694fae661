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
// measured). Each round runs every client once, a different one first each round; the
// medians are printed with the load of the machine, which other work may share: compare the
// ratios, not the times.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "quiet_bridge.h"
#include "support/ftp_peers.h"
#include "support/run_process.h"
#include "support/ssh_peers.h"

namespace {

using namespace brinvale::bench;
using brinvale::testing::SshdPeer;
using brinvale::testing::VsftpdPeer;
using nlohmann::json;

struct Settings {
  std::uint64_t size = 1ULL << 30;
  int rounds = 3;
  int small_rounds = 3;
  int files = 10000;
  int folders = 100;
  std::uint64_t file_size = 4096;
  fs::path base = "/dev/shm";
  bool big = true;
  bool small = true;
  bool plain = true;
  bool tls = true;
};

std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("load {} {} {} on {} cores", one, five, fifteen, ::sysconf(_SC_NPROCESSORS_ONLN));
}

void run_or_throw(const std::vector<std::string>& argv, const std::string& what) {
  auto result = brinvale::testing::run_process(argv);
  if (result.exit_code != 0) throw std::runtime_error(what + " failed: " + result.err);
}

// The bridge with its own home and one FTP session; its log goes nowhere.
class Bridge : public QuietBridge {
 public:
  Bridge(const fs::path& home, const VsftpdPeer& peer, bool secure) : QuietBridge(home) {
    json answer = call("ftp_connect", {{"host", "127.0.0.1"},
                                       {"port", peer.port()},
                                       {"username", SshdPeer::kUser},
                                       {"password", SshdPeer::kPassword},
                                       {"secure", secure},
                                       {"allowInvalidCerts", secure}});
    if (!answer.contains("ok")) throw std::runtime_error("our login failed: " + answer.dump());
    session_ = answer["ok"].get<std::string>();
  }
  ~Bridge() {
    try {
      call("ssh_disconnect", {{"sessionId", session_}});
    } catch (const std::exception&) {
    }
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  const std::string& session() const { return session_; }
  json ok(const std::string& cmd, const json& args) {
    json m = call(cmd, args);
    if (!m.contains("ok")) throw std::runtime_error(cmd + " failed: " + m.dump());
    return m["ok"];
  }

 private:
  std::string session_;
};

// One lftp run on the server with the protocol's settings.
void lftp(const VsftpdPeer& peer, bool secure, const std::string& command) {
  const std::string settings = secure ? "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:verify-certificate no; "
                                      : "set ftp:ssl-allow no; ";
  run_or_throw({"/usr/bin/lftp", "-u", std::string(SshdPeer::kUser) + "," + SshdPeer::kPassword, "-p",
                std::to_string(peer.port()), "-e",
                settings + "set net:max-retries 1; set xfer:clobber on; " + command + "; bye", "127.0.0.1"},
               "lftp " + command);
}

// curl on the server: the absolute path as its URL ("%2F" keeps the leading slash).
void curl(const VsftpdPeer& peer, bool secure, const std::vector<std::string>& args, const fs::path& remote) {
  std::vector<std::string> argv = {"/usr/bin/curl", "-sS", "--fail", "-u",
                                   std::string(SshdPeer::kUser) + ":" + SshdPeer::kPassword};
  if (secure) argv.insert(argv.end(), {"--ssl-reqd", "-k"});
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(fmt::format("ftp://127.0.0.1:{}/%2F{}", peer.port(), remote.string().substr(1)));
  run_or_throw(argv, "curl");
}

// A ratio against its goal, the way every line of the summary reads.
std::string judged(double ratio, double goal) {
  return fmt::format("{:6.2f}  (goal {:.1f}: {})", ratio, goal, ratio >= goal ? "met" : "MISSED");
}

void big_file(const VsftpdPeer& peer, Bridge& bridge, bool secure, const Settings& s, const fs::path& dir,
              const fs::path& source) {
  const double mib = static_cast<double>(s.size) / (1 << 20);
  struct Client {
    std::string name;
    std::function<void(const fs::path&)> down;
    std::function<void(const fs::path&)> up;
    std::vector<double> down_times{}, up_times{};
  };
  int call = 0;
  std::vector<Client> clients;
  clients.push_back({"ours",
                     [&](const fs::path& to) {
                       bridge.ok("sftp_download", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-dl-{}", ++call)},
                                                   {"remotePath", source.string()}, {"localPath", to.string()},
                                                   {"conflictAction", "overwrite"}, {"fileSize", s.size}});
                     },
                     [&](const fs::path& to) {
                       bridge.ok("sftp_upload", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-ul-{}", ++call)},
                                                 {"localPath", source.string()}, {"remotePath", to.string()},
                                                 {"conflictAction", "overwrite"}, {"fileSize", s.size}});
                     }});
  clients.push_back({"lftp get/put",
                     [&](const fs::path& to) { lftp(peer, secure, "get " + source.string() + " -o " + to.string()); },
                     [&](const fs::path& to) { lftp(peer, secure, "put " + source.string() + " -o " + to.string()); }});
  clients.push_back({"curl", [&](const fs::path& to) { curl(peer, secure, {"-o", to.string()}, source); },
                     [&](const fs::path& to) { curl(peer, secure, {"-T", source.string()}, to); }});

  for (int r = 0; r < s.rounds; ++r) {
    for (std::size_t k = 0; k < clients.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % clients.size();
      Client& c = clients[i];
      const fs::path down = dir / fmt::format("down-{}", i);
      const fs::path up = dir / fmt::format("up-{}", i);
      fs::remove(down);
      fs::remove(up);
      c.down_times.push_back(seconds_of([&] { c.down(down); }));
      c.up_times.push_back(seconds_of([&] { c.up(up); }));
      if (r == 0) {
        if (!same_content(source, down)) throw std::runtime_error(c.name + "'s download differs from the source");
        if (!same_content(source, up)) throw std::runtime_error(c.name + "'s upload differs from the source");
      }
      fs::remove(down);
      fs::remove(up);
    }
  }
  const char* protocol = secure ? "FTPS" : "FTP";
  fmt::print("{} big file, {} MiB, median of {} rounds ({})\n", protocol, s.size >> 20, s.rounds, load_text());
  for (const auto& c : clients) {
    fmt::print("  {:<16} download {:7.2f} s ({:7.1f} MiB/s)   upload {:7.2f} s ({:7.1f} MiB/s)\n", c.name,
               median(c.down_times), mib / median(c.down_times), median(c.up_times), mib / median(c.up_times));
  }
  const double ours_down = median(clients[0].down_times), ours_up = median(clients[0].up_times);
  for (std::size_t p = 1; p < clients.size(); ++p) {
    fmt::print("  ratio {} / ours   download {}   upload {}\n", clients[p].name,
               judged(median(clients[p].down_times) / ours_down, 1.0), judged(median(clients[p].up_times) / ours_up, 1.0));
  }
  fmt::print("\n");
  std::fflush(stdout);
}

void check_tree(const fs::path& a, const fs::path& b, const std::vector<std::string>& files, const std::string& who) {
  for (const auto& rel : files) {
    if (!fs::exists(b / rel) || !same_content(a / rel, b / rel)) throw std::runtime_error(who + " differs at " + rel);
  }
}

fs::path fresh(const fs::path& path) {
  fs::remove_all(path);
  fs::create_directories(path);
  fs::permissions(path, fs::perms::all);
  return path;
}

// The queue's road for a download of `remote_root` into `target`: the crawl, the local
// folders in one batch, then the files with 10 in flight.
void ours_download(Bridge& bridge, const fs::path& remote_root, const fs::path& target, int round) {
  json crawl = bridge.ok("sftp_crawl_remote_paths", {{"sessionId", bridge.session()},
                                                     {"paths", {remote_root.string()}},
                                                     {"targetLocalDir", target.string()},
                                                     {"crawlId", fmt::format("crawl-down-{}", round)}});
  if (!crawl["failed"].empty()) throw std::runtime_error("our crawl failed: " + crawl["failed"].dump());
  std::vector<std::string> dirs;
  for (const auto& d : crawl["directories"]) dirs.push_back(d["local_path"]);
  bridge.ok("sftp_batch_create_local_dirs", {{"paths", dirs}});
  std::vector<std::pair<std::string, json>> calls;
  int n = 0;
  for (const auto& f : crawl["files"]) {
    calls.push_back({"sftp_download", {{"sessionId", bridge.session()}, {"transferId", fmt::format("sd-{}-{}", round, ++n)},
                                       {"remotePath", f["remote_path"]}, {"localPath", f["local_path"]},
                                       {"conflictAction", "overwrite"}, {"fileSize", f["size"]}}});
  }
  bridge.pump(calls, 10);
}

// The same for an upload: the local crawl, the remote folders in one batch, the files.
void ours_upload(Bridge& bridge, const fs::path& local_root, const fs::path& target, int round) {
  json crawl = bridge.ok("sftp_crawl_local_paths", {{"paths", {local_root.string()}},
                                                    {"targetRemoteDir", target.string()},
                                                    {"crawlId", fmt::format("crawl-up-{}", round)}});
  if (!crawl["failed"].empty()) throw std::runtime_error("our local crawl failed: " + crawl["failed"].dump());
  std::vector<std::string> dirs;
  for (const auto& d : crawl["directories"]) dirs.push_back(d["remote_path"]);
  bridge.ok("sftp_batch_create_remote_dirs", {{"sessionId", bridge.session()}, {"paths", dirs}});
  std::vector<std::pair<std::string, json>> calls;
  int n = 0;
  for (const auto& f : crawl["files"]) {
    calls.push_back({"sftp_upload", {{"sessionId", bridge.session()}, {"transferId", fmt::format("su-{}-{}", round, ++n)},
                                     {"localPath", f["local_path"]}, {"remotePath", f["remote_path"]},
                                     {"conflictAction", "overwrite"}, {"fileSize", f["size"]}}});
  }
  bridge.pump(calls, 10);
}

void small_files(const VsftpdPeer& peer, Bridge& bridge, bool secure, const Settings& s, const fs::path& dir) {
  const auto files = tree_files(s.files, s.folders);
  const fs::path remote_src = dir / "remote-src";
  const fs::path local_src = dir / "local-src";
  if (!fs::exists(remote_src)) make_tree(remote_src, files, s.file_size);
  if (!fs::exists(local_src)) make_tree(local_src, files, s.file_size);
  const int parallel = secure ? 4 : 8;
  const double goal = secure ? 10.0 : 1.5;
  const fs::path out = fresh(dir / "out");
  std::vector<double> ours_down, ours_up, lftp_down, lftp_up;
  for (int r = 0; r < s.small_rounds; ++r) {
    auto run_ours = [&] {
      const fs::path d = fresh(out / "ours-down");
      const fs::path u = fresh(out / "ours-up");
      ours_down.push_back(seconds_of([&] { ours_download(bridge, remote_src, d, r); }));
      check_tree(remote_src, d / remote_src.filename(), files, "our download tree");
      ours_up.push_back(seconds_of([&] { ours_upload(bridge, local_src, u, r); }));
      check_tree(local_src, u / local_src.filename(), files, "our upload tree");
    };
    auto run_lftp = [&] {
      const fs::path d = fresh(out / "lftp-down");
      const fs::path u = fresh(out / "lftp-up");
      lftp_down.push_back(seconds_of(
          [&] { lftp(peer, secure, fmt::format("mirror --parallel={} {} {}", parallel, remote_src.string(), d.string())); }));
      check_tree(remote_src, d, files, "lftp's download tree");
      lftp_up.push_back(seconds_of(
          [&] { lftp(peer, secure, fmt::format("mirror -R --parallel={} {} {}", parallel, local_src.string(), u.string())); }));
      check_tree(local_src, u, files, "lftp's upload tree");
    };
    run_in_turn(r, run_ours, run_lftp);
  }
  fs::remove_all(out);
  const char* protocol = secure ? "FTPS" : "FTP";
  fmt::print("{} small files: {} files of {} B in {} folders, median of {} rounds ({})\n", protocol, s.files, s.file_size,
             s.folders, s.small_rounds, load_text());
  const std::string peer_name = fmt::format("lftp mirror --parallel={}", parallel);
  fmt::print("  {:<26} download {:7.2f} s ({:6.0f} files/s)   upload {:7.2f} s ({:6.0f} files/s)\n",
             "ours (crawl, 10 at once)", median(ours_down), s.files / median(ours_down), median(ours_up),
             s.files / median(ours_up));
  fmt::print("  {:<26} download {:7.2f} s ({:6.0f} files/s)   upload {:7.2f} s ({:6.0f} files/s)\n", peer_name,
             median(lftp_down), s.files / median(lftp_down), median(lftp_up), s.files / median(lftp_up));
  fmt::print("  ratio {} / ours   download {}   upload {}\n\n", peer_name,
             judged(median(lftp_down) / median(ours_down), goal), judged(median(lftp_up) / median(ours_up), goal));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Settings s;
    for (int i = 1; i < argc; ++i) {
      std::string arg = argv[i];
      auto value = [&] {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return std::string(argv[++i]);
      };
      if (arg == "--size") s.size = parse_size(value());
      else if (arg == "--rounds") s.rounds = std::stoi(value());
      else if (arg == "--small-rounds") s.small_rounds = std::stoi(value());
      else if (arg == "--files") s.files = std::stoi(value());
      else if (arg == "--folders") s.folders = std::stoi(value());
      else if (arg == "--file-size") s.file_size = parse_size(value());
      else if (arg == "--dir") s.base = value();
      else if (arg == "--big-only") s.small = false;
      else if (arg == "--small-only") s.big = false;
      else if (arg == "--plain-only") s.tls = false;
      else if (arg == "--tls-only") s.plain = false;
      else throw std::invalid_argument("unknown argument " + arg);
    }
    if (auto why = brinvale::testing::ftp_peers_unavailable(); !why.empty()) throw std::runtime_error(why);
    for (const char* tool : {"/usr/bin/lftp", "/usr/bin/curl"}) {
      if (::access(tool, X_OK) != 0) throw std::runtime_error(std::string("needs ") + tool);
    }
    const fs::path dir = s.base / fmt::format("brinvale-ftp-bench-{}", ::getpid());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    {
      // A wide passive range, so that thousands of data connections never wait for a port.
      const std::uint16_t low = static_cast<std::uint16_t>(30000 + (::getpid() % 100) * 200);
      VsftpdPeer peer({"log_ftp_protocol=NO", "xferlog_enable=NO", fmt::format("pasv_min_port={}", low),
                       fmt::format("pasv_max_port={}", low + 199)});
      fmt::print("vsftpd on loopback (explicit FTPS requires TLS session reuse); files in {}; ours through "
                 "brinvale-bridge\nstart: {}\n\n", s.base.string(), load_text());
      const fs::path source = dir / "big-source";
      if (s.big) {
        make_random_file(source, s.size);
        fs::permissions(source, fs::perms::all);
      }
      std::vector<bool> protocols;
      if (s.plain) protocols.push_back(false);
      if (s.tls) protocols.push_back(true);
      for (const bool secure : protocols) {
        Bridge bridge(dir / (secure ? "home-tls" : "home-plain"), peer, secure);
        if (s.big) big_file(peer, bridge, secure, s, dir, source);
        if (s.small) small_files(peer, bridge, secure, s, dir);
      }
    }
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "ftp_transfers: %s\n", e.what());
    return 1;
  }
}
