// The transfer commands as the front end drives them, through brinvale-bridge over SSH on
// loopback to a private sshd with one cipher (scripts/peers/sshd.sh, so it must run as
// root), against the usual command-line clients in the same run:
//
//  1. one big file with sftp_download and sftp_upload against OpenSSH's `sftp` (get/put);
//  2. many small files in many folders, N transfers at once kept in flight like the front
//     end's batch pump (N = 3 and 10), against `lftp mirror --parallel=8` and
//     `rclone copy --transfers 8` over SFTP, both ways.
//
//   transfer_commands [--size 1G] [--rounds 3] [--files 10000] [--folders 100]
//                     [--file-size 4K] [--cipher NAME] [--dir FOLDER] [--big-only|--small-only]
//
// The small-file tree is the benchmark's own fixture, so the pump enumerates it directly
// (the folder crawl is not part of what is measured); each file is sent with its size, as
// a crawl gives it. Prints the times, the throughput and the ratios peer time / ours.
#include <cstdio>
#include <deque>
#include <map>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "ssh/known_hosts.h"
#include "support/bridge_process.h"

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

// The bridge with its own home, connected to the sshd; its log goes nowhere.
class Bridge {
 public:
  Bridge(const fs::path& home, const Sshd& sshd) {
    const std::string fingerprint = [&] {
      std::string line = capture("/usr/bin/ssh-keygen -lf " + shell_quoted(sshd.host_key().string()));
      auto a = line.find(' ');
      auto b = line.find(' ', a + 1);
      return line.substr(a + 1, b - a - 1);
    }();
    const fs::path known = home / "data" / "com.brinvale.desktop" / "known_hosts.json";
    fs::create_directories(known.parent_path());
    brinvale::ssh::KnownHosts hosts;
    hosts.trust(brinvale::ssh::host_id("127.0.0.1", sshd.port()), "ssh-ed25519", fingerprint);
    hosts.save_to(known);
    // The child inherits a silent standard error.
    const int saved = ::dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    process_ = std::make_unique<brinvale::testing::BridgeProcess>(home);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(null);
    json answer = call("ssh_connect", {{"config",
                                        {{"host", "127.0.0.1"},
                                         {"port", sshd.port()},
                                         {"username", Sshd::kUser},
                                         {"auth", {{"type", "Password"}, {"value", Sshd::kPassword}}}}}});
    if (!answer.contains("ok")) throw std::runtime_error("the bridge did not connect: " + answer.dump());
    session_ = answer["ok"].get<std::string>();
  }

  const std::string& session() const { return session_; }

  int send(const std::string& cmd, const json& args) {
    const int id = next_++;
    process_->send({{"id", id}, {"cmd", cmd}, {"args", args}});
    return id;
  }
  // The next answer, skipping events.
  json next_answer() {
    for (;;) {
      json m = process_->read_message(std::chrono::seconds(600));
      if (m.contains("id")) return m;
    }
  }
  json call(const std::string& cmd, const json& args) {
    const int id = send(cmd, args);
    for (;;) {
      json m = next_answer();
      if (m["id"] == id) return m;
    }
  }

  // Runs the transfers with `parallel` of them in flight at once; every one must succeed.
  void pump(const std::vector<std::pair<std::string, json>>& calls, std::size_t parallel) {
    std::size_t next = 0, running = 0;
    while (next < calls.size() || running > 0) {
      while (running < parallel && next < calls.size()) {
        send(calls[next].first, calls[next].second);
        ++next;
        ++running;
      }
      json m = next_answer();
      --running;
      if (!m.contains("ok")) throw std::runtime_error("a transfer failed: " + m.dump());
    }
  }

 private:
  std::unique_ptr<brinvale::testing::BridgeProcess> process_;
  std::string session_;
  int next_ = 1;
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
};

