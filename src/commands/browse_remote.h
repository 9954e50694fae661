#pragma once

#include "app/dispatcher.h"

// The remote commands of file browsing: listings, whole-file reads and writes, creating
// and renaming items, symbolic links, permissions and the connection check. Each finds its
// session's remote file system and calls it; all are tasks and block their task.
namespace brinvale::commands::sftp_remote {

app::Answer sftp_list_remote(app::Invocation& call);
app::Answer sftp_canonicalize_remote(app::Invocation& call);
app::Answer sftp_read_file_text(app::Invocation& call);
app::Answer sftp_write_file_text(app::Invocation& call);
app::Answer sftp_read_file_binary(app::Invocation& call);
app::Answer sftp_create_remote_dir(app::Invocation& call);
app::Answer sftp_create_remote_file(app::Invocation& call);
app::Answer sftp_rename_remote(app::Invocation& call);
app::Answer sftp_create_remote_symlink(app::Invocation& call);
app::Answer sftp_resolve_remote_symlink(app::Invocation& call);
app::Answer sftp_set_permissions(app::Invocation& call);
app::Answer sftp_ping(app::Invocation& call);

}  // namespace brinvale::commands::sftp_remote
