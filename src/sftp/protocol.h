#pragma once

#include <cstdint>

// Numbers of the SFTP version 3 wire protocol and of the OpenSSH extensions the client uses.
namespace brinvale::sftp::client::proto {

inline constexpr std::uint32_t kVersion = 3;

enum PacketType : std::uint8_t {
  kInit = 1,
  kVersionReply = 2,
  kOpen = 3,
  kClose = 4,
  kRead = 5,
  kWrite = 6,
  kLstat = 7,
  kFstat = 8,
  kSetstat = 9,
  kFsetstat = 10,
  kOpendir = 11,
  kReaddir = 12,
  kRemove = 13,
  kMkdir = 14,
  kRmdir = 15,
  kRealpath = 16,
  kStat = 17,
  kRename = 18,
  kReadlink = 19,
  kSymlink = 20,
  kStatus = 101,
  kHandle = 102,
  kData = 103,
  kName = 104,
  kAttrs = 105,
  kExtended = 200,
  kExtendedReply = 201,
};

enum StatusCode : std::uint32_t {
  kOk = 0,
  kEof = 1,
  kNoSuchFile = 2,
  kPermissionDenied = 3,
  kFailure = 4,
  kBadMessage = 5,
  kNoConnection = 6,
  kConnectionLost = 7,
  kOpUnsupported = 8,
};

// Flags of OPEN.
enum OpenFlags : std::uint32_t {
  kOpenRead = 0x01,
  kOpenWrite = 0x02,
  kOpenAppend = 0x04,
  kOpenCreate = 0x08,
  kOpenTruncate = 0x10,
  kOpenExclusive = 0x20,
};

// Flags of an attribute block.
enum AttrFlags : std::uint32_t {
  kAttrSize = 0x01,
  kAttrUidGid = 0x02,
  kAttrPermissions = 0x04,
  kAttrAccessModTime = 0x08,
  kAttrExtended = 0x80000000U,
};

inline constexpr const char* kExtLimits = "limits@openssh.com";
inline constexpr const char* kExtPosixRename = "posix-rename@openssh.com";
inline constexpr const char* kExtFsync = "fsync@openssh.com";
inline constexpr const char* kExtHardlink = "hardlink@openssh.com";
inline constexpr const char* kExtStatvfs = "statvfs@openssh.com";

// Bytes of a WRITE packet around its data: length, type, id, handle length, offset, data length.
inline constexpr std::uint32_t kWriteOverhead = 4 + 1 + 4 + 4 + 8 + 4;
// Bytes of a DATA reply around its data: length, type, id, data length.
inline constexpr std::uint32_t kDataOverhead = 4 + 1 + 4 + 4;

}  // namespace brinvale::sftp::client::proto
