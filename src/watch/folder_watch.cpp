/*
 * Turns inotify events below a root folder into a set of changed paths that a caller collects in
 * batches. The constructor registers the watches and then starts one thread, which polls the
 * descriptor and from then on is alone in using `folders_`. Paths, counter and overflow mark are
 * shared with the caller under `mutex_`, and `changed_` wakes a caller that waits.
 */
#include "watch/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "app/logging/log.h"

namespace brinvale::watch {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "watch";
// IN_ONLYDIR makes the kernel refuse a path that stopped being a folder after it was checked, and
// IN_DONT_FOLLOW one that became a link.
constexpr std::uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_DONT_FOLLOW | IN_ONLYDIR;
// Also bounds shutdown: nothing wakes the poll, so the destructor's join can wait this long for
// the thread to look at `stop_`.
constexpr int kPollMs = 100;

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

bool is_real_folder(const stdfs::path& path) {
  std::error_code ec;
  // The link itself is examined, so a link to a folder is not entered and cannot lead the walk out
  // of the tree or round in a loop. On an error the type is not `directory`, which answers false.
  return stdfs::symlink_status(path, ec).type() == stdfs::file_type::directory;
}

}  // namespace

FolderWatch::FolderWatch(stdfs::path root, WatchOptions options) : root_(std::move(root)), options_(std::move(options)) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw FolderWatchError(Step::Create, system_text(errno));
  // The root alone may be a symbolic link, hence the flag taken out of the mask.
  const int wd = ::inotify_add_watch(fd_, root_.c_str(), kMask & ~IN_DONT_FOLLOW);
  if (wd < 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd_);
    throw FolderWatchError(Step::Watch, system_text(error));
  }
  folders_.emplace(wd, root_);
  if (options_.recursive) {
    std::error_code ec;
    for (stdfs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_real_folder(it->path())) add_tree(it->path());
    }
  }
  try {
    // Started last: the thread uses `folders_` without a lock, so the constructor must be done
    // with it.
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {  // under the system's thread limit
    ::close(fd_);
    throw FolderWatchError(Step::Create, e.code().message());
  }
}

FolderWatch::~FolderWatch() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool FolderWatch::add_one(const stdfs::path& folder) {
  // A skipped folder is not entered by `add_tree` either, so everything below it goes unwatched
  // too.
  if (options_.skip_folder && options_.skip_folder(folder)) return false;
  const int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
  if (wd < 0) {
    // Out of watches, or the folder went: what happens in it can no longer be seen one by
    // one, so the whole folder is looked at again.
    app::logging::warn(kTarget, "[watch] Cannot watch '{}': {}", folder.string(), system_text(errno));
    std::lock_guard lock(mutex_);
    overflowed_ = true;
    changed_.notify_all();
    return false;
  }
  // Assigned, not emplaced: inotify gives a folder it already watches the same descriptor again,
  // so one moved within the tree must have its old path replaced.
  folders_[wd] = folder;
  return true;
}

void FolderWatch::add_tree(const stdfs::path& folder) {
  std::vector<stdfs::path> todo{folder};
  while (!todo.empty()) {
    stdfs::path next = std::move(todo.back());
    todo.pop_back();
    // The watch comes before the listing. A subfolder made in between is then reported as an
    // event, listed here, or both; the other order could miss it.
    if (!add_one(next)) continue;
    std::error_code ec;
    for (stdfs::directory_iterator it(next, ec), end; !ec && it != end; it.increment(ec)) {
      if (is_real_folder(it->path())) todo.push_back(it->path());
    }
  }
}

void FolderWatch::hold(stdfs::path path) {
  std::lock_guard lock(mutex_);
  ++seen_;
  // With `max_pending` 2 and a and b held, another a changes nothing, while c is left out and sets
  // the mark. Both still count in `seen_`.
  if (held_.size() >= options_.max_pending && !held_.contains(path)) {
    overflowed_ = true;
  } else {
    held_.insert(std::move(path));
  }
  changed_.notify_all();
}

void FolderWatch::read_events() {
  alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
    // The descriptor is non-blocking, so an emptied queue gives -1 here and ends the loop.
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
      // `len` covers the name with its padding, so this is the start of the next event. It is
      // advanced before any `continue`, or the loop would stay on one event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Tested before the lookup, since an overflow event belongs to no folder: its descriptor is
      // -1.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        std::lock_guard lock(mutex_);
        ++seen_;
        overflowed_ = true;
        changed_.notify_all();
        continue;
      }
      if ((event->mask & IN_IGNORED) != 0) {
        folders_.erase(event->wd);
        continue;
      }
      auto folder = folders_.find(event->wd);
      if (folder == folders_.end() || event->len == 0) continue;
      stdfs::path path = folder->second / event->name;
      const bool new_folder = (event->mask & IN_ISDIR) != 0 && (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0;
      if (new_folder && options_.recursive) {
        // Watched before its path is handed on: whatever the folder holds when the task
        // collects it is listed, and whatever comes later is seen.
        add_tree(path);
      }
      if ((event->mask & IN_ISDIR) != 0 && !new_folder) continue;
      hold(std::move(path));
    }
  }
}

void FolderWatch::run() {
  while (!stop_.load()) {
    pollfd poll_fd{fd_, POLLIN, 0};
    const int ready = ::poll(&poll_fd, 1, kPollMs);
    if (ready > 0) read_events();
  }
}

bool FolderWatch::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // An overflow alone ends the wait too, so a true result can be followed by a `take` without
  // paths.
  return changed_.wait_for(lock, limit, [&] { return !held_.empty() || overflowed_; });
}

std::uint64_t FolderWatch::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

Changes FolderWatch::take() {
  std::lock_guard lock(mutex_);
  Changes changes;
  changes.paths.assign(std::make_move_iterator(held_.begin()), std::make_move_iterator(held_.end()));
  held_.clear();
  // Read and reset under the same lock as the paths, so a change arriving meanwhile falls wholly
  // into this batch or the next.
  changes.overflowed = std::exchange(overflowed_, false);
  return changes;
}

}  // namespace brinvale::watch
