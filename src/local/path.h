#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the local paths the page sends become system paths: through the normaliser
// (normalize_to_native_path), or taken exactly as sent (exact_native_path) by the commands
// that must act on the very item the text names. Neither ever hands on a text holding a NUL
// byte, which the system would silently cut short there.
namespace brinvale::local {

// A normalised local path, as a native path and as the same text.
struct NativePath {
  std::filesystem::path native;
  std::string text;
};

// What the normaliser depends on outside the text: the home folder (none when the
// platform reports none) and the folder under which drive letters are mounted.
struct LocalPathContext {
  std::optional<std::string> home;
  std::filesystem::path mount_root = "/mnt";  // a drive letter "c" maps to "/mnt/c"

  // The running user's home folder (lossy UTF-8 text) and "/mnt".
  static LocalPathContext current();
};

// The normalised form of `text` (trimmed; "~" and "~/" expanded; backslashes made slashes;
// a drive letter "X:" mapped to <mount_root>/x when that folder exists, else kept when the
// text exists as written; runs of slashes collapsed; a trailing slash dropped; "" made "/"),
// or nothing when the text names no path: it is blank, holds a NUL byte, or is a
// drive-letter path that matches neither a mounted folder nor an existing item. "." and ".." stay, relative paths
// stay relative, no link is followed.
std::optional<NativePath> try_normalize_local_path(std::string_view text, const LocalPathContext& context);

// As try_normalize_local_path with the running user's context; a text that names no path
// throws LocalError "Invalid local path '{}'" with the text as given. No other path is
// ever put in its place.
NativePath normalize_to_native_path(std::string_view text);
NativePath normalize_to_native_path(std::string_view text, const LocalPathContext& context);

// The text unchanged as a native path (not trimmed, nothing rewritten, nothing expanded); a
// text holding a NUL byte throws the same LocalError "Invalid local path '{}'".
NativePath exact_native_path(std::string_view text);

// A path the program obtained from the file system, as the page is shown it: lossy UTF-8,
// backslashes made slashes, trailing slashes dropped (the root stays "/", "" becomes "/").
std::string clean_local_path(const std::filesystem::path& path);

// The folder the local pane starts in: the home folder through clean_local_path, or "/".
std::string get_default_local_path();
std::string get_default_local_path(const LocalPathContext& context);

}  // namespace brinvale::local
