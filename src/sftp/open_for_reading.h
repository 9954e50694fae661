#pragma once

// Opening a remote file for reading without stalling the channel. OpenSSH's sftp-server
// works through a channel's requests one at a time, and its OPEN of a pipe waits until a
// process opens the pipe's other end: every later request of the channel (listings, reads,
// the connection check) would wait behind it. So the item's type is looked at first.
#include <string>

#include "base/operation_error.h"
#include "sftp/attrs.h"
#include "sftp/error.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {

using sftp::kNotRegularFile;

// A Refused error (kNotRegularFile) when the attributes name a pipe, a device or a socket;
// success for a regular file, a folder (whose reading the server refuses by itself) and
// attributes that carry no type.
Status refuse_special_file(const FileAttrs& attrs);

// STAT (links followed, as reading follows them), then OPEN for reading when the item may
// be read. A failed STAT leaves the answer to OPEN.
Result<RemoteFile> open_for_reading(SftpSession& sftp, const std::string& path);

}  // namespace brinvale::sftp::client
