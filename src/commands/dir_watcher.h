#pragma once

#include "app/dispatcher.h"

// Directory watchers: start, stop, list, pause and resume the pairings of a local folder
// with a remote one.
namespace brinvale::commands::dir_watcher {

app::Answer sftp_start_dir_watcher(app::Invocation& call);
app::Answer sftp_stop_dir_watcher(app::Invocation& call);
app::Answer sftp_list_dir_watchers(app::Invocation& call);
app::Answer sftp_toggle_dir_watcher(app::Invocation& call);

}  // namespace brinvale::commands::dir_watcher
