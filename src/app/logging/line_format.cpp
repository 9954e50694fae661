/*
 * Sets the layout of a log line, and gives the level and target on their own for failure reports.
 */
#include "app/logging/line_format.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

namespace brinvale::app::logging {
namespace {

class LevelNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& record, const std::tm& /*time*/,
              spdlog::memory_buf_t& out) override {
    std::string_view name = level_name(record.level);
    out.append(name.data(), name.data() + name.size());
  }

  // A pattern formatter clones its custom flags when it is cloned itself, as happens when several
  // sinks are given the same format.
  std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
    return std::make_unique<LevelNameFlag>();
  }
};

}  // namespace

std::unique_ptr<spdlog::formatter> make_line_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc, "\n");
  // The flag has to be known before set_pattern, which compiles the pattern at once and looks up
  // '*' then.
  formatter->add_flag<LevelNameFlag>('*');
  formatter->set_pattern("[%Y-%m-%d][%H:%M:%S][%g][%*] %v");
  return formatter;
}

std::string_view level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err: return "ERROR";
    case spdlog::level::warn: return "WARN";
    case spdlog::level::info: return "INFO";
    case spdlog::level::debug: return "DEBUG";
    case spdlog::level::trace: return "TRACE";
    case spdlog::level::critical: return "CRITICAL";
    default: return "OFF";
  }
}

std::string_view record_target(const spdlog::details::log_msg& record) {
  if (record.source.empty() || record.source.filename == nullptr) return {};
  // The result points at the text the record refers to and must not outlive it.
  return record.source.filename;
}

}  // namespace brinvale::app::logging
