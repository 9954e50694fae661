#pragma once

// How every benchmark reports: the machine's load beside the figures, each figure as the
// median of its rounds with the lowest and highest round, and ratios always as the peer's
// time over ours (above 1: ours is faster), their spread the rounds' own ratios.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "timing.h"

namespace brinvale::bench {

// What the summaries say of their ratio lines.
inline constexpr const char* kRatioLegend =
    "ratios are peer time / ours, median of the rounds (lowest-highest round): above 1 = ours is faster";

// The machine's load, which other work may share: compare ratios, not times across runs.
inline std::string load_text() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("load {} {} {} on {} cores", one, five, fifteen, ::sysconf(_SC_NPROCESSORS_ONLN));
}

// "1.234 s (1.200-1.300)".
inline std::string times_text(const Times& t) {
  return fmt::format("{:.3f} s ({:.3f}-{:.3f})", t.median(), t.low(), t.high());
}

// The same as a rate of `mib` MiB: "812.3 MiB/s (790.1-830.0)".
inline std::string rate_text(const Times& t, double mib) {
  return fmt::format("{:.1f} MiB/s ({:.1f}-{:.1f})", mib / t.median(), mib / t.high(), mib / t.low());
}

// Peer time / ours from the medians.
inline double ratio(const Times& peer, const Times& ours) { return peer.median() / ours.median(); }

// "1.23 (1.10-1.40)": the medians' ratio and the lowest and highest of the rounds' ratios.
inline std::string ratio_text(const Times& peer, const Times& ours) {
  double low = 0, high = 0;
  for (std::size_t i = 0; i < peer.rounds.size() && i < ours.rounds.size(); ++i) {
    const double r = peer.rounds[i] / ours.rounds[i];
    low = i == 0 ? r : std::min(low, r);
    high = i == 0 ? r : std::max(high, r);
  }
  return fmt::format("{:.2f} ({:.2f}-{:.2f})", ratio(peer, ours), low, high);
}

// A figure against its goal: "(goal 1.0: met)".
inline std::string goal_text(bool met, const std::string& goal) {
  return fmt::format("(goal {}: {})", goal, met ? "met" : "MISSED");
}

// A ratio line's ratio with its goal: "1.23 (1.10-1.40) (goal 1.0: met)".
inline std::string judged(const Times& peer, const Times& ours, double goal) {
  return ratio_text(peer, ours) + " " + goal_text(ratio(peer, ours) >= goal, fmt::format("{:.1f}", goal));
}

// A summary's heading: its title, the rounds, the load now and the legend of its ratios.
inline void print_heading(const std::string& title, int rounds) {
  fmt::print("\n{}, {} alternated rounds ({})\n  {}\n", title, rounds, load_text(), kRatioLegend);
}

inline void flush() { std::fflush(stdout); }

}  // namespace brinvale::bench
