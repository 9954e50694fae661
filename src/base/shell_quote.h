#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brinvale {

// Turns every single quote into quote, backslash, quote, quote ('\'') so that the value can
// stand between single quotes of a POSIX shell command. Adds no quotes of its own.
std::string escape_single_quotes(std::string_view text);

// The value as one single-quoted shell word ('...'), or nothing when it holds a NUL byte,
// which no shell word can carry: callers refuse such a value instead of running a command
// that would see a shortened one.
std::optional<std::string> single_quoted(std::string_view text);

}  // namespace brinvale
