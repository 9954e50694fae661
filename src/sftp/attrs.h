#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sftp/wire.h"

namespace brinvale::sftp::client {

// The attributes of a remote file. A field that is empty is not sent (SETSTAT leaves it
// unchanged) or was not given by the server.
struct FileAttrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid;  // uid and gid travel together: both or neither
  std::optional<std::uint32_t> gid;
  std::optional<std::uint32_t> permissions;  // file type bits included, as in st_mode
  std::optional<std::uint32_t> atime;        // seconds since the epoch
  std::optional<std::uint32_t> mtime;
  std::vector<std::pair<std::string, std::string>> extended;

  static FileAttrs with_permissions(std::uint32_t mode) {
    FileAttrs a;
    a.permissions = mode;
    return a;
  }

  bool is_dir() const { return permissions && (*permissions & 0170000U) == 0040000U; }
  bool is_regular() const { return permissions && (*permissions & 0170000U) == 0100000U; }
  bool is_symlink() const { return permissions && (*permissions & 0170000U) == 0120000U; }

  bool operator==(const FileAttrs&) const = default;
};

// One entry of a NAME reply (READDIR, REALPATH, READLINK).
struct NameEntry {
  std::string filename;
  std::string longname;  // the server's `ls -l` style line
  FileAttrs attrs;
};

// Appends an attribute block. Throws std::invalid_argument when only one of uid and gid,
// or only one of atime and mtime, is set.
void write_attrs(PacketWriter& out, const FileAttrs& attrs);

// Reads an attribute block; throws WireError when it does not fit the packet.
FileAttrs read_attrs(WireReader& in);

}  // namespace brinvale::sftp::client
