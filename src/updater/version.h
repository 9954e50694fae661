#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brinvale::updater {

// The offered version as reported: surrounding white space removed, then every leading "v" or
// "V" (nothing else changes).
std::string reported_version(std::string_view offered);

// A version text made safe for a file or folder name: trimmed, leading "v"/"V" removed, only
// ASCII letters, digits, ".", "_" and "-" kept, runs of dots joined, no dot at either end;
// "latest" when nothing is left.
std::string sanitize_version(std::string_view text);

// Whether `offered` is a semantic version strictly newer than `current` (build metadata
// ignored, a pre-release below its release). A text that is not a semantic version is never
// newer.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace brinvale::updater
