/*
 * Splits off a path's last name when it holds U+FFFD, then counts the raw names of its folder
 * whose lossy form equals that name, throwing at the second.
 */
#include "base/ambiguous_name.h"

#include <cstddef>

#include <fmt/format.h>

#include "base/operation_error.h"
#include "base/utf8.h"

namespace brinvale {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string ambiguous_name_text(std::string_view given) {
  return fmt::format("'{}' is ambiguous: a name in its folder is not valid UTF-8", given);
}

std::optional<FolderAndName> folder_and_lossy_name(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.find(kReplacement) == std::string_view::npos) return std::nullopt;
  // "x" gives the folder ".", and "/x" gives "/", where the part before the slash would be empty.
  std::string folder = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  return FolderAndName{std::move(folder), std::string(name)};
}

// name_ and given_ only refer to the caller's data, which must outlive the counter.
void LossyNameCounter::add(std::string_view raw) {
  if (to_utf8_lossy(raw) != name_) return;
  if (++seen_ > 1) throw OperationError(ambiguous_name_text(given_));
}

}  // namespace brinvale
