#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Binary (TYPE I) or ASCII (TYPE A N) for one FTP transfer: the user's choice, or in the
// automatic mode a rule on the file name and, for uploads, on the first 16 KiB of the file.
namespace brinvale::ftp {

enum class FtpTransferMode { Auto = 0, Binary = 1, Ascii = 2 };
enum class FtpTransferType { Binary, Ascii };

// "text"/"ascii" and "image"/"binary" (any ASCII case, blanks around allowed); else Auto.
FtpTransferMode transfer_mode_from_option(const std::optional<std::string>& option);

// Whether the name marks a text file; with `exclude_php`, PHP names never do.
bool is_ascii_text_filename(std::string_view name, bool exclude_php);

// Whether the first bytes of a file must travel binary: control bytes, invalid UTF-8 (but
// for a character cut at the end), or the marks of PHP code encoders.
bool is_binary_or_encoded_sample(std::span<const unsigned char> sample);

// The type of an upload of the local file open at `fd` (left at its start again). Throws
// std::runtime_error with "Failed to inspect local file header: {}" or "Failed to rewind
// local source file: {}".
FtpTransferType resolve_ftp_upload_file_type(FtpTransferMode mode, std::string_view name, int fd);

}  // namespace brinvale::ftp
