/*
 * Joins an optional console sink and a file sink under one synchronous logger and passes records
 * to it. The folder is made before the file sink opens its file there, and each target travels in
 * the record's source location, where the line format picks it up.
 */
#include "app/logging/facility.h"

#include <cstdio>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "app/logging/console_sink.h"
#include "app/logging/file_sink.h"
#include "app/logging/line_format.h"
#include "app/logging/private_folder.h"

namespace brinvale::app::logging {
namespace {

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::err;
}

// spdlog calls this for a failure it caught itself (the sinks report their own).
void report_spdlog_failure(const std::string& error) noexcept {
  // Written straight to stderr, since logging from here could run into the same failure again.
  std::fputs("Error performing logging.\n\tlogging error: ", stderr);
  std::fputs(error.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

Facility::Facility(const Settings& settings) {
  create_private_folder(settings.folder);
  std::vector<spdlog::sink_ptr> sinks;
  if (settings.console != nullptr) sinks.push_back(std::make_shared<ConsoleSink>(settings.console));
  sinks.push_back(std::make_shared<FileSink>(settings.folder / settings.file_name, settings.size_limit));

  logger_ = std::make_shared<spdlog::logger>("brinvale", sinks.begin(), sinks.end());
  // The formatter reaches the sinks the logger holds at this moment, so they must be in place
  // first.
  logger_->set_formatter(make_line_formatter());
  // A new spdlog logger starts at info, which would drop debug and trace records.
  logger_->set_level(spdlog::level::trace);
  logger_->flush_on(spdlog::level::trace);
  logger_->set_error_handler(report_spdlog_failure);
}

Facility::~Facility() = default;

void Facility::write(Level level, std::string_view target, std::string_view message) noexcept {
  try {
    // The copy needs to last only for the log call, because the sinks run before it returns.
    const std::string target_text(target);  // spdlog wants it terminated
    logger_->log(spdlog::source_loc{target_text.c_str(), 1, nullptr}, to_spdlog(level),
                 spdlog::string_view_t(message.data(), message.size()));
  } catch (...) {
    // The caller must never notice; spdlog has reported what it could.
  }
}

}  // namespace brinvale::app::logging
