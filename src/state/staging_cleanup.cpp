#include "state/staging_cleanup.h"

#include <string_view>
#include <system_error>

#include "base/utf8.h"

namespace brinvale::state {
namespace {

namespace fs = std::filesystem;

bool is_edit_folder_name(const fs::path& name) {
  const std::string_view bytes = name.native();
  return is_valid_utf8(bytes) && bytes.starts_with("ext-");
}

}  // namespace

void remove_folder_if_empty(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  fs::remove(folder, ec);
}

void remove_edit_staging(const fs::path& staging_file) {
  std::error_code ec;
  fs::remove(staging_file, ec);

  if (!staging_file.has_parent_path()) return;
  const fs::path edit_folder = staging_file.parent_path();
  if (is_edit_folder_name(edit_folder.filename())) {
    fs::remove_all(edit_folder, ec);
  } else {
    remove_folder_if_empty(edit_folder);
  }

  if (!edit_folder.has_parent_path()) return;
  remove_folder_if_empty(edit_folder.parent_path());
}

}  // namespace brinvale::state
