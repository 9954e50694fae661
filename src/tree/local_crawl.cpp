/*
 * Turns a selection of local paths into upload records by walking the disk depth first on the
 * calling thread. Each selected path is classified first; a folder is then walked recursively, and
 * each item found is tested against the ignore patterns before it is recorded. The records gather
 * in one result that the progress reports read as it grows. Cancellation is looked at between
 * selected paths, on entering a folder and before each of its items.
 */
#include "tree/local_crawl.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/logging/log.h"
#include "tree/ignore_patterns.h"
#include "local/error.h"
#include "local/path.h"
#include "base/utf8.h"

namespace brinvale::tree {
namespace {

namespace stdfs = std::filesystem;

constexpr const char* kTarget = "sftp";
constexpr const char* kCancelled = "Upload crawl cancelled by user";

std::string text_of(const stdfs::path& path) { return to_utf8_lossy(path.native()); }

// A text in double quotes with backslashes, quotes and control characters escaped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Unsigned, so that the bytes of multi-byte UTF-8 characters do not count as negative and fall
    // under the control character test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Serves one crawl: run() moves the result out, so it must not be called twice. The request is
// held by reference and must outlive the object.
class LocalCrawl {
 public:
  LocalCrawl(const LocalCrawlRequest& request, const CancelFlag& cancel, const EmitEvent& emit)
      : request_(request), cancel_{cancel, kCancelled}, target_(local_crawl_target(request.target_remote_dir)),
        reporter_(emit, "upload", kLocalBatchEvent, request.crawl_id) {}

  LocalCrawlResult run() {
    reporter_.start(result_.files, result_.directories.size());
    for (const std::string& given : request_.paths) {
      cancel_.check();
      top_level(given);
    }
    reporter_.finish(result_.files, result_.directories.size(), cancel_);
    return std::move(result_);
  }

 private:
  // Reports the counts after a record was added; `batch` is false for a selected folder, which
  // sends progress alone.
  void found(bool batch) {
    reporter_.progress(result_.files, result_.directories.size());
    if (batch) reporter_.batch(result_.files, result_.directories.size(), false);
  }

  void top_level(const std::string& given) {
    stdfs::path path;
    try {
      path = local::normalize_to_native_path(given).native;
    } catch (const local::LocalError&) {
      return;  // names no path: like a missing one
    }
    std::error_code ec;
    // Both views of the item are needed: `followed` tells what a link leads to and whether that
    // exists, `own` tells whether the item is itself a link.
    const stdfs::file_status followed = stdfs::status(path, ec);
    if (ec || !stdfs::exists(followed)) return;
    const stdfs::file_status own = stdfs::symlink_status(path, ec);
    if (ec) return;
    if (stdfs::is_symlink(own) && stdfs::is_directory(followed)) return;  // links to folders are not followed
    const std::string text = text_of(path);
    const std::string file_name = path.has_filename() ? text_of(path.filename()) : "";
    // A link that gets this far does not lead to a folder, so it is taken as a file. A pipe or a
    // device named directly fits neither branch and leaves no record.
    if (stdfs::is_regular_file(followed) || stdfs::is_symlink(own)) {
      const std::string name = file_name.empty() ? "file" : file_name;
      const std::string remote = target_.child(name);
      // A selected item has no folder above it in the walk, so its name also serves as its
      // relative path.
      if (auto pattern = get_matching_ignore_pattern(name, name, request_.ignore_patterns)) {
        result_.ignored.push_back({text, remote, name, false, *pattern});
        return;
      }
      // The size is that of a link's target. If it can't be read, the file is still recorded, with
      // size 0.
      const auto size = stdfs::file_size(path, ec);
      result_.files.push_back({text, remote, name, ec ? 0 : size});
      found(true);
    } else if (stdfs::is_directory(followed)) {
      const std::string name = file_name.empty() ? "folder" : file_name;
      const std::string remote = target_.child(name);
      if (auto pattern = get_matching_ignore_pattern(name, name, request_.ignore_patterns)) {
        result_.ignored.push_back({text, remote, name, true, *pattern});
        return;
      }
      // Recorded before the walk, so a folder stands ahead of its contents in the result.
      result_.directories.push_back({text, remote, name});
      found(false);
      walk(path, path, remote);
    }
  }

