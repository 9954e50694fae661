/*
 * Holds one table of what each kind of test server cannot show, with the reason as text, and looks
 * pairs of kind and capability up in it. The table lists only what is lacking: a pair without a
 * row counts as something the peer can show. The header's shows() and lacks() both rest on
 * cannot_show() and treat an empty text as "can", so a row's reason must never be empty.
 */
#include "support/peer_capabilities.h"

#include <map>
#include <utility>

namespace brinvale::testing {
namespace {

using Reasons = std::map<std::pair<PeerKind, Capability>, std::string>;

// Built on the first call and kept for the rest of the run, so the lookup also works while test
// cases are still being registered, before main.
const Reasons& reasons() {
  // Reasons that several rows share are named once here. They must stand above the table, which
  // copies them when it is built.
  static const std::string kSizeOnly = "an FTP conflict check asks the size alone (SIZE), which tells no time";
  // Serves two capabilities: where no folder is closed to the server, neither a closed folder nor
  // its difference from a missing file can be shown.
  static const std::string kRootServer = "pyftpdlib runs as this machine's root here: no folder is closed to it";
  static const std::string kVsftpdSize =
      "vsftpd answers SIZE of a file in a folder closed to the user with the 550 it gives a missing file";
  static const std::string kBackslash =
      "an FTP listing leaves out a name with a backslash: it could read as a path on the server";
  static const std::string kNoResume = "the FTP download and upload have no resume: \"resume\" starts again at byte 0";
  static const std::string kNoTimes = "an FTP transfer sets no modification time on its target";
  static const std::string kLinksAsLinks = "the server lists a link to a folder as a link, which no walk enters";
  static const std::string kHidesDotFiles = "vsftpd leaves the names that begin with \".\" out of its LIST";
  static const std::string kFileCopies = "an FTP session copies files, not folders, on the server";
  static const std::string kFtpCrawl = "an FTP crawl answers its own failure texts";
  static const std::string kNoChannels = "an FTP session has no SFTP transfer channels";
  // A new kind or capability counts as fully supported until rows are added for it. Each pair may
  // appear once, since a map keeps a single entry per key. Sshd has one row, for links to folders,
  // and Pyftpd has none there, so it is the one kind that shows them as folders.
  static const Reasons table = {
      {{PeerKind::VsftpdPlain, Capability::Resume}, kNoResume},
      {{PeerKind::VsftpdTls, Capability::Resume}, kNoResume},
      {{PeerKind::Pyftpd, Capability::Resume}, kNoResume},
      {{PeerKind::VsftpdPlain, Capability::TransferTimes}, kNoTimes},
      {{PeerKind::VsftpdTls, Capability::TransferTimes}, kNoTimes},
      {{PeerKind::Pyftpd, Capability::TransferTimes}, kNoTimes},
      {{PeerKind::Pyftpd, Capability::RawNames},
       "pyftpdlib sends a name that is not valid UTF-8 with \"?\" for its bad bytes, naming no item"},
      {{PeerKind::Pyftpd, Capability::RemotePipes},
       "pyftpdlib opens a named pipe it is asked to send and waits on it, holding up every session"},
      {{PeerKind::VsftpdPlain, Capability::DotFiles}, kHidesDotFiles},
      {{PeerKind::VsftpdTls, Capability::DotFiles}, kHidesDotFiles},
      {{PeerKind::VsftpdPlain, Capability::ServerFolderCopies}, kFileCopies},
      {{PeerKind::VsftpdTls, Capability::ServerFolderCopies}, kFileCopies},
      {{PeerKind::Pyftpd, Capability::ServerFolderCopies}, kFileCopies},
      {{PeerKind::VsftpdPlain, Capability::SftpCrawlFailures}, kFtpCrawl},
      {{PeerKind::VsftpdTls, Capability::SftpCrawlFailures}, kFtpCrawl},
      {{PeerKind::Pyftpd, Capability::SftpCrawlFailures}, kFtpCrawl},
      {{PeerKind::VsftpdPlain, Capability::SftpTransferChannels}, kNoChannels},
      {{PeerKind::VsftpdTls, Capability::SftpTransferChannels}, kNoChannels},
      {{PeerKind::Pyftpd, Capability::SftpTransferChannels}, kNoChannels},
      {{PeerKind::Sshd, Capability::FolderLinksAsFolders}, kLinksAsLinks},
      {{PeerKind::VsftpdPlain, Capability::FolderLinksAsFolders}, kLinksAsLinks},
      {{PeerKind::VsftpdTls, Capability::FolderLinksAsFolders}, kLinksAsLinks},
      {{PeerKind::VsftpdPlain, Capability::BackslashNames}, kBackslash},
      {{PeerKind::VsftpdTls, Capability::BackslashNames}, kBackslash},
      {{PeerKind::Pyftpd, Capability::BackslashNames}, kBackslash},
      {{PeerKind::VsftpdPlain, Capability::ConflictTimes}, kSizeOnly},
      {{PeerKind::VsftpdTls, Capability::ConflictTimes}, kSizeOnly},
      {{PeerKind::Pyftpd, Capability::ConflictTimes}, kSizeOnly},
      {{PeerKind::Pyftpd, Capability::ClosedFolders}, kRootServer},
      {{PeerKind::Pyftpd, Capability::TellsClosedFromAbsent}, kRootServer},
      {{PeerKind::VsftpdPlain, Capability::TellsClosedFromAbsent}, kVsftpdSize},
      {{PeerKind::VsftpdTls, Capability::TellsClosedFromAbsent}, kVsftpdSize},
  };
  return table;
}

}  // namespace

std::string cannot_show(PeerKind kind, Capability capability) {
  // VsftpdTls with Resume finds kNoResume; Sshd with Resume has no row and gives the empty text,
  // meaning it can.
  const auto found = reasons().find({kind, capability});
  return found == reasons().end() ? std::string() : found->second;
}

}  // namespace brinvale::testing
