#pragma once

#include <string>
#include <string_view>

// Helpers of the shell command lines that file browsing runs on the server.
namespace brinvale::tools {

// The value as an operand no program reads as an option: a value starting with "-" gets
// "./" in front (the same file, relative to the same folder).
std::string dash_safe(std::string_view value);

// The first white-space-separated word of a command's output (empty when there is none).
std::string_view first_word(std::string_view output);

}  // namespace brinvale::tools
