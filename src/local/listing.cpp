/*
 * Reads one folder into a sorted list of entries. The request is normalised, swapped for the
 * default folder in a narrow case, and resolved with realpath, so the listing carries the path
 * really read rather than the one asked for. Names then go through entry_from, which takes the
 * kind from readdir where known and the rest from lstat; read_local_entry uses it for a single
 * name. An entry whose metadata cannot be read is still listed, with size and time 0.
 */
#include "local/listing.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "base/listing_order.h"
#include "local/error.h"
#include "base/utf8.h"
#include "base/white_space.h"

namespace brinvale::local {
namespace {

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::string os_text(int error) { return std::generic_category().message(error); }

bool exists_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::optional<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::filesystem::path(resolved.get());
}

std::uint64_t seconds_since_epoch(const struct stat& st) {
  // Times before 1970 are negative and would turn into huge numbers in the unsigned cast.
  return st.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(st.st_mtim.tv_sec);
}

std::optional<std::string> link_text(const std::filesystem::path& path) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long text without saying so, so a full buffer may mean a cut: a 256-byte
    // target fills the first buffer and is read again with 512.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      std::string text = to_utf8_lossy(buffer);
      for (char& c : text) {
        if (c == '\\') c = '/';
      }
      return text;
    }
    buffer.resize(buffer.size() * 2);
  }
}

LocalFileEntry entry_from(const std::filesystem::path& folder, const std::string& name, unsigned char d_type) {
  const std::filesystem::path full = folder / name;
  LocalFileEntry entry;
  entry.name = to_utf8_lossy(name);
  entry.path = clean_local_path(full);
  struct stat st {};
  const bool have_meta = ::lstat(full.c_str(), &st) == 0;
  // Both sources describe the link itself, so a link to a folder is a symlink and not a folder.
  // File systems may answer DT_UNKNOWN, and then lstat decides.
  if (d_type != DT_UNKNOWN) {
    entry.is_dir = d_type == DT_DIR;
    entry.is_symlink = d_type == DT_LNK;
  } else if (have_meta) {
    entry.is_dir = S_ISDIR(st.st_mode);
    entry.is_symlink = S_ISLNK(st.st_mode);
  }
  if (have_meta) {
    entry.size = static_cast<std::uint64_t>(st.st_size);
    entry.modified = seconds_since_epoch(st);
  }
  if (entry.is_symlink) entry.symlink_target = link_text(full);
  return entry;
}

}  // namespace

LocalFileEntry read_local_entry(const std::filesystem::path& folder, const std::string& name) {
  return entry_from(folder, name, DT_UNKNOWN);
}

LocalListing list_local_dir(const std::optional<std::string>& dir_path, const LocalPathContext& context) {
  const std::string default_text = get_default_local_path(context);
  const std::string requested = (!dir_path || trim_white_space(*dir_path).empty()) ? default_text : *dir_path;

  std::optional<NativePath> chosen = try_normalize_local_path(requested, context);
  if (!chosen || !exists_following_links(chosen->native)) {
    auto fallback = try_normalize_local_path(default_text, context);
    // The default steps in only for a request with a ':': "Q:/x" that names nothing lists the
    // default folder, while "/nope" goes on to the error below. Equal texts are not swapped, as
    // the default is then the same path.
    if (fallback && exists_following_links(fallback->native) && (!chosen || fallback->text != chosen->text) &&
        requested.find(':') != std::string::npos) {
      chosen = std::move(fallback);
    }
  }
  if (!chosen) {
    throw LocalError(fmt::format("Invalid local directory '{}'", trim_white_space(requested)));
  }

  std::filesystem::path folder;
  if (auto resolved = canonical_path(chosen->native)) {
    folder = std::move(*resolved);
  } else if (exists_following_links(chosen->native)) {
    // realpath can fail where stat works; such a folder is read under its normalised path.
    folder = chosen->native;
  } else {
    throw LocalError(fmt::format("Invalid local directory '{}'", chosen->text));
  }

  LocalListing listing;
  listing.path = clean_local_path(folder);
  // CloseDir also runs when building an entry throws in the middle of the loop.
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) {
    throw LocalError(fmt::format("Failed to read local directory '{}': {}", listing.path, os_text(errno)));
  }
  for (;;) {
    errno = 0;
    const dirent* item = ::readdir(dir.get());
    if (item == nullptr) break;  // the end, or a read error: what was gathered is answered
    const std::string name(item->d_name);
    if (name == "." || name == "..") continue;
    listing.entries.push_back(entry_from(folder, name, item->d_type));
  }
  // readdir promises no order, so the entries are sorted once all are gathered.
  sort_in_listing_order(listing.entries);
  return listing;
}

LocalListing list_local_dir(const std::optional<std::string>& dir_path) {
  return list_local_dir(dir_path, LocalPathContext::current());
}

}  // namespace brinvale::local
