#pragma once

#include <string>

namespace brinvale {

// Where a link leads and whether that is a folder; the answer of both resolve commands.
struct ResolvedSymlink {
  std::string resolved_path;
  bool is_dir = false;
  bool operator==(const ResolvedSymlink&) const = default;
};

template <typename Json>
void to_json(Json& json, const ResolvedSymlink& resolved) {
  json = Json::object();
  json["resolved_path"] = resolved.resolved_path;
  json["is_dir"] = resolved.is_dir;
}

}  // namespace brinvale
