#pragma once

#include "app/dispatcher.h"

namespace brinvale::commands::ftp {

// Task command: {host, port, username, password (string or null), secure, allowInvalidCerts
// (optional)} -> the new session id ("ftp-" and a UUID); the progress lines go out on
// "ssh:connect_log".
app::Answer ftp_connect(app::Invocation& call);

}  // namespace brinvale::commands::ftp
