#pragma once

// Timing shared by the benchmarks: a run's wall time, one figure over several rounds, and the
// rounds of several clients in turn.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace brinvale::bench {

// The wall time of one run, in seconds.
inline double seconds_of(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) throw std::logic_error("the median of no rounds");
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One figure (seconds) over the rounds, in round order.
struct Times {
  std::vector<double> rounds;

  void add(double seconds) { rounds.push_back(seconds); }
  // Times the run and adds its seconds.
  void time(const std::function<void()>& run) { add(seconds_of(run)); }
  double median() const { return bench::median(rounds); }
  double low() const { return *std::min_element(rounds.begin(), rounds.end()); }
  double high() const { return *std::max_element(rounds.begin(), rounds.end()); }
  double last() const { return rounds.back(); }
};

// Two figures added round by round, e.g. a login and the work after it; a figure never
// measured counts as nothing.
inline Times operator+(const Times& a, const Times& b) {
  if (a.rounds.empty()) return b;
  if (b.rounds.empty()) return a;
  if (a.rounds.size() != b.rounds.size()) throw std::logic_error("figures of different rounds");
  Times sum;
  for (std::size_t i = 0; i < a.rounds.size(); ++i) sum.add(a.rounds[i] + b.rounds[i]);
  return sum;
}

// Runs `rounds` rounds in which each of `clients` runs once (run(client, round)), each round
// starting with the next client, so that none always meets a cold or a warm server or
// follows the same neighbour; after_round(round) follows each round.
inline void alternate(int rounds, std::size_t clients, const std::function<void(std::size_t, int)>& run,
                      const std::function<void(int)>& after_round = {}) {
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t k = 0; k < clients; ++k) run((k + static_cast<std::size_t>(r)) % clients, r);
    if (after_round) after_round(r);
  }
}

}  // namespace brinvale::bench
