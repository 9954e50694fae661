#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvale::ssh {

// The output side of one session: the terminal history and the attached output channel
// (the id of the page's byte channel). Guarded by the session's output mutex.
struct TerminalOutputState {
  std::deque<std::uint8_t> history;
  std::optional<std::string> channel;
};

// The history is cut back once it holds more than this many bytes...
inline constexpr std::size_t kHistoryCap = 0x50000;
// ...by at least this many bytes from its front.
inline constexpr std::size_t kHistoryTrimStep = 0x10000;

// Appends a flushed block to the history and trims its front when it grew past the cap:
// at least the trim step and at least down to the cap, then on past UTF-8 continuation
// bytes so that the history starts on the first byte of a character.
void append_to_history(std::deque<std::uint8_t>& history, std::string_view block);

// The synchronized-output markers of a stream seen chunk by chunk; the last 7 bytes are
// carried over so that a marker split across chunks is found.
struct SyncScan {
  std::array<char, 7> carry{};
  std::size_t carry_length = 0;
  bool synchronized = false;
};

// Scans one chunk for ESC [ ? 2026 h (start) and ESC [ ? 2026 l (end), updating the
// state; true when an end marker was seen in this chunk.
bool scan_dec_sync_mode(SyncScan& scan, std::string_view chunk);

// Gathers the shell's output between the shell and the page: small echoes on an empty
// buffer leave at once, bulk output after at most 750 µs or from 128 KiB on, and a
// synchronized update is held back until it ends (at most 4 ms).
class OutputCoalescer {
 public:
  using Clock = std::chrono::steady_clock;
  // Receives every flushed block; never an empty one.
  using Flush = std::function<void(std::vector<std::uint8_t> block)>;

  static constexpr std::size_t kFlushAbove = 0x1ffff;
  static constexpr std::size_t kImmediateBelow = 129;
  static constexpr std::chrono::nanoseconds kCoalescingDelay{750'000};
  static constexpr std::chrono::nanoseconds kSyncDelay{4'000'000};

  explicit OutputCoalescer(Flush flush);

  void on_chunk(std::string_view chunk, Clock::time_point now);
  // When on_deadline must run at the latest; none while nothing waits.
  std::optional<Clock::time_point> deadline() const { return deadline_; }
  // The deadline passed: whatever is pending leaves, a synchronized update included.
  void on_deadline();
  // Sends whatever is pending now.
  void flush();

  bool synchronized() const { return scan_.synchronized; }

 private:
  Flush flush_;
  std::vector<std::uint8_t> pending_;
  SyncScan scan_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace brinvale::ssh
