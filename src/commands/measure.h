#pragma once

#include "app/dispatcher.h"

// Folder sizes and file checksums on demand, locally and on the server (where a shell
// command does the work, so only the number or the digest crosses the network).
namespace brinvale::commands::sftp_measure {

app::Answer sftp_get_remote_dir_size(app::Invocation& call);
app::Answer sftp_get_local_dir_size(app::Invocation& call);
app::Answer sftp_calculate_remote_checksum(app::Invocation& call);
app::Answer sftp_calculate_local_checksum(app::Invocation& call);

}  // namespace brinvale::commands::sftp_measure
