#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::sftp {

// Immediate commands of the transfer area, and exit_app. They run on the delivering
// thread and answer null.
app::Answer sftp_cancel_transfer(app::Invocation& call);
app::Answer sftp_cancel_all_transfers(app::Invocation& call);
app::Answer sftp_reset_cancel_transfers(app::Invocation& call);
app::Answer exit_app(app::Invocation& call);

// The normal exit path: stops every external edit and then every directory watcher, and asks
// the host to end the application with code 0.
void exit_application(app::AppHandle& app, state::AppState& state);

}  // namespace brinvale::commands::sftp
