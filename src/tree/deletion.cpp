/*
 * Deletes folder trees, on the server by single requests and on the local disk through open folder
 * descriptors. Both walks empty a folder before removing it, look at the stop test between steps
 * and throw at the first failure. The remote walk first tries to remove the folder in one request
 * and lists it only when that fails. The local walk addresses each entry relative to its open
 * parent instead of by its full path.
 */
#include "tree/deletion.h"
#include "base/remote_join.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "local/error.h"
#include "base/operation_error.h"
#include "local/ambiguous_name.h"
#include "local/path.h"
#include "fs/remote_path.h"

namespace brinvale::tree {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTarget = "sftp";

void check(const fs::StopTest& cancelled) {
  if (cancelled && cancelled()) throw OperationError(kDeletionCancelled);
}

// Gives a wait cut short by the stop test the same error as `check`. It is called before a result
// is examined, so that a cancellation is not reported as a timeout or a server failure.
template <class T>
void stop_if_stopped(const fs::RemoteWait<T>& awaited) {
  if (awaited.stopped()) throw OperationError(kDeletionCancelled);
}

// A listed name that stands for exactly one entry of the folder.
bool is_entry_name(const std::string& name) {
  // The length 2 is needed because the NUL would otherwise end the literal and only "/" would be
  // searched for.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Throws unless the removal of `path` succeeded: the cancellation, `timed_out` filled with the
// path, or `failed` filled with the path and the SFTP error.
void require_removed(const fs::RemoteWait<void>& removed, const char* timed_out, const char* failed, const std::string& path) {
  stop_if_stopped(removed);
  // Neither stopped nor done means the time ran out; `result` is read only once `done()` holds.
  if (!removed.done()) throw OperationError(fmt::format(fmt::runtime(timed_out), path));
  if (!removed.result->ok()) {
    throw OperationError(fmt::format(fmt::runtime(failed), path, removed.result->error().text));
  }
}

[[noreturn]] void throw_local(const char* template_text, const std::string& path, int error) {
  throw local::LocalError(fmt::format(fmt::runtime(template_text), path, std::generic_category().message(error)));
}

// Empties the open folder `dir` (its descriptor is closed here), depth first; throws the
// errno of the first failure, or the cancellation.
void empty_local_dir(int dir, const fs::StopTest& cancelled) {
  DIR* stream = ::fdopendir(dir);
  if (stream == nullptr) {
    // `fdopendir` takes over the descriptor only on success, so here it must still be closed. The
    // error is saved first because `close` may change `errno`.
    const int error = errno;
    ::close(dir);
    throw std::system_error(error, std::generic_category());
  }
  // The names are collected before anything is removed, because reading a folder while its entries
  // disappear gives no dependable listing.
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    // `readdir` returns null both at the end and on failure; only an `errno` cleared before each
    // call tells them apart.
    errno = 0;
  }
  const int read_error = errno;
  // Closes the stream, and `dir` with it, however the function is left from here on. It stays open
  // while subfolders are emptied, so each level of depth holds one descriptor.
  struct Closer {
    DIR* s;
    ~Closer() { ::closedir(s); }
  } closer{stream};
  if (read_error != 0) throw std::system_error(read_error, std::generic_category());
  const int fd = ::dirfd(stream);
  for (const std::string& name : names) {
    check(cancelled);
    struct stat own {};
    if (::fstatat(fd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that vanished since the listing is already what was wanted, so it is passed over
      // here and at the `unlinkat` of a file.
      if (errno == ENOENT) continue;
      throw std::system_error(errno, std::generic_category());
    }
    if (S_ISDIR(own.st_mode)) {
      // O_NOFOLLOW makes the open fail if the folder was replaced by a link after the `fstatat`,
      // instead of emptying the link's target. The call below takes over `child` and closes it.
      const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0) throw std::system_error(errno, std::generic_category());
      empty_local_dir(child, cancelled);
      check(cancelled);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) throw std::system_error(errno, std::generic_category());
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      throw std::system_error(errno, std::generic_category());
    }
  }
}

}  // namespace

