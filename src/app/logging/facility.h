#pragma once

#include <memory>
#include <string_view>

#include "app/logging/log.h"

namespace spdlog {
class logger;
}

namespace brinvale::app::logging {

// One logger with two outputs: the console stream first, then the log file. Every level is
// written for every target, each record synchronously on the calling thread and flushed at
// once. Each output has its own lock, so lines never mix within an output.
//
// The program holds one, set up by install(); tests build their own.
class Facility {
 public:
  // Creates the folder (mode 0700) and opens the file (mode 0600) as described in Settings.
  // A null console means the file only. Throws std::runtime_error when the folder cannot be
  // created or the file cannot be opened, measured or begun anew.
  explicit Facility(const Settings& settings);
  ~Facility();
  Facility(const Facility&) = delete;
  Facility& operator=(const Facility&) = delete;

  // Never throws and never reports to the caller; an output that cannot take the record says
  // so on stderr.
  void write(Level level, std::string_view target, std::string_view message) noexcept;

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace brinvale::app::logging
