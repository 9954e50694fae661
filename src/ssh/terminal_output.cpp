/*
 * Paces shell output on its way to a page. OutputCoalescer joins chunks into blocks and hands them
 * to its callback, using scan_dec_sync_mode to keep a synchronized update together;
 * append_to_history keeps a bounded tail of the output; TerminalOutputState weighs sent bytes
 * against acknowledged ones to tell whether reading should pause. Nothing here reads a clock,
 * starts a timer or takes a lock: callers pass the time in, and must run on_deadline when the
 * deadline comes.
 */
#include "ssh/terminal_output.h"

#include <algorithm>
#include <utility>

namespace brinvale::ssh {
namespace {

constexpr std::string_view kSyncStart = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
constexpr std::size_t kMarkerLength = 8;
constexpr std::size_t kPendingReserve = 65536;

bool is_continuation(std::uint8_t byte) { return byte >= 0x80 && byte <= 0xBF; }

}  // namespace

void TerminalOutputState::set_channel(std::optional<std::string> id) {
  channel = std::move(id);
  unacknowledged = 0;
  // A new page is not held back until its first acknowledgement shows that it sends them.
  acknowledging = false;
  waiting_since.reset();
  rate = 0;
  measured_since.reset();
  measured_bytes = 0;
}

bool TerminalOutputState::acknowledge(std::string_view id, std::uint64_t bytes, Clock::time_point now) {
  // A late acknowledgement for a replaced channel must not reduce the new channel's count.
  if (!channel || *channel != id) return false;
  acknowledging = true;
  // Clamped because the count is unsigned: acknowledging 150 with 100 outstanding gives 0 instead
  // of wrapping round.
  unacknowledged -= std::min(bytes, unacknowledged);
  if (waiting_since) waiting_since = now;
  if (measured_since) {
    measured_bytes += bytes;
    if (now - *measured_since >= kRateSpan && measured_bytes >= kRateBytes) {
      end_measurement(now);
      measured_since = now;  // still held back, as far as is known: the next stretch starts
    }
  }
  return true;
}

std::uint64_t TerminalOutputState::allowance() const {
  const double seconds = std::chrono::duration<double>(kAllowanceTime).count();
  // At 5,000,000 bytes per second this is 500,000 bytes. The minimum applies up to 1,310,720 bytes
  // per second and the maximum from 20,971,520.
  const double bytes = rate * seconds;
  if (bytes <= static_cast<double>(kMinAllowance)) return kMinAllowance;
  if (bytes >= static_cast<double>(kMaxAllowance)) return kMaxAllowance;
  return static_cast<std::uint64_t>(bytes);
}

bool TerminalOutputState::held_back(Clock::time_point now) {
  // This query also changes state: dropping below the allowance closes the running measurement,
  // which may update the rate and so the next allowance.
  if (!acknowledging || unacknowledged < allowance()) {
    waiting_since.reset();
    end_measurement(now);
    return false;
  }
  if (!measured_since) {
    measured_since = now;
    measured_bytes = 0;
  }
  if (!waiting_since) waiting_since = now;
  if (now - *waiting_since < kAcknowledgementStall) return true;
  // Giving up lifts the limit but keeps the unacknowledged count. The measurement is dropped
  // without a sample, as the silent time would drag the rate down.
  acknowledging = false;
  waiting_since.reset();
  measured_since.reset();
  return false;
}

// A stretch long enough and with enough bytes gives a sample; the rate follows the samples,
// half the old value and half the new one.
void TerminalOutputState::end_measurement(Clock::time_point now) {
  if (!measured_since) return;
  const auto span = now - *measured_since;
  if (span >= kRateSpan && measured_bytes >= kRateBytes) {
    const double sample = static_cast<double>(measured_bytes) / std::chrono::duration<double>(span).count();
    // The first sample is taken whole, since averaging with 0 would halve it. Later, a rate of
    // 1,000,000 and a sample of 3,000,000 give 2,000,000.
    rate = rate == 0 ? sample : (rate + sample) / 2;
  }
  measured_since.reset();
  measured_bytes = 0;
}

void append_to_history(std::deque<std::uint8_t>& history, std::string_view block) {
  history.insert(history.end(), block.begin(), block.end());
  if (history.size() <= kHistoryCap) return;
  // Cutting a whole step avoids a trim on every block: at 327,690 bytes the excess is 10, yet
  // 65,536 go.
  std::size_t drop = std::max(kHistoryTrimStep, history.size() - kHistoryCap);
  drop = std::min(drop, history.size());
  while (drop < history.size() && is_continuation(history[drop])) ++drop;
  history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool scan_dec_sync_mode(SyncScan& scan, std::string_view chunk) {
  if (chunk.empty()) return false;
  bool ended = false;
  auto look_at = [&](std::string_view stretch) {
    if (stretch == kSyncStart) {
      scan.synchronized = true;
      return true;
    }
    if (stretch == kSyncEnd) {
      scan.synchronized = false;
      // Stays true even if a later start marker in the same chunk turns `synchronized` on again.
      ended = true;
      return true;
    }
    return false;
  };

  if (scan.carry_length > 0) {
    std::string window(scan.carry.data(), scan.carry_length);
    // Seven bytes from each side are enough for any split 8-byte marker. Every position tried
    // starts in the carried bytes, so markers wholly inside the chunk are left to the loop below.
    // This part runs first because the last marker in stream order must decide the state.
    window.append(chunk.substr(0, std::min<std::size_t>(7, chunk.size())));
    for (std::size_t at = 0; at + kMarkerLength <= window.size(); ++at) {
      look_at(std::string_view(window).substr(at, kMarkerLength));
    }
  }
  if (chunk.size() >= kMarkerLength) {
    for (std::size_t at = 0; at + kMarkerLength <= chunk.size();) {
      if (chunk[at] == '\x1b' && look_at(chunk.substr(at, kMarkerLength))) {
        at += kMarkerLength;
      } else {
        ++at;
      }
    }
  }

  if (chunk.size() >= 7) {
    std::copy(chunk.end() - 7, chunk.end(), scan.carry.begin());
    scan.carry_length = 7;
  } else {
    // A short chunk is joined to the old carry, so a marker spread over three or more chunks is
    // still found.
    std::string joined(scan.carry.data(), scan.carry_length);
    joined.append(chunk);
    const std::size_t keep = std::min<std::size_t>(7, joined.size());
    std::copy(joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end(), scan.carry.begin());
    scan.carry_length = keep;
  }
  return ended;
}

OutputCoalescer::OutputCoalescer(Flush flush) : flush_(std::move(flush)) { pending_.reserve(kPendingReserve); }

void OutputCoalescer::on_chunk(std::string_view chunk, Clock::time_point now) {
  const bool ended = scan_dec_sync_mode(scan_, chunk);
  const std::size_t old_length = pending_.size();
  pending_.insert(pending_.end(), chunk.begin(), chunk.end());
  // The size limit comes before the synchronized check, so an endless update cannot grow the
  // buffer without bound.
  if (pending_.size() > kFlushAbove) {
    deadline_.reset();
    flush();
    return;
  }
  if (scan_.synchronized) {
    const auto held_until = now + std::chrono::duration_cast<Clock::duration>(kSyncDelay);
    // A deadline already running for waiting bytes is kept, so further chunks cannot keep
    // postponing them.
    if (!deadline_) {
      deadline_ = held_until;
    } else if (old_length == 0 && *deadline_ < held_until) {
      deadline_ = held_until;
    }
    return;
  }
  // A 128-byte chunk on an empty buffer leaves at once, while 129 bytes wait for the delay. An
  // ended update leaves without waiting.
  if ((chunk.size() < kImmediateBelow && old_length == 0) || ended) {
    deadline_.reset();
    flush();
    return;
  }
  if (!deadline_) deadline_ = now + std::chrono::duration_cast<Clock::duration>(kCoalescingDelay);
}

void OutputCoalescer::on_deadline() {
  deadline_.reset();
  // If the end marker never comes, later output must not go on being held as part of the update.
  scan_.synchronized = false;
  flush();
}

void OutputCoalescer::flush() {
  if (pending_.empty()) return;
  // The buffer is emptied before the callback runs, so a callback that throws does not cause the
  // same bytes to be sent twice.
  std::vector<std::uint8_t> block = std::exchange(pending_, std::vector<std::uint8_t>());
  pending_.reserve(kPendingReserve);
  flush_(std::move(block));
}

}  // namespace brinvale::ssh
