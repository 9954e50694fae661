#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

// The process-wide log. Every part of the program writes its records through these calls.
//
// Each record is written first to the console output, then to the log file, as the line
//
//   [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message
//
// (time in UTC). `target` names the module writing, e.g. "commands::sftp" or "ssh::client".
// Every level is written for every target. Writing happens on the calling thread and never
// throws or fails the caller. Records written before install() are discarded.
namespace brinvale::app::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

struct Settings {
  std::filesystem::path folder;  // the log folder, created with parents if missing
  std::string file_name = "brinvale.log";
  std::FILE* console = stdout;   // the console output (the headless bridge passes stderr)
  std::uint64_t size_limit = 40000;
};

// Sets up the process-wide log; once per process. Throws std::runtime_error with a clear text
// when the folder cannot be created or the file cannot be opened, measured or begun anew, and
// when the log is already installed.
void install(const Settings& settings);

bool installed();

void write(Level level, std::string_view target, std::string_view message);

namespace detail {
void write_formatted(Level level, std::string_view target, fmt::string_view format,
                     fmt::format_args args) noexcept;
}

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  detail::write_formatted(Level::Error, target, f, fmt::make_format_args(a...));
}

template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  detail::write_formatted(Level::Warn, target, f, fmt::make_format_args(a...));
}

template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  detail::write_formatted(Level::Info, target, f, fmt::make_format_args(a...));
}

template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  detail::write_formatted(Level::Debug, target, f, fmt::make_format_args(a...));
}

template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
  detail::write_formatted(Level::Trace, target, f, fmt::make_format_args(a...));
}

}  // namespace brinvale::app::logging
