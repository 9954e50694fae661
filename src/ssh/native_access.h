#pragma once

// The library's session behind an SshConnection, for the channel code of src/ssh (exec
// channels) that runs on the connection's I/O thread. No file outside src/ssh includes this.
#include <libssh/libssh.h>

#include "ssh/connection.h"

namespace brinvale::ssh {

struct NativeAccess {
  static ssh_session session(SshConnection& connection);
};

}  // namespace brinvale::ssh
