#pragma once

#include "app/dispatcher.h"

// The transfer commands that act on whole folder trees: batch folder creation, crawls,
// copies, moves and duplicates on either side, and deletions. All are tasks.
namespace brinvale::commands::sftp_tree {

app::Answer sftp_batch_create_local_dirs(app::Invocation& call);
app::Answer sftp_batch_create_remote_dirs(app::Invocation& call);
app::Answer sftp_crawl_remote_paths(app::Invocation& call);
app::Answer sftp_crawl_local_paths(app::Invocation& call);
app::Answer sftp_move_remote_paths(app::Invocation& call);
app::Answer sftp_copy_remote_paths(app::Invocation& call);
app::Answer sftp_duplicate_remote_path(app::Invocation& call);
app::Answer sftp_copy_local_paths(app::Invocation& call);
app::Answer sftp_move_local_paths(app::Invocation& call);
app::Answer sftp_duplicate_local_path(app::Invocation& call);
app::Answer sftp_remove_remote_dir(app::Invocation& call);
app::Answer sftp_remove_remote_file(app::Invocation& call);
app::Answer sftp_remove_local(app::Invocation& call);

}  // namespace brinvale::commands::sftp_tree
