#pragma once

#include <optional>
#include <string>

namespace brinvale::sftp::client {
class SftpSession;
}

namespace brinvale::sftp {

// Creates every missing folder along a remote folder path (trailing slashes ignored), one
// MKDIR per component from the top. Answers nothing when the folder exists at the end, else
// the text of the failure that stopped it.
std::optional<std::string> ensure_remote_dir_recursive(client::SftpSession& session, const std::string& path);

// The part of a slash-separated path before its last "/" with backslashes made slashes, or
// nothing when that is empty, "." or "/": the folder an upload may have to create first.
std::optional<std::string> remote_parent_to_create(const std::string& path);

}  // namespace brinvale::sftp
