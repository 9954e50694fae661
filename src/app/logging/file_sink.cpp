/*
 * Formats each record and hands the line to the log file, turning a failed append into a report on
 * a separate stream. The base sink holds its mutex around these calls, which is the lock LogFile
 * relies on.
 */
#include "app/logging/file_sink.h"

#include <exception>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/logging/line_format.h"

namespace brinvale::app::logging {

FileSink::FileSink(std::filesystem::path path, std::uint64_t limit, std::FILE* report)
    : file_(std::move(path), limit), report_(report) {}

void FileSink::sink_it_(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t formatted;
  formatter_->format(record, formatted);
  std::string_view line(formatted.data(), formatted.size());
  try {
    // A line that fails here can stay pending in the file object, so a record reported as failed
    // may still be written with a later one.
    file_.append(line);
  } catch (const std::exception& failure) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    report_failure(line, record, failure.what());
  }
}

void FileSink::report_failure(std::string_view line, const spdlog::details::log_msg& record,
                              std::string_view error) noexcept {
  try {
    std::string text = fmt::format(
        "Error performing logging.\n\tattempted to log: {}\n\trecord: level {}, target {}\n\tlogging error: {}",
        line, level_name(record.level), record_target(record), error);
    std::fwrite(text.data(), 1, text.size(), report_);
    std::fflush(report_);
  } catch (...) {
    // Nowhere left to tell.
  }
}

}  // namespace brinvale::app::logging
