/*
 * Works upward from a staged file to its folder and the one above, passing error codes that are
 * never checked, so a failed step neither throws nor keeps the later ones from running.
 */
#include "state/staging_cleanup.h"

#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace brinvale::state {
namespace {

namespace stdfs = std::filesystem;

bool is_edit_folder_name(const stdfs::path& name) {
  const std::string_view bytes = name.native();
  return is_valid_utf8(bytes) && bytes.starts_with("ext-");
}

}  // namespace

void remove_folder_if_empty(const stdfs::path& folder) {
  std::error_code ec;
  if (!stdfs::is_directory(stdfs::symlink_status(folder, ec))) return;
  // remove() refuses a directory that still has entries, so emptiness needs no separate test that
  // a newly arriving file could outdate.
  stdfs::remove(folder, ec);
}

void remove_edit_staging(const stdfs::path& staging_file) {
  std::error_code ec;
  stdfs::remove(staging_file, ec);

  if (!staging_file.has_parent_path()) return;
  const stdfs::path edit_folder = staging_file.parent_path();
  if (is_edit_folder_name(edit_folder.filename())) {
    stdfs::remove_all(edit_folder, ec);
  } else {
    remove_folder_if_empty(edit_folder);
  }

  if (!edit_folder.has_parent_path()) return;
  remove_folder_if_empty(edit_folder.parent_path());
}

}  // namespace brinvale::state
