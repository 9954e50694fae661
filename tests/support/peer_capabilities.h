#pragma once

// What each kind of test server can show, in one place: a case of the remote tables that
// needs something a peer cannot show names the capability, and the peer's reason stands
// here, once, instead of a skip in each test.
#include <gtest/gtest.h>

#include <string>

#include "support/remote_peer.h"

namespace brinvale::testing {

enum class Capability {
  // The conflict check answers the remote file's modification time.
  ConflictTimes,
  // A folder can be closed to the login user (its items then cannot be examined).
  ClosedFolders,
  // The server tells a file in a folder closed to the user from a file that is not there.
  TellsClosedFromAbsent,
  // A listing shows a name that holds a backslash.
  BackslashNames,
  // "resume" continues a partial target from its size (else it starts again at byte 0).
  Resume,
  // A transfer gives its target the source's modification time.
  TransferTimes,
  // The server lists a link to a folder as a folder, so that a walk could enter it.
  FolderLinksAsFolders,
  // The server sends a name that is not valid UTF-8 with its own bytes.
  RawNames,
  // Reading a named pipe on the server answers at once (the server does not wait on it).
  RemotePipes,
  // A listing shows the names that begin with ".".
  DotFiles,
  // The server copies a folder tree itself (a remote copy or duplicate of a folder).
  ServerFolderCopies,
  // A crawl's failures (an unreadable top folder, a session it cannot use) answer the SFTP
  // road's texts.
  SftpCrawlFailures,
  // Downloads run on the session's SFTP transfer channels (their looks, OPENs and first reads).
  SftpTransferChannels,
};

// Empty when a peer of the kind can show what the capability names, else why it cannot.
std::string cannot_show(PeerKind kind, Capability capability);
inline bool shows(PeerKind kind, Capability capability) { return cannot_show(kind, capability).empty(); }

// For a test that is all one such case: true, with the test skipped for the peer's reason,
// when the peer cannot show it (`if (lacks(GetParam(), Capability::X)) return;`).
inline bool lacks(PeerKind kind, Capability capability) {
  const std::string why = cannot_show(kind, capability);
  if (why.empty()) return false;
  [&] { GTEST_SKIP() << why; }();
  return true;
}

}  // namespace brinvale::testing
