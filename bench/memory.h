#pragma once

// The resident memory of another process (the bridge), from /proc/PID/status: now, and the
// most since the last reset (the kernel's high-water mark, reset through clear_refs).
#include <sys/types.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace brinvale::bench {

// One "Name:   1234 kB" line of /proc/PID/status, in bytes.
inline std::uint64_t status_bytes(pid_t pid, const std::string& name) {
  std::ifstream in(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  throw std::runtime_error(fmt::format("no {} for process {}", name, pid));
}

inline std::uint64_t resident_bytes(pid_t pid) { return status_bytes(pid, "VmRSS"); }
inline std::uint64_t peak_resident_bytes(pid_t pid) { return status_bytes(pid, "VmHWM"); }

// Starts the high-water mark afresh at the resident memory of now.
inline void reset_peak_resident(pid_t pid) {
  std::ofstream out(fmt::format("/proc/{}/clear_refs", pid));
  out << "5";
  out.flush();
  if (!out) throw std::runtime_error(fmt::format("cannot reset the peak memory of process {}", pid));
}

// "21.3 MB" (10^6 bytes).
inline std::string mb_text(std::uint64_t bytes) { return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1e6); }

}  // namespace brinvale::bench
