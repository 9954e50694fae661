#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "app/file_dialog.h"

namespace brinvale::platform::window {

// Shows the request as GTK's native file chooser (a desktop portal's dialog where there is
// one) without a parent window, and calls `done` on the main thread with the chosen path or
// nullopt when it was cancelled. Main thread only.
void show_file_dialog(const app::FileDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> done);

}  // namespace brinvale::platform::window
