/*
 * Keeps a change to an item from running when its last name, as displayed, could stand for several
 * items. Both guards split the path with folder_and_lossy_name(), list the folder over SFTP or
 * with readdir, and feed the raw names to a NameCounter, which ends the listing with an
 * OperationError at the second match. `path` says where to look, while `given` serves only as the
 * text of the error.
 */
#include "sftp/ambiguous_name.h"

#include <dirent.h>

#include <cstddef>
#include <optional>

#include <fmt/format.h>

#include "sftp/operation_error.h"
#include "state/utf8.h"

namespace brinvale::sftp {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The folder and the last name of a path whose last name holds U+FFFD; nothing for any
// other path, whose name no malformed name can read as.
struct FolderAndName {
  std::string folder;
  std::string name;
};

std::optional<FolderAndName> folder_and_lossy_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find(kReplacement) == std::string_view::npos) return std::nullopt;
  // For a last name x: "x" gives the folder ".", "/x" gives "/" and "/srv/x" gives "/srv". Without
  // the middle case the root would become an empty path.
  std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  return FolderAndName{std::move(folder), std::string(name)};
}

// Counts the names that read as `name`, and throws at the second.
class NameCounter {
 public:
  NameCounter(const FolderAndName& parts, std::string_view given) : name_(parts.name), given_(given) {}

  void add(std::string_view raw) {
    // The raw name is compared in its lossy form: "a\xFF" and "a\xFE" both read as "a" plus
    // U+FFFD, so the second of them throws.
    if (state::to_utf8_lossy(raw) != name_) return;
    if (++seen_ > 1) throw OperationError(ambiguous_name_text(given_));
  }

 private:
  // Refers into the FolderAndName, which must outlive the counter.
  const std::string& name_;
  std::string_view given_;
  int seen_ = 0;
};

}  // namespace

std::string ambiguous_name_text(std::string_view given) {
  return fmt::format("'{}' is ambiguous: a name in its folder is not valid UTF-8", given);
}

void refuse_ambiguous_remote_name(client::SftpSession& sftp, const std::string& path, std::string_view given) {
  const auto parts = folder_and_lossy_name(path);
  if (!parts) return;
  auto entries = sftp.read_dir(parts->folder);
  if (!entries) return;
  NameCounter counter(*parts, given);
  for (const client::NameEntry& entry : entries.value()) counter.add(entry.filename);
}

void refuse_ambiguous_local_name(const std::string& path, std::string_view given) {
  const auto parts = folder_and_lossy_name(path);
  if (!parts) return;
  DIR* dir = ::opendir(parts->folder.c_str());
  if (dir == nullptr) return;
  // Closes the folder on every way out, also when add() throws in the middle of the loop.
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};
  NameCounter counter(*parts, given);
  while (const dirent* entry = ::readdir(dir)) counter.add(entry->d_name);
}

}  // namespace brinvale::sftp
