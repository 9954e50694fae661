#include "transfer/conflict.h"

#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "fs/remote_fs.h"
#include "local/error.h"
#include "local/fd.h"
#include "local/path.h"

namespace brinvale::transfer {

app::Json FileConflictInfo::to_json() const {
  app::Json j = app::Json::object();
  j["exists"] = exists;
  j["size"] = size;
  j["modified"] = modified;
  return j;
}

std::string unknown_destination_text(const std::string& path, const std::string& reason) {
  return fmt::format("Could not check whether '{}' exists: {}", path, reason);
}

ConflictCheck check_local_conflict(const std::string& path) {
  std::string native;
  try {
    native = local::normalize_to_native_path(path).text;
  } catch (const local::LocalError& e) {
    return {{}, e.what()};
  }
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0) {
    // Nothing there (a dangling link included); anything else leaves the answer unknown.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {{}, unknown_destination_text(path, local::errno_text(errno))};
  }
  const auto modified = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return {{true, static_cast<std::uint64_t>(st.st_size), modified}, std::nullopt};
}

ConflictCheck check_remote_conflict(fs::RemoteFs& fs, const std::string& path) {
  auto attrs = fs.stat(path);
  if (!attrs) {
    if (attrs.error().not_found()) return {};
    return {{}, unknown_destination_text(path, attrs.error().text)};
  }
  // A folder whose size the server will not give (FTP) is no file in the way: a folder upload
  // onto it does not ask for each file.
  if (attrs.value().is_dir && !attrs.value().size) return {};
  return {{true, attrs.value().size.value_or(0), attrs.value().modified.value_or(0)}, std::nullopt};
}

}  // namespace brinvale::transfer
