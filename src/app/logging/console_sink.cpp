/*
 * Formats each record into a local buffer, then writes and flushes it without checking either
 * result.
 */
#include "app/logging/console_sink.h"

namespace brinvale::app::logging {

void ConsoleSink::sink_it_(const spdlog::details::log_msg& record) {
  spdlog::memory_buf_t line;
  formatter_->format(record, line);
  std::fwrite(line.data(), 1, line.size(), stream_);
  std::fflush(stream_);
}

void ConsoleSink::flush_() { std::fflush(stream_); }

}  // namespace brinvale::app::logging
