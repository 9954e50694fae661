#pragma once

// What every single-file transfer shares: the progress record and its event, the texts of
// a skip and a cancellation, the display name of a path, and the cadence of the reports.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/json.h"

#include "base/debug_text.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::transfer {

inline constexpr std::string_view kTransferCancelled = "Transfer cancelled by user";
inline constexpr std::string_view kSkippedFileExists = "Skipped (file exists)";
// Files above this size get an opening report.
inline constexpr std::uint64_t kOpeningReportAbove = 131072;

// The payload of "sftp:progress:{id}".
struct TransferProgress {
  std::string transfer_id;
  std::string file_name;
  std::string direction;  // "download" or "upload"
  std::uint64_t bytes_transferred = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t speed_bytes_per_sec = 0;
  bool is_complete = false;
  std::optional<std::string> error;

  app::Json to_json() const;
};

std::string progress_event_name(std::string_view transfer_id);

// The last component of a slash-separated path as text (invalid UTF-8 replaced); "file" when
// it has none ("/", "", a path ending in "..").
std::string display_file_name(std::string_view path);

// Mean speed: the bytes moved since the start (count above the starting offset) over the
// seconds since the start, truncated and saturated; 0 when no time has passed.
std::uint64_t mean_speed(std::uint64_t count, std::uint64_t start_offset, std::chrono::steady_clock::duration elapsed);

// Sends the events of one transfer. A failure to deliver one is ignored. A silent reporter
// sends nothing (a transfer that is one leg of a longer copy, which reports for itself).
class ProgressReporter {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressReporter(app::AppHandle& app, std::string transfer_id, std::string file_name, std::string direction,
                   bool silent = false);

  void send(std::uint64_t bytes, std::uint64_t total, std::uint64_t speed, bool complete,
            std::optional<std::string> error = std::nullopt) const;

  // The copy starts at `offset`: both instants are now. Sends the opening report when the
  // expected size is above kOpeningReportAbove.
  void begin_copy(std::uint64_t offset, std::uint64_t expected);
  // After a chunk reached the target: a periodic report when at least 100 whole
  // milliseconds passed since the last one. `total` is what the report carries.
  void chunk_done(std::uint64_t count, std::uint64_t total);
  std::uint64_t speed(std::uint64_t count) const;

  // The one event that ends a transfer in the copy: a failure or a cancellation.
  void failed(std::uint64_t count, std::uint64_t total, const std::string& message) const {
    send(count, total, 0, true, message);
  }
  // Success: both sizes are the count.
  void finished(std::uint64_t count, std::uint64_t speed = 0) const { send(count, count, speed, true); }

 private:
  app::AppHandle& app_;
  std::string event_;
  std::string transfer_id_;
  std::string file_name_;
  std::string direction_;
  bool silent_ = false;
  std::uint64_t offset_ = 0;
  Clock::time_point start_{};
  Clock::time_point last_{};
};

}  // namespace brinvale::transfer
