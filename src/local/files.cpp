/*
 * Backs the whole-file commands: reading text or bytes under a size limit, writing text, and
 * creating or renaming one item. Paths are made native first; the helpers that read, write and
 * rename return an errno, which is then wrapped in the LocalError text of the command. Text is
 * written by atomic replacement where there is a file to replace, and directly where there is none
 * or the folder refuses a new file. The text write, an overwriting create and a rename check for
 * an ambiguous name before they change anything.
 */
#include "local/files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/atomic_write.h"
#include "local/error.h"
#include "local/path.h"
#include "local/replaced_file.h"
#include "base/utf8.h"
#include "local/ambiguous_name.h"
#include "local/fd.h"

namespace brinvale::local {
namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Reads until the end or until `limit + 1` bytes are there; the read's errno on failure.
int read_limited(int fd, std::uint64_t limit, std::string& out) {
  // One byte past the limit is enough to tell too big from just full: with 10485760 the cap is
  // 10485761, so a file of exactly the limit passes and a longer one is not read to its end.
  const std::uint64_t cap = limit + 1;
  char buffer[65536];
  while (out.size() < cap) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, cap - out.size()));
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return 0;
}

// The whole file at `path`, at most `limit` bytes. A file that cannot be opened is answered
// "{open_failed}: {the system's text}", one that holds more than `limit` bytes `too_big`.
std::string read_whole(const std::string& path, std::uint64_t limit, std::string_view open_failed, const char* too_big) {
  const NativePath native = normalize_to_native_path(path);
  const OpenedLocal file = open_local_file(native.native, LocalOpen::Read);
  if (!file.ok()) throw LocalError(fmt::format("{}: {}", open_failed, file.reason(os_text)));
  std::string content;
  if (const int error = read_limited(file.fd.get(), limit, content); error != 0) {
    throw LocalError(fmt::format("Failed to read local file: {}", os_text(error)));
  }
  if (content.size() > limit) throw LocalError(too_big);
  return content;
}

int write_all(int fd, const std::string& content) {
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write of 5 out of 8 bytes, done is 5 and the next call sends the last 3.
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

bool exists_following_links(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// lstat sees a link whose target is gone, which stat reports as missing, so such a link still
// counts as taken.
bool exists_itself(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// rename that never replaces the new path: renameat2 with RENAME_NOREPLACE, or where the
// file system does not offer it, a hard link and an unlink (folders: a checked rename).
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These errors can mean that the flag or the call is not supported, so the fallback runs;
  // another errno is the real answer.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // link fails when the new name exists, which keeps the no-replace rule; until the unlink the
  // item has both names.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    // Saved before the clean-up unlink can overwrite errno; taking the new name away again leaves
    // the item under its old one.
    const int error = errno;
    ::unlink(to.c_str());
    return error;
  }
  if (errno == EEXIST) return EEXIST;
  // Folders cannot be hard-linked and land here; rename alone could replace a file or an empty
  // folder at the new path.
  if (exists_itself(to)) return EEXIST;
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  return errno;
}

}  // namespace

std::string read_local_file_text(const std::string& path) {
  std::string content = read_whole(path, kTextEditorLimit, "Failed to read local file", "File exceeds 10 MB text editor limit");
  if (!is_valid_utf8(content)) {
    throw LocalError("Failed to read local file: stream did not contain valid UTF-8");
  }
  return content;
}

void write_local_file_text(const std::string& path, const std::string& content) {
  const NativePath native = normalize_to_native_path(path);
  refuse_ambiguous_local_name(native.text, path);
  if (const auto old = regular_file_to_replace(native.native)) {
    // The old text stays until the whole new one is on the disk. A folder that takes no new
    // file, holding a file we may write, has the file written over below.
    const auto failed = app::replace_file_atomically(old->path, content, S_IRUSR | S_IWUSR, &old->status);
    if (!failed) return;
    // Only a new file refused for permission falls through to the direct write; other failures,
    // such as a full disk, end here with the old text in place.
    if (failed->step != app::AtomicWriteFailure::Step::Create || !refused_for_permission(failed->error)) {
      throw LocalError(fmt::format("Failed to write local file: {}", os_text(failed->error)));
    }
  }
  OpenedLocal file = open_local_file(native.native, LocalOpen::CreateOrTruncate);
  if (!file.ok()) throw LocalError(fmt::format("Failed to write local file: {}", file.reason(os_text)));
  if (const int error = write_all(file.fd.get(), content); error != 0) {
    throw LocalError(fmt::format("Failed to write local file: {}", os_text(error)));
  }
  // Some file systems report a failed write only at close, so the result is checked; release keeps
  // the destructor from closing the number again.
  if (::close(file.fd.release()) != 0) throw LocalError(fmt::format("Failed to write local file: {}", os_text(errno)));
}

std::vector<std::uint8_t> read_local_file_binary(const std::string& path) {
  const std::string content = read_whole(path, kInMemoryLimit, "Failed to open local file", "File exceeds 25 MB in-memory limit");
  return {content.begin(), content.end()};
}

void create_local_dir(const std::string& path) {
  const NativePath native = normalize_to_native_path(path);
  std::error_code ec;
  std::filesystem::create_directories(native.native, ec);
  // Even without an error, something other than a folder at the path turns into file_exists. The
  // last test keeps an error that is_directory itself has set.
  if (!ec && !std::filesystem::is_directory(native.native, ec) && !ec) {
    ec = std::make_error_code(std::errc::file_exists);
  }
  if (ec) throw LocalError(fmt::format("Failed to create local directory '{}': {}", path, ec.message()));
}

void create_local_file(const std::string& path, bool overwrite) {
  const NativePath native = normalize_to_native_path(path);
  // stat calls a dangling link missing, so one passes here; O_EXCL below still refuses it, as it
  // does a file that appears in between.
  if (!overwrite && exists_following_links(native.native)) {
    throw LocalError(fmt::format("File '{}' already exists", path));
  }
  if (overwrite) refuse_ambiguous_local_name(native.text, path);
  if (native.native.has_parent_path()) {
    // A failure to make the parents is not reported by itself: the open below then fails and gives
    // its own reason.
    std::error_code ignored;
    std::filesystem::create_directories(native.native.parent_path(), ignored);
  }
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  File file(::open(native.native.c_str(), flags, 0666));
  if (file.get() < 0) {
    const int error = errno;
    if (!overwrite && error == EEXIST) throw LocalError(fmt::format("File '{}' already exists", path));
    throw LocalError(fmt::format("Failed to create local file '{}': {}", path, os_text(error)));
  }
}

void rename_local(const std::string& old_path, const std::string& new_path) {
  const NativePath from = normalize_to_native_path(old_path);
  const NativePath to = normalize_to_native_path(new_path);
  refuse_ambiguous_local_name(from.text, old_path);
  if (const int error = rename_no_replace(from.native, to.native); error != 0) {
    // With the new path 'b' taken, the message ends in "to 'b': 'b' already exists" instead of the
    // system's wording for EEXIST.
    const std::string reason = error == EEXIST ? fmt::format("'{}' already exists", new_path) : os_text(error);
    throw LocalError(fmt::format("Failed to rename local file from '{}' to '{}': {}", old_path, new_path, reason));
  }
}

}  // namespace brinvale::local
