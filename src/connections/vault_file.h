#pragma once

// "vault.json" in the application data folder: the page's vault document, stored as the
// exact text it hands over. Every operation holds ProfileFilesLock. Failures throw
// OperationError with the text to answer.
#include <optional>
#include <string>
#include <string_view>

namespace brinvale::connections {

// The file's text, or nullopt when there is no file.
std::optional<std::string> load_vault_file();
// Replaces the file by `content` (atomically, mode 0600).
void save_vault_file(std::string_view content);
// Removes the file; a missing file succeeds, any other failure is reported (a vault that
// comes back at the next start was not reset).
void delete_vault_file();

}  // namespace brinvale::connections
