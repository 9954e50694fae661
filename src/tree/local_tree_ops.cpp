#include "tree/local_tree_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "tree/duplicate_name.h"
#include "local/error.h"
#include "local/path.h"
#include "base/operation_error.h"
#include "base/utf8.h"
#include "local/ambiguous_name.h"

namespace brinvale::tree {
namespace {

namespace stdfs = std::filesystem;

std::string text_of(const stdfs::path& path) { return to_utf8_lossy(path.native()); }

[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes a descriptor when it goes out of scope.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Whether `path` begins with all components of `prefix`.
bool starts_with_components(const stdfs::path& path, const stdfs::path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    if (q->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

// Whether both paths name the very same item, links not followed: the same folder or file
// reached another way, through a bind mount say.
bool same_item(const stdfs::path& a, const stdfs::path& b) {
  struct stat one {};
  struct stat other {};
  if (::lstat(a.c_str(), &one) != 0 || ::lstat(b.c_str(), &other) != 0) return false;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// An entry of a copy or move after the shared preparation.
struct Placement {
  std::string entry;
  stdfs::path source;
  stdfs::path destination;
};

stdfs::path prepare_target(const std::string& target_dir) {
  const stdfs::path target = local::normalize_to_native_path(target_dir).native;
  std::error_code ec;
  if (!stdfs::exists(target, ec)) {
    stdfs::create_directories(target, ec);
    if (ec) throw local::LocalError(fmt::format("Failed to create destination directory: {}", ec.message()));
  }
  return target;
}

// Where an entry of a copy or move goes; nothing for an entry skipped: a source that is not
// there, or an item already in place. An entry that names no item that could go anywhere (a
// text that is no path, the root, a path ending in "." or "..") is refused with LocalError
// ("Invalid local path '{}'", "Cannot {verb} '{}': the path names no item to {verb}").
std::optional<Placement> place(const std::string& entry, const stdfs::path& target, const char* verb) {
  const stdfs::path source = local::normalize_to_native_path(entry).native;
  std::error_code ec;
  if (!stdfs::exists(source, ec)) return std::nullopt;
  const stdfs::path name = source.filename();
  if (name.empty() || name == "." || name == "..") {
    throw local::LocalError(fmt::format("Cannot {0} '{1}': the path names no item to {0}", verb, entry));
  }
  stdfs::path destination = target / name;
  // Already in place. A move must not go on to copy the item onto itself and then remove it.
  if (destination == source || same_item(source, destination)) return std::nullopt;
  return Placement{entry, source, destination};
}

stdfs::file_status own_status(const Placement& p, const char* template_text) {
  std::error_code ec;
  const stdfs::file_status own = stdfs::symlink_status(p.source, ec);
  if (ec) throw local::LocalError(fmt::format(fmt::runtime(template_text), p.entry, ec.message()));
  return own;
}

void copy_file_or_fail(const stdfs::path& from, const stdfs::path& to, const char* template_text, const stdfs::path& named) {
  try {
    copy_local_file(from, to);
  } catch (const std::system_error& e) {
    throw local::LocalError(fmt::format(fmt::runtime(template_text), text_of(named), e.code().message()));
  }
}

// The item and everything below it, never following a link. The first failure throws.
void remove_tree(const stdfs::path& path) {
  std::error_code ec;
  stdfs::remove_all(path, ec);
  if (ec) throw std::system_error(ec);
}

}  // namespace

void copy_local_file(const stdfs::path& from, const stdfs::path& to) {
  const auto not_regular = [] {
    throw std::system_error(std::make_error_code(std::errc::not_supported), kNotRegularFile);
  };
  // A pipe or a device is never opened: opening one can block or act on the device.
  struct stat source {};
  if (::stat(from.c_str(), &source) != 0) throw_errno("stat source");
  if (!S_ISREG(source.st_mode)) not_regular();
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.fd < 0) throw_errno("open source");
  if (::fstat(in.fd, &source) != 0) throw_errno("stat source");
  if (!S_ISREG(source.st_mode)) not_regular();
  const mode_t mode = source.st_mode & 07777;
  // Nor is a pipe or a device that stands where the copy goes: writing would wait for a reader
  // or land in the device.
  struct stat there {};
  if (::lstat(to.c_str(), &there) == 0 && !S_ISREG(there.st_mode) && !S_ISLNK(there.st_mode) &&
      !S_ISDIR(there.st_mode)) {
    not_regular();
  }
  int out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  if (out_fd < 0 && errno == ELOOP) {
    // A link stands where the copy goes: replace the link, never write through it.
    if (::unlink(to.c_str()) != 0) throw_errno("replace link");
    out_fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  }
  Fd out(out_fd);
  if (out.fd < 0) throw_errno("open destination");
  struct stat existing {};
  if (::fstat(out.fd, &existing) != 0) throw_errno("stat destination");
  if (!S_ISREG(existing.st_mode)) not_regular();
  if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino) return;  // the very same file
  if (::ftruncate(out.fd, 0) != 0) throw_errno("truncate destination");
  std::array<char, 1 << 20> buffer{};
  for (;;) {
    const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("read");
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw_errno("write");
      }
      done += put;
    }
  }
  if (::fchmod(out.fd, mode) != 0) throw_errno("set permissions");
}

void copy_dir_recursive(const stdfs::path& from, const stdfs::path& to) {
  std::error_code ec;
  // A link standing where the folder goes is replaced, never written through: the copy would
  // land in whatever folder the link names.
  std::error_code unseen;
  if (stdfs::is_symlink(stdfs::symlink_status(to, unseen))) stdfs::remove(to, ec);
  if (!ec) stdfs::create_directories(to, ec);
  if (ec) throw local::LocalError(fmt::format("Failed to create directory '{}': {}", text_of(to), ec.message()));
  stdfs::directory_iterator it(from, ec);
  if (ec) throw local::LocalError(fmt::format("Failed to read directory '{}': {}", text_of(from), ec.message()));
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const stdfs::path& entry = it->path();
    const stdfs::path child = to / entry.filename();
    const stdfs::file_status own = it->symlink_status(ec);
    if (ec) throw local::LocalError(fmt::format("Failed to read metadata for '{}': {}", text_of(entry), ec.message()));
    if (stdfs::is_directory(own)) {
      copy_dir_recursive(entry, child);
    } else {
      copy_file_or_fail(entry, child, "Failed to copy file '{}': {}", entry);
    }
  }
  // A listing that breaks off would leave a partial tree taken for a whole one.
  if (ec) throw local::LocalError(fmt::format("Failed to read directory '{}': {}", text_of(from), ec.message()));
}

