// The transfer commands as the front end drives them, through brinvale-bridge over SSH on
// loopback to a private sshd with one cipher (scripts/peers/sshd.sh, so it must run as
// root), against the usual command-line clients in the same run:
//
//  1. one big file with sftp_download and sftp_upload against OpenSSH's `sftp` (get/put), with
//     its defaults and with `-B 262144 -R 64`, and against `rclone copyto`;
//  2. many small files in many folders, N transfers at once kept in flight like the front
//     end's batch pump (N = 3 and 10), against `lftp mirror --parallel=8` and
//     `rclone copy --transfers 8` over SFTP, both ways.
//
//   transfer_commands [--size 1G] [--rounds 3] [--files 10000] [--folders 100]
//                     [--file-size 4K] [--cipher NAME] [--dir FOLDER] [--big-only|--small-only]
//                     [--server-netns NS --host ADDRESS] [--window BYTES]
//
// With --server-netns the sshd runs in that network namespace and listens on ADDRESS, which
// every client connects to (scripts/bench latency runs the benchmark that way, across a
// delayed link); during our big download the benchmark then measures the round trip under
// load (ping) and the most bytes in flight on the server's socket (ss), and prints the bound
// that a receive window of --window bytes (default 8 MiB, what our SFTP channels offer; libssh
// alone keeps 1,280,000) gives at that round trip.
//
// The small-file tree is the benchmark's own fixture, so the pump enumerates it directly
// (the folder crawl is not part of what is measured); each file is sent with its size, as
// a crawl gives it. Prints the times, the throughput and the ratios peer time / ours.
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "quiet_bridge.h"
#include "ssh/known_hosts.h"

namespace {

using namespace brinvale::bench;
using nlohmann::json;

std::string capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

void run_or_throw(const std::vector<std::string>& argv, const std::string& what) {
  if (run_script(argv) != 0) throw std::runtime_error(what + " failed");
}

std::string shell_quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The home folder with the sshd's host key trusted in it.
const fs::path& trusting(const fs::path& home, const Sshd& sshd, const std::string& host) {
  const std::string fingerprint = [&] {
    std::string line = capture("/usr/bin/ssh-keygen -lf " + shell_quoted(sshd.host_key().string()));
    auto a = line.find(' ');
    auto b = line.find(' ', a + 1);
    return line.substr(a + 1, b - a - 1);
  }();
  const fs::path known = home / "data" / "com.brinvale.desktop" / "known_hosts.json";
  fs::create_directories(known.parent_path());
  brinvale::ssh::KnownHosts hosts;
  hosts.trust(brinvale::ssh::host_id(host, sshd.port()), "ssh-ed25519", fingerprint);
  hosts.save_to(known);
  return home;
}

// The bridge with its own home, connected to the sshd; its log goes nowhere.
class Bridge : public QuietBridge {
 public:
  Bridge(const fs::path& home, const Sshd& sshd, const std::string& host) : QuietBridge(trusting(home, sshd, host)) {
    json answer = call("ssh_connect", {{"config",
                                        {{"host", host},
                                         {"port", sshd.port()},
                                         {"username", Sshd::kUser},
                                         {"auth", {{"type", "Password"}, {"value", Sshd::kPassword}}}}}});
    if (!answer.contains("ok")) throw std::runtime_error("the bridge did not connect: " + answer.dump());
    session_ = answer["ok"].get<std::string>();
  }

  const std::string& session() const { return session_; }

