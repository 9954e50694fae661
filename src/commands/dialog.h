#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/file_dialog.h"

// The native file dialogs: the key file of a profile (pick_key_file, with the profile
// commands), saving a text and reading one.
namespace brinvale::commands::dialog {

app::Answer pick_key_file(app::Invocation& call);
app::Answer save_file_dialog(app::Invocation& call);
app::Answer pick_and_read_file(app::Invocation& call);

// The private key beside a chosen "<name>.pub" (any case) when it is a regular file, else
// the chosen path.
std::filesystem::path private_key_for(const std::filesystem::path& chosen);
// "json , txt" gives "json" and "txt"; empty pieces stay.
std::vector<std::string> split_extensions(std::string_view text);
// One filter when both parts are given, none otherwise.
std::vector<app::FileFilter> optional_filter(const std::optional<std::string>& name,
                                             const std::optional<std::string>& extensions);
// The key dialog opens in ~/.ssh when there is one, else in the home folder.
std::optional<std::filesystem::path> key_start_folder(const std::optional<std::filesystem::path>& home);
// The save and open dialogs open in ~/Downloads when there is one, else in the home folder.
std::optional<std::filesystem::path> document_start_folder(const std::optional<std::filesystem::path>& home);

}  // namespace brinvale::commands::dialog
