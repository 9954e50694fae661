#pragma once

#include <string>

#include "fs/remote_fs.h"

namespace brinvale::app {
class Runtime;
}

// The fast road of a remote folder deletion: one "rm -rf" on the server's shell.
namespace brinvale::tree {

// Runs "rm -rf -- 'path'" (20 s) on the session's shell on the blocking pool, raced against
// the stop test, then checks within 5 s that nothing stands at the path any more. Answers
// true when the folder is gone; false (with a warning in the log) when the walk is to do
// the work: no shell, a path holding NUL, a command that failed or left the folder there.
// Throws OperationError kDeletionCancelled when stopped.
bool fast_remove_remote_dir(app::Runtime& runtime, fs::RemoteFs& fs, const std::string& path, const fs::StopTest& cancelled);

}  // namespace brinvale::tree
