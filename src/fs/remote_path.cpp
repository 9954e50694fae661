/*
 * Works on the text of paths alone and never asks a server. lexical_path produces the normal form,
 * and names_root_or_above relies on that form, so a raw path must go through the first before the
 * second. The other functions cut or clean a path at its slashes and take their input as it comes.
 */
#include "fs/remote_path.h"

#include <algorithm>
#include <vector>

#include "base/white_space.h"

namespace brinvale::fs {

std::string slashed_and_trimmed(std::string_view text) {
  std::string out(trim_white_space(text));
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string without_trailing_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string lexical_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view piece = path.substr(at, slash - at);
    if (piece == "..") {
      // A ".." that was kept is not popped by the next one: "../../a" stays as it is, "a/../../b"
      // becomes "../b", and "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(piece);
      }
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    at = slash + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string remote_parent(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return "";
  return std::string(path.substr(0, slash));
}

std::string remote_last_name(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::optional<std::string> remote_parent_to_create(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string parent(p.substr(0, slash));
  std::replace(parent.begin(), parent.end(), '\\', '/');
  // An item directly under the root, such as "/a", leaves an empty parent here, and the root needs
  // no creating.
  if (parent.empty() || parent == "." || parent == "/") return std::nullopt;
  return parent;
}

bool names_root_or_above(std::string_view lexical) {
  if (lexical == "/" || lexical == ".") return true;
  // Each step covers ".." and its slash: "../.." passes at 0 and 3, while "..a" fails on the
  // character at 2 and "../a" on the piece at 3.
  for (std::size_t at = 0; at < lexical.size(); at += 3) {
    if (lexical.substr(at, 2) != ".." || (at + 2 < lexical.size() && lexical[at + 2] != '/')) return false;
  }
  return !lexical.empty();
}

}  // namespace brinvale::fs
