#pragma once

#include "app/dispatcher.h"

// Remote search: a search under a folder of a session, and its cancellation.
namespace brinvale::commands::sftp_search {

app::Answer sftp_search_remote(app::Invocation& call);
app::Answer sftp_cancel_search(app::Invocation& call);

}  // namespace brinvale::commands::sftp_search
