#pragma once

#include <optional>
#include <string>
#include <string_view>

// Names that are not valid UTF-8 reach the page as lossy text (each malformed sequence made
// U+FFFD), so two items of one folder can be shown under one name and one path, and that
// path reaches whichever item holds the text itself. A command that changes an item (removes,
// renames, moves, changes the permissions of or writes over it) first refuses a path whose
// last name stands for more than one item of its folder: it never acts on another item than
// the one the page showed. Only a last name holding U+FFFD costs a listing of its folder.
// The listing itself is the side's own: local/ambiguous_name.h, fs/ambiguous_name.h.
namespace brinvale {

// "'{}' is ambiguous: a name in its folder is not valid UTF-8" with the path as given.
std::string ambiguous_name_text(std::string_view given);

// The folder and the last name of a path whose last name holds U+FFFD; nothing for any
// other path, whose name no malformed name can read as.
struct FolderAndName {
  std::string folder;
  std::string name;
};
std::optional<FolderAndName> folder_and_lossy_name(std::string_view path);

// Counts the raw names of a folder that read as the path's last name, and throws
// OperationError with ambiguous_name_text(given) at the second.
class LossyNameCounter {
 public:
  LossyNameCounter(const FolderAndName& parts, std::string_view given) : name_(parts.name), given_(given) {}
  void add(std::string_view raw);

 private:
  const std::string& name_;
  std::string_view given_;
  int seen_ = 0;
};

}  // namespace brinvale
