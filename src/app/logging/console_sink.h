#pragma once

#include <cstdio>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace brinvale::app::logging {

// Writes every record to a console stream and flushes it at once. A stream that cannot take a
// record is passed over silently: there is nowhere better to say so. The lock is this sink's
// own, not shared with other streams.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit ConsoleSink(std::FILE* stream) : stream_(stream) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override;

 private:
  std::FILE* stream_;
};

}  // namespace brinvale::app::logging
