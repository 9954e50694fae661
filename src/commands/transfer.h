#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::sftp_transfer {

// Single-file transfers: download, upload, the conflict check and remote-to-remote copies.
app::Answer sftp_download(app::Invocation& call);
app::Answer sftp_upload(app::Invocation& call);
app::Answer sftp_check_conflict(app::Invocation& call);
app::Answer sftp_transfer_remote_to_remote(app::Invocation& call);

}  // namespace brinvale::commands::sftp_transfer
