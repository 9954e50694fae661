#pragma once

#include "app/dispatcher.h"

// Unpacking and packing archives on an SSH session's server and on the local disk.
namespace brinvale::commands::sftp_archive {

app::Answer sftp_extract_remote_archive(app::Invocation& call);
app::Answer sftp_compress_remote_archive(app::Invocation& call);
app::Answer sftp_extract_local_archive(app::Invocation& call);
app::Answer sftp_compress_local_archive(app::Invocation& call);

}  // namespace brinvale::commands::sftp_archive
