#pragma once

// What a command asks of the host's native file dialog.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brinvale::app {

// A named set of file-name extensions; the extension "*" admits every file, also one
// without an extension.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;

  bool operator==(const FileFilter&) const = default;
};

struct FileDialogRequest {
  enum class Kind { OpenFile, SaveFile } kind = Kind::OpenFile;
  std::string title;
  std::optional<std::string> proposed_name;  // save only
  std::optional<std::filesystem::path> start_folder;
  std::vector<FileFilter> filters;
};

// The answer a host without dialogs gives.
inline constexpr const char* kNoNativeDialogs = "Native dialogs are not available in the headless host";

}  // namespace brinvale::app
