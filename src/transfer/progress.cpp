/*
 * Turns the state of a transfer into progress events and limits how often they go out. A caller
 * starts with begin_copy(), which sets the offset and the two instants that chunk_done() and
 * speed() measure from, then calls chunk_done() after each chunk. Reports pass through send(),
 * which builds the record and hands its JSON to the app.
 */
#include "transfer/progress.h"

#include <limits>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.h"
#include "base/utf8.h"
#include "app/json.h"

namespace brinvale::transfer {

app::Json TransferProgress::to_json() const {
  app::Json j = app::Json::object();
  j["transfer_id"] = transfer_id;
  j["file_name"] = file_name;
  j["direction"] = direction;
  j["bytes_transferred"] = bytes_transferred;
  j["total_bytes"] = total_bytes;
  j["speed_bytes_per_sec"] = speed_bytes_per_sec;
  j["is_complete"] = is_complete;
  j["error"] = app::value_or_null(error);
  return j;
}

std::string progress_event_name(std::string_view transfer_id) { return fmt::format("sftp:progress:{}", transfer_id); }

std::string display_file_name(std::string_view path) {
  // The path "a//b/." gives the pieces a and b, so the name is b. In "/." no piece comes before
  // the dot, so it is kept and the result is "file".
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view piece = path.substr(at, slash - at);
    // "." in the middle or at the end names the folder before it.
    if (!piece.empty() && !(piece == "." && !parts.empty())) parts.push_back(piece);
    at = slash + 1;
  }
  if (parts.empty() || parts.back() == ".." || parts.back() == ".") return "file";
  return to_utf8_lossy(parts.back());
}

std::uint64_t mean_speed(std::uint64_t count, std::uint64_t start_offset, std::chrono::steady_clock::duration elapsed) {
  // Unsigned subtraction would wrap for a count below the offset. Going from offset 1000 to count
  // 3000 in 1.5 seconds gives 1333.
  const std::uint64_t moved = count > start_offset ? count - start_offset : 0;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (seconds <= 0) return 0;
  const double speed = static_cast<double>(moved) / seconds;
  // As a double the limit rounds up to 2^64, so this catches the values too large for the cast
  // below.
  if (speed >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(speed);
}

// event_ is declared before transfer_id_ and so is built first; in the other order it would read
// an id already moved away.
ProgressReporter::ProgressReporter(app::AppHandle& app, std::string transfer_id, std::string file_name,
                                   std::string direction, bool silent)
    : app_(app),
      event_(progress_event_name(transfer_id)),
      transfer_id_(std::move(transfer_id)),
      file_name_(std::move(file_name)),
      direction_(std::move(direction)),
      silent_(silent) {}

void ProgressReporter::send(std::uint64_t bytes, std::uint64_t total, std::uint64_t speed, bool complete,
                            std::optional<std::string> error) const {
  if (silent_) return;
  TransferProgress p{transfer_id_, file_name_, direction_, bytes, total, speed, complete, std::move(error)};
  try {
    app_.emit(event_, p.to_json());
  } catch (...) {
  }
}

void ProgressReporter::begin_copy(std::uint64_t offset, std::uint64_t expected) {
  offset_ = offset;
  start_ = last_ = Clock::now();
  // An expected size of 131072 sends nothing here, 131073 does.
  if (expected > kOpeningReportAbove) send(offset, expected, 0, false);
}

void ProgressReporter::chunk_done(std::uint64_t count, std::uint64_t total) {
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_);
  if (since.count() < 100) return;
  send(count, total, speed(count), false);
  // Read again after the send, so the time spent delivering a report does not count towards the
  // next interval.
  last_ = Clock::now();
}

std::uint64_t ProgressReporter::speed(std::uint64_t count) const { return mean_speed(count, offset_, Clock::now() - start_); }

}  // namespace brinvale::transfer