std::vector<std::string> ssh_options(const Sshd& sshd, const std::string& cipher) {
  return {"-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "Ciphers=" + cipher, "-o", "LogLevel=ERROR", "-i", sshd.key().string()};
}

void openssh_sftp(const Sshd& sshd, const Settings& s, const fs::path& dir, const std::string& command) {
  const fs::path batch = dir / "batch";
  std::ofstream(batch) << command << "\n";
  std::vector<std::string> argv = {"/usr/bin/sftp", "-q", "-P", std::to_string(sshd.port())};
  for (auto& o : ssh_options(sshd, s.cipher)) argv.push_back(o);
  argv.insert(argv.end(), {"-b", batch.string(), std::string(Sshd::kUser) + "@127.0.0.1"});
  run_or_throw(argv, "sftp " + command);
}

void big_file(const Sshd& sshd, Bridge& bridge, const Settings& s, const fs::path& dir) {
  const fs::path source = dir / "big-source";
  make_random_file(source, s.size);
  fs::permissions(source, fs::perms::all);
  std::vector<double> ours_down, ours_up, ssh_down, ssh_up;
  const double mib = static_cast<double>(s.size) / (1 << 20);
  auto q = [](const fs::path& p) { return "\"" + p.string() + "\""; };
  for (int r = 0; r < s.rounds; ++r) {
    for (const char* name : {"down-ours", "up-ours", "down-ssh", "up-ssh"}) fs::remove(dir / name);
    auto ours = [&] {
      ours_down.push_back(mib / seconds_of([&] {
        json a = bridge.call("sftp_download", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-dl-{}", r)},
                                               {"remotePath", source.string()}, {"localPath", (dir / "down-ours").string()},
                                               {"conflictAction", "overwrite"}, {"fileSize", s.size}});
        if (!a.contains("ok")) throw std::runtime_error("sftp_download: " + a.dump());
      }));
      ours_up.push_back(mib / seconds_of([&] {
        json a = bridge.call("sftp_upload", {{"sessionId", bridge.session()}, {"transferId", fmt::format("big-ul-{}", r)},
                                             {"localPath", source.string()}, {"remotePath", (dir / "up-ours").string()},
                                             {"conflictAction", "overwrite"}, {"fileSize", s.size}});
        if (!a.contains("ok")) throw std::runtime_error("sftp_upload: " + a.dump());
      }));
    };
    auto openssh = [&] {
      ssh_down.push_back(mib / seconds_of([&] { openssh_sftp(sshd, s, dir, "get " + q(source) + " " + q(dir / "down-ssh")); }));
      ssh_up.push_back(mib / seconds_of([&] { openssh_sftp(sshd, s, dir, "put " + q(source) + " " + q(dir / "up-ssh")); }));
    };
    if (r % 2 == 0) {
      ours();
      openssh();
    } else {
      openssh();
      ours();
    }
    fmt::print("round {}: ours down {:.0f} up {:.0f} MiB/s; OpenSSH sftp down {:.0f} up {:.0f} MiB/s\n", r + 1,
               ours_down.back(), ours_up.back(), ssh_down.back(), ssh_up.back());
    std::fflush(stdout);
    if (r == 0) {
      for (const char* name : {"down-ours", "up-ours", "down-ssh", "up-ssh"}) {
        if (!same_content(source, dir / name)) throw std::runtime_error(std::string(name) + " differs from the source");
      }
    }
  }
  fmt::print("\nbig file, {} MiB, median of {} rounds (MiB/s)   ours   OpenSSH sftp   ours/OpenSSH\n", s.size >> 20, s.rounds);
  fmt::print("  download {:>40.0f} {:>10.0f}      {:.2f}\n", median(ours_down), median(ssh_down),
             median(ours_down) / median(ssh_down));
  fmt::print("  upload   {:>40.0f} {:>10.0f}      {:.2f}\n\n", median(ours_up), median(ssh_up),
             median(ours_up) / median(ssh_up));
  fs::remove(source);
  for (const char* name : {"down-ours", "up-ours", "down-ssh", "up-ssh"}) fs::remove(dir / name);
}

// The relative paths of the fixture tree.
std::vector<std::string> tree_files(const Settings& s) {
  std::vector<std::string> out;
  const int per_folder = (s.files + s.folders - 1) / s.folders;
  for (int f = 0, n = 0; f < s.folders; ++f) {
    for (int i = 0; i < per_folder && n < s.files; ++i, ++n) out.push_back(fmt::format("d{:03}/f{:04}.bin", f, i));
  }
  return out;
}

void make_tree(const fs::path& root, const std::vector<std::string>& files, std::uint64_t size) {
  std::mt19937_64 rng(5);
  std::string bytes(size, '\0');
  for (const auto& rel : files) {
    for (auto& c : bytes) c = static_cast<char>(rng());
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  for (auto& e : fs::recursive_directory_iterator(root)) fs::permissions(e.path(), fs::perms::all);
  fs::permissions(root, fs::perms::all);
}

bool same_tree(const fs::path& a, const fs::path& b, const std::vector<std::string>& files) {
  for (const auto& rel : files) {
    if (!fs::exists(b / rel) || !same_content(a / rel, b / rel)) return false;
  }
  return true;
}

void small_files(const Sshd& sshd, Bridge& bridge, const Settings& s, const fs::path& dir) {
  const auto files = tree_files(s);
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
  const std::string user_host = std::string(Sshd::kUser) + "@127.0.0.1";
  std::string connect = "ssh -a -x";
  for (auto& o : ssh_options(sshd, s.cipher)) connect += " " + o;
  auto lftp = [&](const std::string& mirror) {
    run_or_throw({"/usr/bin/lftp", "-c",
                  "set sftp:connect-program '" + connect + "'; set net:max-retries 1; open -u " + std::string(Sshd::kUser) +
                      ", -p " + std::to_string(sshd.port()) + " sftp://127.0.0.1; " + mirror},
                 "lftp");
  };
  const std::string rclone_remote = fmt::format(":sftp,host=127.0.0.1,port={},user={},key_file={}:", sshd.port(),
                                                Sshd::kUser, sshd.key().string());
  auto rclone = [&](const std::string& from, const std::string& to) {
    run_or_throw({"/usr/bin/rclone", "copy", "-q", "--transfers", "8",
                  "--sftp-disable-hashcheck", "--config", (dir / "rclone.conf").string(), from, to},
                 "rclone");
  };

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
    row.down = seconds_of([&] { rclone(rclone_remote + remote_src.string(), d.string()); });
    if (!same_tree(remote_src, d, files)) throw std::runtime_error("rclone's download tree differs");
    row.up = seconds_of([&] { rclone(local_src.string(), rclone_remote + u.string()); });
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
      else throw std::invalid_argument("unknown argument " + arg);
    }
    const fs::path dir = s.base / fmt::format("brinvale-transfer-bench-{}", ::getpid());
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::all);
    {
      Sshd sshd(dir / "sshd", pick_port(), s.cipher);
      Bridge bridge(dir / "bridge-home", sshd);
      fmt::print("over SSH on loopback to sshd (internal-sftp), cipher {}; ours through brinvale-bridge\n\n", s.cipher);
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