  // One folder below a top-level folder: root R, remote root M.
  void walk(const stdfs::path& root, const stdfs::path& folder, const std::string& remote_root) {
    cancel_.check();
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    const std::string folder_text = text_of(folder);
    // Adds a failure record beside the folder's own one; whatever was already found in the folder
    // stays in the result.
    auto fail = [&](const std::error_code& error) {
      app::logging::warn(kTarget, "Failed to read directory {}: {}", quoted(folder_text), error.message());
      result_.failed.push_back({folder_text, remote_of(root, folder, remote_root), text_of(folder.filename()),
                                error.message()});
    };
    if (ec) return fail(ec);
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      cancel_.check();
      entry(root, *it, remote_root);
    }
    // A failed increment may also end the loop by turning the iterator into the end one, so the
    // error is tested again here. Without this a listing that broke off would pass for a complete
    // one.
    if (ec) fail(ec);
  }

  // The item's path with the root taken off its front, '\' made '/'.
  static std::string relative_of(const stdfs::path& root, const stdfs::path& item) {
    // Cuts by length alone, so `item` must begin with the text of `root`. The min keeps substr
    // from throwing when the item is the shorter one.
    std::string relative =
        to_utf8_lossy(item.native().substr(std::min(item.native().size(), root.native().size())));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return relative;
  }

  // With root "/home/u/src" and remote root "/srv/src", the item "/home/u/src/a/b.c" gives
  // "/srv/src/a/b.c". The root itself gives "/srv/src/".
  static std::string remote_of(const stdfs::path& root, const stdfs::path& item, const std::string& remote_root) {
    const std::string relative = relative_of(root, item);
    const auto lead = relative.find_first_not_of('/');
    return remote_root + "/" + (lead == std::string::npos ? std::string() : relative.substr(lead));
  }

  void entry(const stdfs::path& root, const stdfs::directory_entry& item, const std::string& remote_root) {
    std::error_code ec;
    // Links are not followed here, so a link to a folder never counts as a directory below and
    // cannot lead the walk into a loop.
    const stdfs::file_status own = item.symlink_status(ec);
    if (ec) return;
    const stdfs::path& path = item.path();
    const std::string text = text_of(path);
    const std::string name = path.has_filename() ? text_of(path.filename()) : "file";
    const std::string relative = relative_of(root, path);
    const std::string remote = remote_of(root, path, remote_root);
    // Tested before the kind of item is looked at: an ignored folder gets one record and is not
    // entered, so nothing below it is listed.
    if (auto pattern = get_matching_ignore_pattern(name, relative, request_.ignore_patterns)) {
      result_.ignored.push_back({text, remote, name, stdfs::is_directory(own), *pattern});
      return;
    }
    if (stdfs::is_directory(own)) {
      result_.directories.push_back({text, remote, name});
      found(true);
      // The root and its remote counterpart are passed on unchanged, as relative paths are
      // measured from the selected folder at every depth.
      walk(root, path, remote_root);
    } else if (stdfs::is_regular_file(own)) {
      const auto size = stdfs::file_size(path, ec);
      result_.files.push_back({text, remote, name, ec ? 0 : size});
      found(true);
    } else if (stdfs::is_symlink(own)) {
      const stdfs::file_status target = stdfs::status(path, ec);
      if (ec || !stdfs::exists(target) || stdfs::is_directory(target)) return;
      const auto size = stdfs::file_size(path, ec);
      result_.files.push_back({text, remote, name, ec ? 0 : size});
      found(true);
    }
  }

  const LocalCrawlRequest& request_;
  CrawlCancel cancel_;
  CrawlTarget target_;
  CrawlReporter<LocalCrawlTask> reporter_;
  LocalCrawlResult result_;
};

}  // namespace

LocalCrawlResult crawl_local_paths(const LocalCrawlRequest& request, const CancelFlag& cancel, const EmitEvent& emit) {
  return LocalCrawl(request, cancel, emit).run();
}

}  // namespace brinvale::tree
