#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The name a duplicate takes beside its original, on either side.
namespace brinvale::tree {

// The n-th candidate for a copy of `name`: "{stem} - Copy.{ext}" for n = 1, then
// "{stem} - Copy {n}.{ext}"; the last "." splits stem and extension (an empty stem when it
// is the first character); without a "." the suffix goes at the end.
std::string duplicate_candidate(std::string_view name, unsigned n);

// The trimmed explicit new name, or nothing when it is absent or blank (the copy then takes
// a free candidate). A name that would not stay one item beside the original ('/', '\',
// NUL, "." or "..") throws OperationError "Invalid name '{}'".
std::optional<std::string> explicit_duplicate_name(const std::optional<std::string>& new_name);

// The first candidate for which `taken` answers false. `taken` may throw to stop the search.
// Throws OperationError when none of the first 10000 is free.
std::string first_free_duplicate_name(std::string_view name, const std::function<bool(const std::string&)>& taken);

}  // namespace brinvale::tree
