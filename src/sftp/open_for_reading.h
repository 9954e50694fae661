#pragma once

// Opening a remote file for reading without stalling the channel. OpenSSH's sftp-server
// works through a channel's requests one at a time, and its OPEN of a pipe waits until a
// process opens the pipe's other end: every later request of the channel (listings, reads,
// the connection check) would wait behind it. So the item's type is looked at first.
#include <chrono>
#include <optional>
#include <string>

#include "base/operation_error.h"
#include "sftp/attrs.h"
#include "sftp/error.h"
#include "sftp/pipeline.h"
#include "sftp/session.h"

namespace brinvale::sftp::client {

// A Refused error (kNotRegularFile) when the attributes name a pipe, a device or a socket;
// success for a regular file, a folder (whose reading the server refuses by itself) and
// attributes that carry no type.
Status refuse_special_file(const FileAttrs& attrs);

// STAT (links followed, as reading follows them), then OPEN for reading when the item may
// be read. A failed STAT leaves the answer to OPEN.
Result<RemoteFile> open_for_reading(SftpSession& sftp, const std::string& path);

// How long the OPEN of an item the STAT refused may take to answer before its channel is
// taken to be held by it.
inline constexpr std::chrono::milliseconds kSpecialOpenGrace{100};

// The same look and opening in one round trip, for a channel whose other users can be let
// go (a transfer channel, with a server process of its own): the STAT, the OPEN and, where
// the channel can tell the handle the OPEN will get, the first READs of a read with `first`
// (at most `most_bytes`) go out together. A refused item is answered as by
// open_for_reading; when its OPEN has not answered by then (plus kSpecialOpenGrace), the
// server is stuck in it (a pipe no process writes to) and `channel_held` says so: the
// caller must give the channel up. It says so too for a refused item that opened on the
// handle the early READs went out on: they may wait in the server as long as it does.
struct OpenedAtOnce {
  Result<FileAttrs> look = SftpError::of(SftpError::Kind::Closed, "not asked");
  Result<RemoteFile> file = SftpError::of(SftpError::Kind::Closed, "not asked");
  bool channel_held = false;
  // The READs sent on the handle the OPEN gave, for read_pipelined from offset 0.
  std::optional<EarlyReads> reads;
};
OpenedAtOnce open_for_reading_at_once(SftpSession& sftp, const std::string& path, const PipelineOptions& first,
                                      std::uint64_t most_bytes);

}  // namespace brinvale::sftp::client