void remove_remote_dir_recursive_with_cancel(fs::RemoteFs& fs, const std::string& given,
                                             const fs::StopTest& cancelled) {
  const std::string path = fs::lexical_path(given);
  if (fs::names_root_or_above(path)) throw OperationError("Cannot delete root or special directory");
  check(cancelled);
  // An empty folder is finished with this one request. Any failure other than a stop, a timeout
  // included, leads to the slower steps below.
  auto first = fs.remove_dir_within(path, 5s, cancelled);
  stop_if_stopped(first);
  if (first.ok()) return;
  check(cancelled);
  // A link to a folder is removed as the link: listing through it would empty the folder it
  // names, which is not what was asked to go.
  auto own = fs.lstat_within(path, 5s, cancelled);
  stop_if_stopped(own);
  if (own.done() && own.result->ok() && own.result->value().is_symlink) {
    require_removed(fs.remove_file_within(path, 10s, cancelled), "Timed out removing remote file '{}'",
                    "Failed to remove remote file '{}': {}", path);
    return;
  }
  check(cancelled);
  auto listing = fs.read_dir(path, cancelled, 10s);
  stop_if_stopped(listing);
  if (!listing.done()) throw OperationError(fmt::format("Timed out reading remote directory '{}'", path));
  if (!listing.result->ok()) {
    const std::string read_error = listing.result->error().text;
    app::logging::warn(kTarget, "Failed to read remote directory '{}': {}", path, read_error);
    // A folder that cannot be listed may still be removable, so the removal is tried again, now
    // with 10 s instead of 5 s. If it fails too, the error carries both texts, since the read
    // error is often the real cause.
    auto removed = fs.remove_dir_within(path, 10s, cancelled);
    stop_if_stopped(removed);
    if (!removed.done()) throw OperationError(fmt::format("Timed out removing remote directory '{}'", path));
    if (removed.result->ok()) return;
    throw OperationError(fmt::format("Failed to remove remote directory '{}': {} (read error: {})", path,
                                     removed.result->error().text, read_error));
  }
  for (const fs::RemoteDirEntry& entry : listing.result->value()) {
    check(cancelled);
    // Acting on "." or ".." would lead back into this folder or to its parent.
    if (!is_entry_name(entry.name)) continue;
    const std::string child = join_remote_path(path, entry.name);
    // A link that the listing marks as a folder is still not walked into: the nested call looks at
    // it with `lstat_within` and removes it as a link.
    if (entry.attrs.is_dir) {
      remove_remote_dir_recursive_with_cancel(fs, child, cancelled);
      continue;
    }
    require_removed(fs.remove_file_within(child, 10s, cancelled), "Timed out removing remote file '{}'",
                    "Failed to remove remote file '{}': {}", child);
  }
  check(cancelled);
  require_removed(fs.remove_dir_within(path, 10s, cancelled), "Timed out removing remote directory '{}'",
                  "Failed to remove remote directory '{}': {}", path);
}

void remove_remote_file(fs::RemoteFs& fs, const std::string& path, const fs::StopTest& cancelled) {
  check(cancelled);
  // True means the protocol has done the removal in its own way; otherwise the timed request
  // follows.
  if (fs.remove_file(path, cancelled)) return;
  require_removed(fs.remove_file_within(path, 15s, cancelled), "Timed out after 15s removing remote file '{}'",
                  "Failed to remove remote file '{}': {}", path);
}

void remove_local_item(const std::string& path, const fs::StopTest& cancelled) {
  // What is checked is what is removed: the path with "." and ".." resolved. That also keeps
  // a trailing "/" or "/." from making the system follow a link at the end of the path and
  // empty the folder it names in the link's place.
  std::string item = local::exact_native_path(path).text;
  // An empty text skips the refusals and fails at the `lstat` below, so nothing is removed for it.
  if (!item.empty()) {
    item = fs::lexical_path(item);
    if (fs::names_root_or_above(item)) throw local::LocalError(kRootRefused);
    local::refuse_ambiguous_local_name(item, path);
  }
  struct stat own {};
  // `lstat` looks at the item itself, so a link to a folder takes the `unlink` branch.
  if (::lstat(item.c_str(), &own) != 0) throw_local("Failed to stat local item '{}': {}", path, errno);
  check(cancelled);
  if (!S_ISDIR(own.st_mode)) {
    if (::unlink(item.c_str()) != 0) throw_local("Failed to remove local file '{}': {}", path, errno);
    return;
  }
  try {
    const int dir = ::open(item.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw std::system_error(errno, std::generic_category());
    empty_local_dir(dir, cancelled);
    check(cancelled);
    if (::rmdir(item.c_str()) != 0) throw std::system_error(errno, std::generic_category());
  } catch (const std::system_error& e) {
    throw_local("Failed to remove local directory '{}': {}", path, e.code().value());
  }
}

}  // namespace brinvale::tree