 private:
  std::string session_;
};

struct Settings {
  std::uint64_t size = 1ULL << 30;
  int rounds = 3;
  int files = 10000;
  int folders = 100;
  std::uint64_t file_size = 4096;
  std::string cipher = "aes128-gcm@openssh.com";
  fs::path base = fs::temp_directory_path();
  bool big = true;
  bool small = true;
  std::string host = "127.0.0.1";
  std::string server_netns;
  std::uint64_t window = 8u << 20;
};

// While it lives, samples the server's side of the link (only with a server namespace): the
// round trip by ping and the bytes in flight on the sshd's established sockets by ss.
class LinkProbe {
 public:
  LinkProbe(const Settings& s, std::uint16_t port) {
    if (s.server_netns.empty()) return;
    const std::string ss = fmt::format("/usr/sbin/ip netns exec {} ss -tinH state established '( sport = :{} )' 2>/dev/null",
                                       s.server_netns, port);
    const std::string ping = fmt::format("ping -n -c 1 -W 2 {} 2>/dev/null", s.host);
    thread_ = std::thread([this, ss, ping] {
      static const std::regex unacked(R"(unacked:(\d+))"), mss(R"(\bmss:(\d+))"), rtt(R"(time=([0-9.]+) ms)");
      for (int i = 0; !stop_.load(); ++i) {
        const std::string out = capture(ss);
        std::smatch u, m;
        if (std::regex_search(out, u, unacked) && std::regex_search(out, m, mss)) {
          const std::uint64_t bytes = std::stoull(u[1]) * std::stoull(m[1]);
          std::lock_guard lock(mutex_);
          in_flight_ = std::max(in_flight_, bytes);
        }
        if (i % 3 == 0) {
          const std::string answer = capture(ping);
          std::smatch t;
          if (std::regex_search(answer, t, rtt)) {
            std::lock_guard lock(mutex_);
            rtts_.push_back(std::stod(t[1]));
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  }
  ~LinkProbe() { finish(); }
  LinkProbe(const LinkProbe&) = delete;
  LinkProbe& operator=(const LinkProbe&) = delete;

  void finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t most_in_flight() {
    std::lock_guard lock(mutex_);
    return in_flight_;
  }
  // The median round trip in milliseconds, 0 when none was measured.
  double round_trip_ms() {
    std::lock_guard lock(mutex_);
    return rtts_.empty() ? 0 : median(rtts_);
  }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::uint64_t in_flight_ = 0;
  std::vector<double> rtts_;
};

std::vector<std::string> ssh_options(const Sshd& sshd, const std::string& cipher) {
  return {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "Ciphers=" + cipher, "-o", "LogLevel=ERROR", "-i", sshd.key().string()};
}

void openssh_sftp(const Sshd& sshd, const Settings& s, const fs::path& dir, const std::string& command,
                  const std::vector<std::string>& extra = {}) {
  const fs::path batch = dir / "batch";
  std::ofstream(batch) << command << "\n";
  std::vector<std::string> argv = {"/usr/bin/sftp", "-q", "-P", std::to_string(sshd.port())};
  for (auto& o : ssh_options(sshd, s.cipher)) argv.push_back(o);
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.insert(argv.end(), {"-b", batch.string(), std::string(Sshd::kUser) + "@" + s.host});
  run_or_throw(argv, "sftp " + command);
}

// rclone's on-the-fly SFTP remote for the sshd, and one quiet rclone command.
std::string rclone_remote(const Sshd& sshd, const Settings& s) {
  return fmt::format(":sftp,host={},port={},user={},key_file={}:", s.host, sshd.port(), Sshd::kUser, sshd.key().string());
}

void rclone(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/rclone", "-q", "--sftp-disable-hashcheck", "--config",
                                   (dir / "rclone.conf").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  run_or_throw(argv, "rclone");
}

void big_file(const Sshd& sshd, Bridge& bridge, const Settings& s, const fs::path& dir) {
  const fs::path source = dir / "big-source";
  make_random_file(source, s.size);
  fs::permissions(source, fs::perms::all);
  const double mib = static_cast<double>(s.size) / (1 << 20);
  auto q = [](const fs::path& p) { return "\"" + p.string() + "\""; };
  // OpenSSH's server takes no WRITE of 262144 bytes ("Outbound message too long"): that
  // client's upload sends the largest it takes, 255 KiB.
  const std::vector<std::string> big_buffers = {"-B", "262144", "-R", "64"};
  const std::vector<std::string> big_buffers_up = {"-B", "261120", "-R", "64"};
  const std::string remote = rclone_remote(sshd, s);

  // Each client: a name and its download and upload, given the file names to write.
  struct Client {
    std::string name;
    std::function<void(const fs::path&)> down;
    std::function<void(const fs::path&)> up;
    std::vector<double> down_rates{}, up_rates{};
  };
  int call = 0;
  std::vector<Client> clients;
  clients.push_back({"ours",
                     [&](const fs::path& to) {
                       json a = bridge.call("sftp_download", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-dl-{}", ++call)},
                                                              {"remotePath", source.string()}, {"localPath", to.string()},
                                                              {"conflictAction", "overwrite"}, {"fileSize", s.size}});
                       if (!a.contains("ok")) throw std::runtime_error("sftp_download: " + a.dump());
                     },
                     [&](const fs::path& to) {
                       json a = bridge.call("sftp_upload", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-ul-{}", ++call)},
                                                            {"localPath", source.string()}, {"remotePath", to.string()},
                                                            {"conflictAction", "overwrite"}, {"fileSize", s.size}});
                       if (!a.contains("ok")) throw std::runtime_error("sftp_upload: " + a.dump());
                     }});
  clients.push_back({"OpenSSH sftp", [&](const fs::path& to) { openssh_sftp(sshd, s, dir, "get " + q(source) + " " + q(to)); },
                     [&](const fs::path& to) { openssh_sftp(sshd, s, dir, "put " + q(source) + " " + q(to)); }});
  clients.push_back({"sftp -B 262144 -R 64",
                     [&](const fs::path& to) { openssh_sftp(sshd, s, dir, "get " + q(source) + " " + q(to), big_buffers); },
                     [&](const fs::path& to) { openssh_sftp(sshd, s, dir, "put " + q(source) + " " + q(to), big_buffers_up); }});
  clients.push_back({"rclone copyto", [&](const fs::path& to) { rclone(dir, {"copyto", remote + source.string(), to.string()}); },
                     [&](const fs::path& to) { rclone(dir, {"copyto", source.string(), remote + to.string()}); }});

  std::uint64_t in_flight = 0;
  std::vector<double> rtts;
  for (int r = 0; r < s.rounds; ++r) {
    // A different client starts each round, so that none always meets a cold or a warm server.
    for (std::size_t k = 0; k < clients.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(r)) % clients.size();
      Client& c = clients[i];
      const fs::path down = dir / fmt::format("down-{}", i);
      const fs::path up = dir / fmt::format("up-{}", i);
      fs::remove(down);
      fs::remove(up);
      if (i == 0) {
        LinkProbe probe(s, sshd.port());
        c.down_rates.push_back(mib / seconds_of([&] { c.down(down); }));
        probe.finish();
        in_flight = std::max(in_flight, probe.most_in_flight());
        if (probe.round_trip_ms() > 0) rtts.push_back(probe.round_trip_ms());
      } else {
        c.down_rates.push_back(mib / seconds_of([&] { c.down(down); }));
      }
      c.up_rates.push_back(mib / seconds_of([&] { c.up(up); }));
      if (r == 0) {
        if (!same_content(source, down)) throw std::runtime_error(c.name + "'s download differs from the source");
        if (!same_content(source, up)) throw std::runtime_error(c.name + "'s upload differs from the source");
      }
      fs::remove(down);
      fs::remove(up);
    }
    fmt::print("round {}:", r + 1);
    for (const auto& c : clients) fmt::print("  {} down {:.1f} up {:.1f};", c.name, c.down_rates.back(), c.up_rates.back());
    fmt::print(" MiB/s\n");
    std::fflush(stdout);
  }
  fmt::print("\nbig file, {} MiB, median of {} rounds (MiB/s)\n", s.size >> 20, s.rounds);
  fmt::print("  {:<22} {:>9} {:>9}   {:>14} {:>14}\n", "client", "download", "upload", "peer/ours down", "peer/ours up");
  const double our_down = median(clients[0].down_rates), our_up = median(clients[0].up_rates);
  for (const auto& c : clients) {
    const double down = median(c.down_rates), up = median(c.up_rates);
    fmt::print("  {:<22} {:>9.1f} {:>9.1f}   {:>14.2f} {:>14.2f}\n", c.name, down, up, our_down / down, our_up / up);
  }
  if (!s.server_netns.empty()) {
    const double rtt = rtts.empty() ? 0 : median(rtts);
    fmt::print("  round trip under our download (ping): {:.1f} ms; a receive window of {} B allows {:.1f} MiB/s at it;"
               " most bytes in flight on the server's socket: {} B\n",
               rtt, s.window, rtt > 0 ? static_cast<double>(s.window) / (rtt / 1000) / (1 << 20) : 0.0, in_flight);
  }
  fmt::print("\n");
  fs::remove(source);
}

bool same_tree(const fs::path& a, const fs::path& b, const std::vector<std::string>& files) {
  for (const auto& rel : files) {
    if (!fs::exists(b / rel) || !same_content(a / rel, b / rel)) return false;
  }
  return true;
}

void small_files(const Sshd& sshd, Bridge& bridge, const Settings& s, const fs::path& dir) {
  const auto files = tree_files(s.files, s.folders);
  const fs::path remote_src = dir / "remote-src";
  const fs::path local_src = dir / "local-src";
  make_tree(remote_src, files, s.file_size);
  make_tree(local_src, files, s.file_size);
  const fs::path out = dir / "out";
  auto fresh = [&](const std::string& name) {
    fs::remove_all(out / name);
    fs::create_directories(out / name);
    fs::permissions(out / name, fs::perms::all);
    fs::permissions(out, fs::perms::all);
    return out / name;
  };
  std::string connect = "ssh -a -x";
  for (auto& o : ssh_options(sshd, s.cipher)) connect += " " + o;
  auto lftp = [&](const std::string& mirror) {
    run_or_throw({"/usr/bin/lftp", "-c",
                  "set sftp:connect-program '" + connect + "'; set net:max-retries 1; open -u " + std::string(Sshd::kUser) +
                      ", -p " + std::to_string(sshd.port()) + " sftp://" + s.host + "; " + mirror},
                 "lftp");
  };
  const std::string remote = rclone_remote(sshd, s);
  auto rclone_copy = [&](const std::string& from, const std::string& to) { rclone(dir, {"copy", "--transfers", "8", from, to}); };

  struct Row {
    std::string name;
    double down = 0, up = 0;
  };
  std::vector<Row> rows;
  auto ours = [&](std::size_t parallel) {
    Row row{fmt::format("ours, {} at once", parallel)};
    const fs::path d = fresh(fmt::format("ours-down-{}", parallel));
    const fs::path u = fresh(fmt::format("ours-up-{}", parallel));
    std::vector<std::pair<std::string, json>> downs, ups;
    int n = 0;
    for (const auto& rel : files) {
      ++n;
      downs.push_back({"sftp_download", {{"sessionId", bridge.session()}, {"transferId", fmt::format("sd-{}-{}", parallel, n)},
                                         {"remotePath", (remote_src / rel).string()}, {"localPath", (d / rel).string()},
                                         {"conflictAction", "overwrite"}, {"fileSize", s.file_size}}});
      ups.push_back({"sftp_upload", {{"sessionId", bridge.session()}, {"transferId", fmt::format("su-{}-{}", parallel, n)},
                                     {"localPath", (local_src / rel).string()}, {"remotePath", (u / rel).string()},
                                     {"conflictAction", "overwrite"}, {"fileSize", s.file_size}}});
    }
    row.down = seconds_of([&] { bridge.pump(downs, parallel); });
    if (!same_tree(remote_src, d, files)) throw std::runtime_error("our download tree differs");
    // The front end makes the remote folders first (batch folder creation), then uploads;
    // here they are made beside the server, untimed, as that command is not measured.
    for (int f = 0; f < s.folders; ++f) {
      fs::create_directories(u / fmt::format("d{:03}", f));
      fs::permissions(u / fmt::format("d{:03}", f), fs::perms::all);
    }
    row.up = seconds_of([&] { bridge.pump(ups, parallel); });
    if (!same_tree(local_src, u, files)) throw std::runtime_error("our upload tree differs");
    rows.push_back(row);
  };
  auto lftp_row = [&] {
    Row row{"lftp mirror --parallel=8"};
    const fs::path d = fresh("lftp-down");
    const fs::path u = fresh("lftp-up");
    row.down = seconds_of([&] { lftp("mirror --parallel=8 " + remote_src.string() + " " + d.string()); });
    if (!same_tree(remote_src, d, files)) throw std::runtime_error("lftp's download tree differs");
    row.up = seconds_of([&] { lftp("mirror -R --parallel=8 " + local_src.string() + " " + u.string()); });
    if (!same_tree(local_src, u, files)) throw std::runtime_error("lftp's upload tree differs");
    rows.push_back(row);
  };
  auto rclone_row = [&] {
    Row row{"rclone copy --transfers 8"};
    const fs::path d = fresh("rclone-down");
    const fs::path u = fresh("rclone-up");
    row.down = seconds_of([&] { rclone_copy(remote + remote_src.string(), d.string()); });
    if (!same_tree(remote_src, d, files)) throw std::runtime_error("rclone's download tree differs");
    row.up = seconds_of([&] { rclone_copy(local_src.string(), remote + u.string()); });
    if (!same_tree(local_src, u, files)) throw std::runtime_error("rclone's upload tree differs");
    rows.push_back(row);
  };
  ours(3);
  ours(10);
  lftp_row();
  rclone_row();

  fmt::print("small files: {} files of {} B in {} folders (seconds; files/s)\n", s.files, s.file_size, s.folders);
  for (const auto& r : rows) {
    fmt::print("  {:<28} download {:7.2f} s ({:6.0f}/s)   upload {:7.2f} s ({:6.0f}/s)\n", r.name, r.down,
               s.files / r.down, r.up, s.files / r.up);
  }
  fmt::print("\nratios, peer time / our time (above 1: ours is faster)\n");
  for (std::size_t o = 0; o < 2; ++o) {
    for (std::size_t p = 2; p < 4; ++p) {
      fmt::print("  {:<20} vs {:<28} download {:.2f}   upload {:.2f}\n", rows[o].name, rows[p].name,
                 rows[p].down / rows[o].down, rows[p].up / rows[o].up);
    }
  }
  if (!s.server_netns.empty()) {
    // The goals of small-file downloads across a link of a 20 ms round trip.
    const double three = rows[2].down / rows[0].down, ten = rows[2].down / rows[1].down;
    fmt::print("  goals at 20 ms, download vs lftp --parallel=8: 3 at once {:.2f} (goal 0.60: {}), 10 at once {:.2f} "
               "(goal 1.50: {})\n",
               three, three >= 0.6 ? "met" : "not met", ten, ten >= 1.5 ? "met" : "not met");
  }
  fs::remove_all(out);
  fs::remove_all(remote_src);
  fs::remove_all(local_src);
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
      else if (arg == "--files") s.files = std::stoi(value());
      else if (arg == "--folders") s.folders = std::stoi(value());
      else if (arg == "--file-size") s.file_size = parse_size(value());
      else if (arg == "--cipher") s.cipher = value();
      else if (arg == "--dir") s.base = value();
      else if (arg == "--big-only") s.small = false;
      else if (arg == "--small-only") s.big = false;
      else if (arg == "--host") s.host = value();
      else if (arg == "--server-netns") s.server_netns = value();
      else if (arg == "--window") s.window = parse_size(value());
      else throw std::invalid_argument("unknown argument " + arg);
    }
    const fs::path dir = s.base / fmt::format("brinvale-transfer-bench-{}", ::getpid());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    {
      Sshd sshd(dir / "sshd", pick_port(), s.cipher, s.server_netns, s.server_netns.empty() ? "" : s.host);
      Bridge bridge(dir / "bridge-home", sshd, s.host);
      fmt::print("over SSH to sshd (internal-sftp) at {}, cipher {}; ours through brinvale-bridge\n\n", s.host, s.cipher);
      if (s.big) big_file(sshd, bridge, s, dir);
      if (s.small) small_files(sshd, bridge, s, dir);
    }
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stdout, "transfer_commands: %s\n", e.what());
    return 1;
  }
}
