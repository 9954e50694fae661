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

// How far the attached channel's page may fall behind, in time rather than bytes: a page that
// acknowledges what it has handed to its terminal (its first acknowledgement says it does) is
// sent at most about what it hands on in kAllowanceTime ahead of its acknowledgements. Its
// rate is measured from the acknowledgements that come while it is held back (it then has
// output waiting, so they come as fast as its terminal takes it); until then, and never
// below, kMinAllowance, and never above kMaxAllowance. While the page holds its allowance the
// shell channel is not read, so the server stops at the channel's window and a typed key's
// echo waits behind the allowance, one read of the shell and the window libssh keeps open
// (up to 1.28 MB in 0.10, with no setter), not behind all the server could send. (Under a
// flood a frame of the window's page takes some 30 to 50 ms on a machine drawing in software;
// less than 100 ms of allowance leaves its terminal smaller blocks, more frames per byte and a
// slower flood, for little less wait.)
inline constexpr std::chrono::milliseconds kAllowanceTime{100};
// The least is twice the step the terminal view acknowledges in (64 KiB, or what it has after
// 100 ms): output too slow to fill a step before the delay is never held back.
inline constexpr std::uint64_t kMinAllowance = 0x20000;
inline constexpr std::uint64_t kMaxAllowance = 0x200000;
// A rate is taken over at least this long a stretch of held-back time and this many bytes.
inline constexpr std::chrono::milliseconds kRateSpan{50};
inline constexpr std::uint64_t kRateBytes = 0x10000;
// A page that acknowledged nothing for this long while it was held back is not waited for
// any more (a page gone without detaching); its next acknowledgement holds it back again.
inline constexpr std::chrono::milliseconds kAcknowledgementStall{5000};

// The output side of one session: the terminal history and the attached output channel
// (the id of the page's byte channel) with its flow control. Guarded by the session's
// output mutex.
struct TerminalOutputState {
  using Clock = std::chrono::steady_clock;

  std::deque<std::uint8_t> history;
  std::optional<std::string> channel;
  // Bytes sent on the attached channel that its page has not acknowledged; whether that page
  // acknowledges.
  std::uint64_t unacknowledged = 0;
  bool acknowledging = false;
  // Since when the shell channel waits without an acknowledgement (none: it does not wait).
  std::optional<Clock::time_point> waiting_since;
  // The page's measured rate in bytes per second (0: not measured yet), and the stretch of
  // held-back time being measured: since when, and what was acknowledged in it.
  double rate = 0;
  std::optional<Clock::time_point> measured_since;
  std::uint64_t measured_bytes = 0;

  // Installs (or, with none, drops) the attached channel with a fresh flow control.
  void set_channel(std::optional<std::string> id);
  // Counts a block sent on the attached channel.
  void sent(std::size_t bytes) { unacknowledged += bytes; }
  // The page of `id` has written `bytes` more: false when `id` is not the attached channel.
  bool acknowledge(std::string_view id, std::uint64_t bytes, Clock::time_point now);
  // How many bytes the page may be ahead of its acknowledgements now.
  std::uint64_t allowance() const;
  // Whether the shell channel waits for the page now; a page stalled past the limit stops
  // being waited for.
  bool held_back(Clock::time_point now);

 private:
  void end_measurement(Clock::time_point now);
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
