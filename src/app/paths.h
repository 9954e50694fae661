#pragma once

#include <filesystem>

namespace brinvale::app {

// The application identifier; it names the application data folder.
inline constexpr const char* kIdentifier = "com.brinvale.desktop";

// The user's home folder: $HOME, else the password database entry.
std::filesystem::path home_dir();

// $XDG_DATA_HOME (default ~/.local/share) joined with the identifier. Not created here.
std::filesystem::path app_data_dir();

// The application data folder, created with its parents if missing. Throws
// std::filesystem::filesystem_error when it cannot be created.
std::filesystem::path ensure_app_data_dir();

// The "logs" folder inside the application data folder.
std::filesystem::path log_dir();

// $TMPDIR, or "/tmp" when it is unset or empty.
std::filesystem::path temp_dir();

}  // namespace brinvale::app
