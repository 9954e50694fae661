#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/json.h"

// One local directory entry, as the local listing and the local metadata command answer it.
namespace brinvale::local {

struct LocalFileEntry {
  std::string name;     // lossy UTF-8
  std::string path;     // display form (clean_local_path)
  bool is_dir = false;  // a link to a folder is not one
  bool is_symlink = false;
  std::optional<std::string> symlink_target;  // the link's text, '\' made '/'
  std::uint64_t size = 0;
  std::uint64_t modified = 0;  // seconds since 1970; 0 before or unknown
  bool operator==(const LocalFileEntry&) const = default;
};

// Keys in field order (kept by ordered_json), every key written, no target as null.
template <typename Json>
void to_json(Json& json, const LocalFileEntry& entry) {
  app::make_object(json, 7);  // the seven keys below
  json["name"] = entry.name;
  json["path"] = entry.path;
  json["is_dir"] = entry.is_dir;
  json["is_symlink"] = entry.is_symlink;
  json["symlink_target"] = app::value_or_null<Json>(entry.symlink_target);
  json["size"] = entry.size;
  json["modified"] = entry.modified;
}

}  // namespace brinvale::local
