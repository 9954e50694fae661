/*
 * Answers metadata for a list of paths, one stat for each that normalises. A path that does not
 * normalise or cannot be examined is left out without an error, so positions in the input and the
 * result need not agree.
 */
#include "local/metadata.h"

#include <sys/stat.h>

#include "local/path.h"

namespace brinvale::local {

// Empty and "." pieces are passed over: "/a/b/./" gives "b", while "/" and "/a/.." give nothing.
std::optional<std::string> last_component(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return std::string(*last);
}

std::vector<LocalFileEntry> get_paths_metadata(const std::vector<std::string>& paths) {
  const LocalPathContext context = LocalPathContext::current();
  std::vector<LocalFileEntry> entries;
  for (const auto& path : paths) {
    const auto native = try_normalize_local_path(path, context);
    if (!native) continue;
    struct stat st {};
    // stat follows links, so a linked folder is a folder here, unlike in a listing, and the
    // symlink fields keep their defaults.
    if (::stat(native->native.c_str(), &st) != 0) continue;
    LocalFileEntry entry;
    // The normalised text is already valid UTF-8 (it comes from the page's JSON text).
    entry.name = last_component(native->text).value_or(path);
    entry.path = native->text;
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.modified = st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace brinvale::local
