#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two forms in which FTP servers describe a folder: LIST lines (the Unix "ls -l" form or
// the DOS/IIS form) and MLSD lines (facts, then a space and the name), each turned into one
// entry. A name that holds "/", "\" or NUL, or is "." or "..", gives no entry, so a listing
// can never name a path outside its folder.
namespace brinvale::ftp {

class FtpClient;

struct FtpEntry {
  std::string name;
  std::string path;  // the folder and the name joined
  bool is_dir = false;
  bool is_symlink = false;
  std::optional<std::string> symlink_target;
  std::uint64_t size = 0;
  std::uint32_t permissions = 0;  // permission bits only, at most 07777
  std::optional<std::string> owner;
  std::optional<std::string> group;
  std::optional<std::string> unique;  // MLSD's "unique" fact: the same for every path to one item
  bool operator==(const FtpEntry&) const = default;
};

// The tail of `text` from the start of its token number n (white-space separated, from 0), or
// nothing when it has n tokens or fewer.
std::optional<std::string_view> slice_after_nth_whitespace_token(std::string_view text, std::size_t n);

// Nothing for a line that names no entry; when the line names one by an unsafe name (one that
// holds "/", "\" or NUL), that name is put in `refused` where given.
std::optional<FtpEntry> parse_ftp_list_line(std::string_view line, std::string_view folder,
                                            std::string* refused = nullptr);
std::optional<FtpEntry> parse_ftp_mlsd_line(std::string_view line, std::string_view folder,
                                            std::string* refused = nullptr);

// The MLSD facts of the folder itself by MLST, where the server answers it; nothing else.
std::optional<FtpEntry> mlst_ftp_entry(FtpClient& client, const std::string& path);

// Whether the server answers MLSD, learned once per session: 0 unknown, 1 yes, 2 no.
using MlsdSupport = std::atomic<std::uint8_t>;

// The entries of one folder in the server's order: MLSD unless the session learned that the
// server has none, else CWD and LIST. Throws FtpError (the client's text unchanged). The
// unsafe names the listing held, each left out, go to `refused` where given.
std::vector<FtpEntry> list_ftp_dir_entries(FtpClient& client, const std::string& folder, MlsdSupport& mlsd,
                                           std::vector<std::string>* refused = nullptr);

}  // namespace brinvale::ftp
