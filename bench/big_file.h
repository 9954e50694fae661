#pragma once

// One big file both ways, whatever the protocol: ours (each run on a session of its own,
// its login timed apart) against command-line clients in alternated rounds, and the summary
// of both directions with the ratios peer time / ours from the login and once logged in.
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "quiet_bridge.h"
#include "report.h"

namespace brinvale::bench {

// A command-line client compared with ours: its name, its download and its upload (each
// given what it is to write), and their times.
struct PeerClient {
  std::string name;
  std::function<void(const stdfs::path&)> down;
  std::function<void(const stdfs::path&)> up;
  Times down_times{}, up_times{};
};

// One file by sftp_download (`from` on the server to `to` here) or sftp_upload, overwriting.
inline void transfer_file(QuietBridge& bridge, const std::string& session, bool download, const stdfs::path& from,
                          const stdfs::path& to, std::uint64_t size) {
  static int calls = 0;
  nlohmann::json args = {{"sessionId", session}, {"transferId", fmt::format("file-{}", ++calls)},
                         {"conflictAction", "overwrite"}, {"fileSize", size}};
  args[download ? "remotePath" : "localPath"] = from.string();
  args[download ? "localPath" : "remotePath"] = to.string();
  bridge.ok(download ? "sftp_download" : "sftp_upload", args);
}

// The rounds: in each, ours (ours(download to, upload to)) and every peer download `source`
// into `dir` and upload it there, a different one first each round; the first round's copies
// must equal the source. after_round(round) follows each round.
inline void big_file_rounds(int rounds, const stdfs::path& source, const stdfs::path& dir,
                            const std::function<void(const stdfs::path&, const stdfs::path&)>& ours, std::vector<PeerClient>& peers,
                            const std::function<void(int)>& after_round = {}) {
  alternate(
      rounds, peers.size() + 1,
      [&](std::size_t i, int round) {
        const stdfs::path down = dir / fmt::format("down-{}", i);
        const stdfs::path up = dir / fmt::format("up-{}", i);
        stdfs::remove(down);
        stdfs::remove(up);
        const std::string name = i == 0 ? "ours" : peers[i - 1].name;
        if (i == 0) {
          ours(down, up);
        } else {
          peers[i - 1].down_times.time([&] { peers[i - 1].down(down); });
          peers[i - 1].up_times.time([&] { peers[i - 1].up(up); });
        }
        if (round == 0) {
          if (!same_content(source, down)) throw std::runtime_error(name + "'s download differs from the source");
          if (!same_content(source, up)) throw std::runtime_error(name + "'s upload differs from the source");
        }
        stdfs::remove(down);
        stdfs::remove(up);
      },
      after_round);
}

// The summary: each client's times and rates, then each peer's ratios, judged against
// `goal` when there is one (above 0).
inline void print_big_file(const std::string& title, int rounds, std::uint64_t size, const OursTimes& down,
                           const OursTimes& up, const std::vector<PeerClient>& peers, double goal = 0) {
  const double mib = static_cast<double>(size) / (1 << 20);
  print_heading(fmt::format("{}, {} MiB", title, size >> 20), rounds);
  auto row = [&](const std::string& name, const Times& d, const Times& u) {
    fmt::print("  {:<22} download {}, {}   upload {}, {}\n", name, times_text(d), rate_text(d, mib), times_text(u),
               rate_text(u, mib));
  };
  row("ours from login", down.from_login(), up.from_login());
  row("ours logged in", down.work, up.work);
  for (const auto& p : peers) row(p.name, p.down_times, p.up_times);
  auto ratio_of = [&](const Times& peer, const Times& ours) {
    return goal > 0 ? judged(peer, ours, goal) : ratio_text(peer, ours);
  };
  for (const auto& p : peers) {
    fmt::print("  {:<22} time / ours   download {} [logged in {}]   upload {} [logged in {}]\n", p.name,
               ratio_of(p.down_times, down.from_login()), ratio_text(p.down_times, down.work),
               ratio_of(p.up_times, up.from_login()), ratio_text(p.up_times, up.work));
  }
}

}  // namespace brinvale::bench
