#pragma once

#include <string>
#include <string_view>

#include "sftp/client/session.h"

// Names that are not valid UTF-8 reach the page as lossy text (each malformed sequence made
// U+FFFD), so two items of one folder can be shown under one name and one path, and that
// path reaches whichever item holds the text itself. A command that changes an item (removes,
// renames, moves, changes the permissions of or writes over it) first refuses a path whose
// last name stands for more than one item of its folder: it never acts on another item than
// the one the page showed. Only a last name holding U+FFFD costs a listing of its folder.
namespace brinvale::sftp {

// "'{}' is ambiguous: a name in its folder is not valid UTF-8" with the path as given.
std::string ambiguous_name_text(std::string_view given);

// Throws OperationError with ambiguous_name_text(given) when more than one entry of the
// remote folder of `path` (trailing '/' aside) reads, as lossy text, as its last name. A
// folder the server does not list is not looked into: the command goes on as it would.
void refuse_ambiguous_remote_name(client::SftpSession& sftp, const std::string& path, std::string_view given);

// The same on the local disk for a path as the system takes it.
void refuse_ambiguous_local_name(const std::string& path, std::string_view given);

}  // namespace brinvale::sftp
