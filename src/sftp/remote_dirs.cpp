/*
 * Creates missing remote folders over SFTP, and works out which parent folder a path needs. For
 * the first, an empty optional means the folder is there; for the second, that there is nothing to
 * create.
 */
#include "sftp/remote_dirs.h"

#include <algorithm>
#include <string_view>

#include "sftp/client/session.h"

namespace brinvale::sftp {

std::optional<std::string> ensure_remote_dir_recursive(client::SftpSession& session, const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || folder == "/") return std::nullopt;
  if (auto there = session.stat(folder); there && there.value().is_dir()) return std::nullopt;
  std::optional<std::string> last_error;
  // The search starts at 1 to skip a leading slash: "/a/b" tries "/a", then "/a/b".
  for (std::size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
    const std::string prefix = at == std::string::npos ? folder : folder.substr(0, at);
    if (!prefix.empty() && prefix != "." && prefix != "..") {
      // An existing folder answers MKDIR with a failure: only the last answer matters.
      if (auto made = session.mkdir(prefix); !made) {
        last_error = made.error().describe();
      } else {
        last_error.reset();
      }
    }
    if (at == std::string::npos) break;
  }
  // This STAT decides the outcome, since MKDIR failures may only mean that the folders existed.
  auto there = session.stat(folder);
  if (there && there.value().is_dir()) return std::nullopt;
  if (!there) return last_error ? *last_error : there.error().describe();
  return "'" + folder + "' is not a folder";
}

std::optional<std::string> remote_parent_to_create(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  // "/srv/data/x" gives "/srv/data"; "x" and "/x" give nothing.
  if (slash == std::string_view::npos) return std::nullopt;
  std::string parent(p.substr(0, slash));
  std::replace(parent.begin(), parent.end(), '\\', '/');
  if (parent.empty() || parent == "." || parent == "/") return std::nullopt;
  return parent;
}

}  // namespace brinvale::sftp
