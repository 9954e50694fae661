#pragma once

#include <filesystem>

#include <webkit2/webkit2.h>

namespace brinvale::platform::window {

// The page's persistent storage (local storage, IndexedDB, caches) under
// <app data>/webview, created private to the user (0700), so that it survives restarts.
// Throws std::filesystem::filesystem_error when the folders cannot be made.
WebKitWebsiteDataManager* persistent_data_manager(const std::filesystem::path& app_data);

}  // namespace brinvale::platform::window
