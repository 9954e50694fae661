/*
 * Turns FileAttrs into the SFTP attribute block and back. The block starts with a flag word, and
 * the fields follow without tags, so both functions must go through them in one fixed order: size,
 * uid and gid, permissions, the two times, extended pairs.
 */
#include "sftp/attrs.h"

#include <stdexcept>

#include "sftp/protocol.h"

namespace brinvale::sftp::client {

void write_attrs(PacketWriter& out, const FileAttrs& attrs) {
  // Both pairs are checked before the first byte is written, so a throw leaves `out` as it was.
  // One flag covers a whole pair, so half a pair has no encoding.
  if (attrs.uid.has_value() != attrs.gid.has_value()) {
    throw std::invalid_argument("uid and gid must be set together");
  }
  if (attrs.atime.has_value() != attrs.mtime.has_value()) {
    throw std::invalid_argument("atime and mtime must be set together");
  }
  std::uint32_t flags = 0;
  if (attrs.size) flags |= proto::kAttrSize;
  if (attrs.uid) flags |= proto::kAttrUidGid;
  if (attrs.permissions) flags |= proto::kAttrPermissions;
  if (attrs.atime) flags |= proto::kAttrAccessModTime;
  if (!attrs.extended.empty()) flags |= proto::kAttrExtended;
  // With permissions alone set, the block is this word and one more u32, 8 bytes.
  out.u32(flags);
  if (attrs.size) out.u64(*attrs.size);
  if (attrs.uid) out.u32(*attrs.uid).u32(*attrs.gid);
  if (attrs.permissions) out.u32(*attrs.permissions);
  if (attrs.atime) out.u32(*attrs.atime).u32(*attrs.mtime);
  if (!attrs.extended.empty()) {
    out.u32(static_cast<std::uint32_t>(attrs.extended.size()));
    for (const auto& [name, data] : attrs.extended) out.str(name).str(data);
  }
}

FileAttrs read_attrs(WireReader& in) {
  FileAttrs attrs;
  std::uint32_t flags = in.u32();
  if (flags & proto::kAttrSize) attrs.size = in.u64();
  if (flags & proto::kAttrUidGid) {
    attrs.uid = in.u32();
    attrs.gid = in.u32();
  }
  if (flags & proto::kAttrPermissions) attrs.permissions = in.u32();
  if (flags & proto::kAttrAccessModTime) {
    attrs.atime = in.u32();
    attrs.mtime = in.u32();
  }
  if (flags & proto::kAttrExtended) {
    std::uint32_t count = in.u32();
    // Each pair takes at least 8 bytes; a count beyond what is left cannot be honest.
    if (count > in.left() / 8) throw WireError("extended attribute count beyond the packet");
    for (std::uint32_t i = 0; i < count; ++i) {
      // Read into a local first: the order in which function arguments are evaluated is not fixed,
      // so two in.str() calls in one argument list could swap name and data.
      std::string name = in.str();
      attrs.extended.emplace_back(std::move(name), in.str());
    }
  }
  return attrs;
}

}  // namespace brinvale::sftp::client
