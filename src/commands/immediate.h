#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::sftp {

// Immediate commands of the transfer area, and exit_app. They run on the delivering
// thread and answer null.
app::Answer sftp_cancel_transfer(app::Invocation& call);
app::Answer sftp_cancel_all_transfers(app::Invocation& call);
app::Answer sftp_reset_cancel_transfers(app::Invocation& call);
app::Answer exit_app(app::Invocation& call);

}  // namespace brinvale::commands::sftp
