#pragma once

// What the listing benchmarks share: a folder of many entries, one timed listing of ours
// through brinvale-bridge, and the summary against a peer's listing (each of its runs a
// process of its own with its login, as each run of ours logs in afresh).
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "quiet_bridge.h"
#include "report.h"

namespace brinvale::bench {

// `files` empty files "file-NNNNNN.txt" in `folder`, and `links` symbolic links to the first.
inline void make_listing_folder(const stdfs::path& folder, std::size_t files, std::size_t links) {
  stdfs::create_directories(folder);
  for (std::size_t i = 0; i < files; ++i) {
    const int fd = ::open((folder / fmt::format("file-{:06}.txt", i)).c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the fixture");
    ::close(fd);
  }
  for (std::size_t i = 0; i < links; ++i) stdfs::create_symlink("file-000000.txt", folder / fmt::format("link-{:06}", i));
  stdfs::permissions(folder, stdfs::perms::all);
}

// One sftp_list_remote of `folder`, timed up to the answer's last byte (its parsing after);
// throws unless it lists `entries` entries. Answers the answer's size in bytes.
inline std::size_t list_folder(QuietBridge& bridge, const std::string& session, const stdfs::path& folder, std::size_t entries,
                               Times& times) {
  std::string line;
  times.time([&] { line = bridge.call_line("sftp_list_remote", {{"sessionId", session}, {"path", folder.string()}}); });
  const std::size_t listed = QuietBridge::ok_of("sftp_list_remote", nlohmann::json::parse(line))[1].size();
  if (listed != entries) throw std::runtime_error(fmt::format("ours listed {} entries of {}", listed, entries));
  return line.size();
}

// The lines of a listing's summary: ours from its login (`ours`: the login and the first
// listing of a session), ours on a session logged in (`again`: a later listing on it) and
// the peer, then the ratio both ways.
inline void print_listing(const std::string& peer_name, const OursTimes& ours, const Times& again, const Times& peer) {
  fmt::print("  {:<28} {}\n", "ours from login", times_text(ours.from_login()));
  fmt::print("  {:<28} {}\n", "ours logged in", times_text(again));
  fmt::print("  {:<28} {}\n", peer_name, times_text(peer));
  fmt::print("  {} time / ours   {} [logged in {}]\n", peer_name, ratio_text(peer, ours.from_login()), ratio_text(peer, again));
}

}  // namespace brinvale::bench
