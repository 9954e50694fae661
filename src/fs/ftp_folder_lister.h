#pragma once

#include <memory>
#include <vector>

#include "fs/remote_fs.h"
#include "ftp/listing.h"

namespace brinvale::fs {
struct ActiveFtpSession;
}

namespace brinvale::fs {

// The attributes of an FTP listing's entry as the remote file system gives them.
RemoteAttrs ftp_entry_attrs(const ftp::FtpEntry& entry);

// An FTP listing as the remote file system's entries, names kept as the server gave them.
std::vector<RemoteDirEntry> ftp_dir_entries(std::vector<ftp::FtpEntry> listed);

// A folder lister on a transfer connection of the FTP session: an idle one of its pool that
// answers NOOP, else a new one counted as lent; null when neither can be had. Listings use
// MLSD or LIST as the session learned; a relative folder is read from the login folder. Its
// connection goes back to the pool (at most twelve kept idle) or is discarded.

std::unique_ptr<FolderLister> open_ftp_folder_lister(const std::shared_ptr<fs::ActiveFtpSession>& session);

}  // namespace brinvale::fs
