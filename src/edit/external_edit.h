#pragma once

// External edits: a remote file downloaded into a private staging folder, opened in the
// user's editor, and uploaded back each time the editor saves it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "state/external_edit.h"

namespace brinvale::app {
class AppHandle;
}

namespace brinvale::edit {

// The text without the characters no file name may hold (NUL " * / : < > ? \ |), trimmed of
// white space and then of dots; `fallback` when nothing usable is left.
std::string sanitize_path_component(std::string_view text, std::string_view fallback);

// The staging folder of a session: <temp>/brinvale_ext_edits/<session>, each level made
// private (0700). A staging root or session folder that is a link, not a folder, or another
// user's, is refused, never used. Throws UserError.
std::filesystem::path get_staging_dir(const std::string& session_id);

// Starts the editor on the file, without a shell and without waiting for it: the preferred
// editor ("zed", "code"/"vscode", "subl"/"sublime", "cursor", or any other program name)
// and, when that cannot be started, the desktop's default application. Throws UserError
// "Failed to open file: {}".
void launch_external_editor(const std::string& path, const std::optional<std::string>& preferred);

// sftp_start_external_edit: a live edit of the same file in the same session is opened again
// and answered; otherwise a new one is made. Throws UserError with the answer's text.
state::ExternalEditInfo start_external_edit(app::AppHandle& app, const std::string& session_id,
                                           const std::string& remote_path,
                                           const std::optional<std::string>& preferred_editor);

// sftp_retry_external_edit_upload. Throws UserError with the answer's text.
void retry_external_edit_upload(app::AppHandle& app, const std::string& edit_id);

}  // namespace brinvale::edit
