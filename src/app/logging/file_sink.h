#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

#include "app/logging/log_file.h"

namespace brinvale::app::logging {

// The spdlog sink for the log file (see LogFile for the size rule). Every record is written
// straight through, nothing is buffered. A record the file cannot take is reported on the
// `report` stream (stderr in the program) and never to the caller, as
//
//   "Error performing logging.\n\tattempted to log: <line>\n\trecord: level <LEVEL>, target <target>"
//   "\n\tlogging error: <what failed>"
//
// with no line break at the end; <line> is the formatted line without its final line break.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Throws std::runtime_error when the file cannot be opened, measured or begun anew.
  FileSink(std::filesystem::path path, std::uint64_t limit, std::FILE* report = stderr);

 protected:
  void sink_it_(const spdlog::details::log_msg& record) override;
  void flush_() override {}

 private:
  void report_failure(std::string_view line, const spdlog::details::log_msg& record,
                      std::string_view error) noexcept;

  LogFile file_;
  std::FILE* report_;
};

}  // namespace brinvale::app::logging
