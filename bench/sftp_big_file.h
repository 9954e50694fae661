#pragma once

// One big file both ways over SFTP: sftp_download and sftp_upload through brinvale-bridge
// against OpenSSH's `sftp` (get/put) with its defaults and with `-B 262144 -R 64`, and against
// `rclone copyto`, in alternated rounds. Each run of ours logs in afresh (the peers' time
// holds their process start and login); the time of ours once logged in is printed beside.
//
// With a server namespace (scripts/bench latency), the round trip under our download (ping)
// and the most bytes in flight on the server's socket (ss) are measured, and the bound a
// receive window of `window` bytes gives at that round trip is printed.
#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "big_file.h"
#include "cpu.h"
#include "ssh_bench.h"

namespace brinvale::bench {

struct BigFileSettings {
  std::uint64_t size = 1ULL << 30;
  // The receive window whose bound is printed (what our SFTP channels offer; libssh alone
  // keeps 1,280,000).
  std::uint64_t window = 8u << 20;

  bool take(Arguments& args) {
    if (args.is("--size")) size = args.size();
    else if (args.is("--window")) window = args.size();
    else return false;
    return true;
  }
};

inline std::string captured(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// While it lives, samples the server's side of the link (only with a server namespace): the
// round trip by ping and the bytes in flight on the sshd's established sockets by ss.
class LinkProbe {
 public:
  LinkProbe(const SshSettings& s, std::uint16_t port) {
    if (s.server_netns.empty()) return;
    const std::string ss = fmt::format("/usr/sbin/ip netns exec {} ss -tinH state established '( sport = :{} )' 2>/dev/null",
                                       s.server_netns, port);
    const std::string ping = fmt::format("ping -n -c 1 -W 2 {} 2>/dev/null", s.host);
    thread_ = std::thread([this, ss, ping] {
      static const std::regex unacked(R"(unacked:(\d+))"), mss(R"(\bmss:(\d+))"), rtt(R"(time=([0-9.]+) ms)");
      for (int i = 0; !stop_.load(); ++i) {
        const std::string out = captured(ss);
        std::smatch u, m;
        if (std::regex_search(out, u, unacked) && std::regex_search(out, m, mss)) {
          const std::uint64_t bytes = std::stoull(u[1]) * std::stoull(m[1]);
          std::lock_guard lock(mutex_);
          in_flight_ = std::max(in_flight_, bytes);
        }
        if (i % 3 == 0) {
          const std::string answer = captured(ping);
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

inline void big_file(SshBench& bench, const SshSettings& s, const BigFileSettings& big) {
  const stdfs::path dir = bench.scratch.path();
  const stdfs::path source = dir / "big-source";
  make_random_file(source, big.size);
  stdfs::permissions(source, stdfs::perms::all);
  auto q = [](const stdfs::path& p) { return "\"" + p.string() + "\""; };
  // OpenSSH's server takes no WRITE of 262144 bytes ("Outbound message too long"): that
  // client's upload sends the largest it takes, 255 KiB.
  const std::vector<std::string> big_buffers = {"-B", "262144", "-R", "64"};
  const std::vector<std::string> big_buffers_up = {"-B", "261120", "-R", "64"};
  const SshClients& peers = bench.peers;
  const std::string remote = peers.remote();
  // The clients' processor seconds per GiB downloaded, login included on both sides: the
  // bridge's from its connect, sftp's with its ssh from their start.
  const double gib = static_cast<double>(big.size) / (1 << 30);
  Times ours_cpu, sftp_cpu;
  std::vector<PeerClient> others;
  others.push_back({"OpenSSH sftp",
                    [&](const stdfs::path& to) {
                      const double before = children_cpu_seconds();
                      peers.sftp("get " + q(source) + " " + q(to));
                      sftp_cpu.add((children_cpu_seconds() - before) / gib);
                    },
                    [&](const stdfs::path& to) { peers.sftp("put " + q(source) + " " + q(to)); }});
  others.push_back({"sftp -B 262144 -R 64",
                    [&](const stdfs::path& to) { peers.sftp("get " + q(source) + " " + q(to), big_buffers); },
                    [&](const stdfs::path& to) { peers.sftp("put " + q(source) + " " + q(to), big_buffers_up); }});
  others.push_back({"rclone copyto", [&](const stdfs::path& to) { peers.rclone({"copyto", remote + source.string(), to.string()}); },
                    [&](const stdfs::path& to) { peers.rclone({"copyto", source.string(), remote + to.string()}); }});

  OursTimes ours_down, ours_up;
  std::uint64_t in_flight = 0;
  std::vector<double> rtts;
  auto ours = [&](const stdfs::path& down, const stdfs::path& up) {
    double before = 0;
    ours_down.run(bench.bridge, [&] {
      before = cpu_seconds_of(bench.bridge.pid());
      return bench.connect();
    }, [&](const std::string& session) {
      LinkProbe probe(s, bench.sshd.port());
      ours_down.work.time([&] { transfer_file(bench.bridge, session, true, source, down, big.size); });
      ours_cpu.add((cpu_seconds_of(bench.bridge.pid()) - before) / gib);
      probe.finish();
      in_flight = std::max(in_flight, probe.most_in_flight());
      if (probe.round_trip_ms() > 0) rtts.push_back(probe.round_trip_ms());
    });
    ours_up.run(bench.bridge, [&] { return bench.connect(); }, [&](const std::string& session) {
      ours_up.work.time([&] { transfer_file(bench.bridge, session, false, source, up, big.size); });
    });
  };
  big_file_rounds(s.rounds, source, dir, ours, others, [&](int round) {
    fmt::print("round {}: ours down {:.2f} s (logged in {:.2f}) up {:.2f} s (logged in {:.2f});", round + 1,
               ours_down.from_login().last(), ours_down.work.last(), ours_up.from_login().last(), ours_up.work.last());
    for (const auto& p : others) fmt::print("  {} down {:.2f} up {:.2f};", p.name, p.down_times.last(), p.up_times.last());
    fmt::print(" s\n");
    flush();
  });

  print_big_file("big file over SFTP", s.rounds, big.size, ours_down, ours_up, others);
  // The goals of the download: its speed against sftp and rclone, its processor time.
  fmt::print("  download goals: OpenSSH sftp {}, rclone copyto {}\n", judged(others[0].down_times, ours_down.from_login(), 1.2),
             judged(others[2].down_times, ours_down.from_login(), 1.0));
  fmt::print("  client CPU per GiB downloaded: ours {:.2f} s ({:.2f}-{:.2f}), sftp + ssh {:.2f} s ({:.2f}-{:.2f}) {}\n",
             ours_cpu.median(), ours_cpu.low(), ours_cpu.high(), sftp_cpu.median(), sftp_cpu.low(), sftp_cpu.high(),
             goal_text(ours_cpu.median() <= sftp_cpu.median(), "ours at most sftp + ssh"));
  if (!s.server_netns.empty()) {
    const double rtt = rtts.empty() ? 0 : median(rtts);
    fmt::print("  round trip under our download (ping): {:.1f} ms; a receive window of {} B allows {:.1f} MiB/s at it;"
               " most bytes in flight on the server's socket: {} B\n",
               rtt, big.window, rtt > 0 ? static_cast<double>(big.window) / (rtt / 1000) / (1 << 20) : 0.0, in_flight);
  }
  fmt::print("\n");
  flush();
  stdfs::remove(source);
}

}  // namespace brinvale::bench
