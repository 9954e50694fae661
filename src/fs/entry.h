#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/json.h"

// One remote directory entry, the same for SFTP and FTP listings.
namespace brinvale::fs {

struct SftpFileEntry {
  std::string name;  // as the server sends it
  std::string path;  // the listed folder and the name joined
  bool is_dir = false;  // a link to a folder is not one
  bool is_symlink = false;
  std::optional<std::string> symlink_target;  // the link's text as the server gives it
  std::uint64_t size = 0;
  std::uint64_t modified = 0;       // seconds since 1970; 0 when unknown (always on FTP)
  std::uint32_t permissions = 0;    // the whole mode, file-type bits included; 0 when unknown
  std::optional<std::string> owner;  // SFTP: the numeric id as text, "root" for 0
  std::optional<std::string> group;
  bool operator==(const SftpFileEntry&) const = default;
};

// A listed folder: its path as resolved, and its entries in listing order.
struct RemoteListing {
  std::string path;
  std::vector<SftpFileEntry> entries;
};

// Keys in field order (kept by ordered_json), every key written, absent values as null.
template <typename Json>
void to_json(Json& json, const SftpFileEntry& entry) {
  app::make_object(json, 10);  // the ten keys below
  json["name"] = entry.name;
  json["path"] = entry.path;
  json["is_dir"] = entry.is_dir;
  json["is_symlink"] = entry.is_symlink;
  json["symlink_target"] = app::value_or_null<Json>(entry.symlink_target);
  json["size"] = entry.size;
  json["modified"] = entry.modified;
  json["permissions"] = entry.permissions;
  json["owner"] = app::value_or_null<Json>(entry.owner);
  json["group"] = app::value_or_null<Json>(entry.group);
}

}  // namespace brinvale::fs
