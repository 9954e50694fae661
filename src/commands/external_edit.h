#pragma once

#include "app/dispatcher.h"

// External edits: start (or open again), stop, list, and upload once more on demand.
namespace brinvale::commands::external_edit {

app::Answer sftp_start_external_edit(app::Invocation& call);
app::Answer sftp_stop_external_edit(app::Invocation& call);
app::Answer sftp_list_active_external_edits(app::Invocation& call);
app::Answer sftp_retry_external_edit_upload(app::Invocation& call);

}  // namespace brinvale::commands::external_edit
