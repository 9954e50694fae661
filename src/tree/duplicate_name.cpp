/*
 * Chooses the name of a copy: an explicit name is checked and used, otherwise numbered candidates
 * are tried until the caller's test finds one free.
 */
#include "tree/duplicate_name.h"

#include <fmt/format.h>

#include "base/operation_error.h"
#include "base/white_space.h"

namespace brinvale::tree {

std::string duplicate_candidate(std::string_view name, unsigned n) {
  const std::string suffix = n <= 1 ? std::string(" - Copy") : fmt::format(" - Copy {}", n);
  // Only the last dot counts: for n = 2 "a.tar.gz" becomes "a.tar - Copy 2.gz", and for n = 1
  // ".env" becomes " - Copy.env".
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::string(name) + suffix;
  return fmt::format("{}{}.{}", name.substr(0, dot), suffix, name.substr(dot + 1));
}

std::optional<std::string> explicit_duplicate_name(const std::optional<std::string>& new_name) {
  if (!new_name) return std::nullopt;
  const std::string trimmed(trim_white_space(*new_name));
  if (trimmed.empty()) return std::nullopt;
  // The length 3 keeps the NUL in the searched set.
  if (trimmed == "." || trimmed == ".." || trimmed.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    throw OperationError(fmt::format("Invalid name '{}'", *new_name));
  }
  return trimmed;
}

std::string first_free_duplicate_name(std::string_view name, const std::function<bool(const std::string&)>& taken) {
  // Ends the search even if `taken` answers true each time; the test runs once per candidate.
  constexpr unsigned kMostCandidates = 10000;
  for (unsigned n = 1; n <= kMostCandidates; ++n) {
    std::string candidate = duplicate_candidate(name, n);
    if (!taken(candidate)) return candidate;
  }
  throw OperationError(fmt::format("No free name for a copy of '{}'", name));
}

}  // namespace brinvale::tree