bool is_local_dest_inside_src_dir(const stdfs::path& source, const stdfs::path& target, const stdfs::path& destination) {
  if (starts_with_components(destination, source)) return true;
  if (starts_with_components(target, source)) return true;
  std::error_code ec;
  const stdfs::path real_source = stdfs::canonical(source, ec);
  if (ec) return false;
  const stdfs::path real_target = stdfs::canonical(target, ec);
  if (ec) return false;
  if (starts_with_components(real_target, real_source)) return true;
  if (destination.has_filename() && starts_with_components(real_target / destination.filename(), real_source)) {
    return true;
  }
  // The source reached another way, through a bind mount say: the target or a folder above it
  // is the source itself.
  for (stdfs::path folder = real_target;; folder = folder.parent_path()) {
    if (same_item(folder, real_source)) return true;
    if (folder == folder.parent_path()) return false;
  }
}

void copy_local_paths(const std::vector<std::string>& paths, const std::string& target_dir) {
  const stdfs::path target = prepare_target(target_dir);
  for (const std::string& entry : paths) {
    auto p = place(entry, target, "copy");
    if (!p) continue;
    const stdfs::file_status own = own_status(*p, "Failed to read metadata for '{}': {}");
    if (stdfs::is_directory(own)) {
      if (is_local_dest_inside_src_dir(p->source, target, p->destination)) {
        throw local::LocalError(fmt::format("Cannot copy directory '{}' into its own subdirectory '{}'", text_of(p->source),
                                     text_of(p->destination)));
      }
      copy_dir_recursive(p->source, p->destination);
    } else {
      copy_file_or_fail(p->source, p->destination, "Failed to copy file to '{}': {}", p->destination);
    }
  }
}

void move_local_paths(const std::vector<std::string>& paths, const std::string& target_dir) {
  const stdfs::path target = prepare_target(target_dir);
  for (const std::string& entry : paths) {
    auto p = place(entry, target, "move");
    if (!p) continue;
    local::refuse_ambiguous_local_name(p->source.native(), entry);
    std::error_code ec;
    if (stdfs::is_directory(p->source, ec) && is_local_dest_inside_src_dir(p->source, target, p->destination)) {
      throw local::LocalError(fmt::format("Cannot move directory '{}' into its own subdirectory '{}'", text_of(p->source),
                                   text_of(p->destination)));
    }
    stdfs::rename(p->source, p->destination, ec);
    if (!ec) continue;
    const stdfs::file_status own = own_status(*p, "Failed to read metadata for '{}': {}");
    if (stdfs::is_directory(own)) {
      copy_dir_recursive(p->source, p->destination);
    } else {
      copy_file_or_fail(p->source, p->destination, "Failed to copy file to '{}': {}", p->destination);
    }
    try {
      remove_tree(p->source);
    } catch (const std::system_error& e) {
      throw local::LocalError(fmt::format("Failed to remove '{}' after copying it to '{}': {}", text_of(p->source),
                                   text_of(p->destination), e.code().message()));
    }
  }
}

std::string duplicate_local_path(const std::string& path, const std::optional<std::string>& new_name) {
  stdfs::path source;
  std::error_code ec;
  try {
    source = local::normalize_to_native_path(path).native;
  } catch (const local::LocalError&) {
    throw local::LocalError(fmt::format("Source path '{}' does not exist", path));
  }
  if (!stdfs::exists(source, ec)) throw local::LocalError(fmt::format("Source path '{}' does not exist", path));
  const stdfs::path parent = source.has_parent_path() ? source.parent_path() : source;
  const std::string file_name = source.filename().native();
  const std::string item = file_name.empty() || !is_valid_utf8(file_name) ? "file" : file_name;
  std::string chosen;
  if (auto given = explicit_duplicate_name(new_name)) {
    chosen = *given;
  } else {
    chosen = first_free_duplicate_name(item, [&](const std::string& candidate) {
      std::error_code taken_ec;
      return stdfs::symlink_status(parent / candidate, taken_ec).type() != stdfs::file_type::not_found;
    });
  }
  const stdfs::path destination = parent / chosen;
  const stdfs::file_status own = stdfs::symlink_status(source, ec);
  if (ec) throw local::LocalError(fmt::format("Failed to inspect '{}': {}", path, ec.message()));
  if (stdfs::is_directory(own)) {
    if (is_local_dest_inside_src_dir(source, parent, destination)) {
      throw local::LocalError(fmt::format("Cannot copy directory '{}' into its own subdirectory '{}'", text_of(source),
                                   text_of(destination)));
    }
    copy_dir_recursive(source, destination);
  } else {
    copy_file_or_fail(source, destination, "Failed to duplicate file to '{}': {}", destination);
  }
  std::string answer = text_of(destination);
  std::replace(answer.begin(), answer.end(), '\\', '/');
  return answer;
}

}  // namespace brinvale::tree
