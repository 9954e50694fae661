#pragma once

#include <memory>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/formatter.h>

namespace brinvale::app::logging {

// How a record becomes a line of text:
//
//   [2024-05-17][08:03:59][commands::sftp][INFO] listed /home/ann
//
// The time is UTC whatever the time zone, to the second. The target travels in the record's
// source location (the file name, with a non-zero line so spdlog prints it). The message is
// written unchanged, line breaks included, and the line ends with "\n".
std::unique_ptr<spdlog::formatter> make_line_formatter();

// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE" ("CRITICAL" and "OFF" for the spdlog levels the
// program does not use).
std::string_view level_name(spdlog::level::level_enum level);

// The target a record carries, or "" when it carries none.
std::string_view record_target(const spdlog::details::log_msg& record);

}  // namespace brinvale::app::logging
