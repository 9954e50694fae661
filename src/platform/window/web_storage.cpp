/*
 * Creates the storage folders with owner-only access, then hands their paths to a new WebKit data
 * manager, which the caller must unref.
 */
#include "platform/window/web_storage.h"

#include <system_error>

namespace brinvale::platform::window {
namespace {

std::filesystem::path private_folder(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  // Replacing the mode also narrows a folder that was already there with wider access.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  return folder;
}

}  // namespace

WebKitWebsiteDataManager* persistent_data_manager(const std::filesystem::path& app_data) {
  // The parent is closed to others before the folders inside it are made.
  const auto root = private_folder(app_data / "webview");
  const auto data = private_folder(root / "data");
  const auto cache = private_folder(root / "cache");
  return webkit_website_data_manager_new("base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
                                         nullptr);
}

}  // namespace brinvale::platform::window
