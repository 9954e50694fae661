#pragma once

#include "app/dispatcher.h"

// The local commands of file browsing: the default folder, the local listing, whole-file
// reads and writes, creating and renaming items, symbolic links, the metadata of dropped
// paths and opening in the default application. All are tasks; their file work runs on
// the run time's blocking pool.
namespace brinvale::commands::sftp_local {

app::Answer sftp_get_default_local_path(app::Invocation& call);
app::Answer sftp_get_wsl_distros(app::Invocation& call);
app::Answer sftp_list_local(app::Invocation& call);
app::Answer sftp_read_local_file_text(app::Invocation& call);
app::Answer sftp_write_local_file_text(app::Invocation& call);
app::Answer sftp_read_local_file_binary(app::Invocation& call);
app::Answer sftp_create_local_dir(app::Invocation& call);
app::Answer sftp_create_local_file(app::Invocation& call);
app::Answer sftp_rename_local(app::Invocation& call);
app::Answer sftp_create_local_symlink(app::Invocation& call);
app::Answer sftp_resolve_local_symlink(app::Invocation& call);
app::Answer sftp_get_paths_metadata(app::Invocation& call);
app::Answer sftp_open_in_default_app(app::Invocation& call);

}  // namespace brinvale::commands::sftp_local
