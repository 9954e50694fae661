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
  acknowledging = false;
  waiting_since.reset();
}

bool TerminalOutputState::acknowledge(std::string_view id, std::uint64_t bytes,
                                      std::chrono::steady_clock::time_point now) {
  if (!channel || *channel != id) return false;
  acknowledging = true;
  unacknowledged -= std::min(bytes, unacknowledged);
  if (waiting_since) waiting_since = now;
  return true;
}

bool TerminalOutputState::held_back(std::chrono::steady_clock::time_point now) {
  if (!acknowledging || unacknowledged < kUnacknowledgedLimit) {
    waiting_since.reset();
    return false;
  }
  if (!waiting_since) waiting_since = now;
  if (now - *waiting_since < kAcknowledgementStall) return true;
  acknowledging = false;
  waiting_since.reset();
  return false;
}

void append_to_history(std::deque<std::uint8_t>& history, std::string_view block) {
  history.insert(history.end(), block.begin(), block.end());
  if (history.size() <= kHistoryCap) return;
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
      ended = true;
      return true;
    }
    return false;
  };

  if (scan.carry_length > 0) {
    std::string window(scan.carry.data(), scan.carry_length);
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
  if (pending_.size() > kFlushAbove) {
    deadline_.reset();
    flush();
    return;
  }
  if (scan_.synchronized) {
    const auto held_until = now + std::chrono::duration_cast<Clock::duration>(kSyncDelay);
    if (!deadline_) {
      deadline_ = held_until;
    } else if (old_length == 0 && *deadline_ < held_until) {
      deadline_ = held_until;
    }
    return;
  }
  if ((chunk.size() < kImmediateBelow && old_length == 0) || ended) {
    deadline_.reset();
    flush();
    return;
  }
  if (!deadline_) deadline_ = now + std::chrono::duration_cast<Clock::duration>(kCoalescingDelay);
}

void OutputCoalescer::on_deadline() {
  deadline_.reset();
  scan_.synchronized = false;
  flush();
}

void OutputCoalescer::flush() {
  if (pending_.empty()) return;
  std::vector<std::uint8_t> block = std::exchange(pending_, std::vector<std::uint8_t>());
  pending_.reserve(kPendingReserve);
  flush_(std::move(block));
}

}  // namespace brinvale::ssh
