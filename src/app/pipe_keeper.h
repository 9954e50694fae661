#pragma once

#include <sys/types.h>

// The read end of a started program's output pipe, kept open for the program (and what it
// started) after the application is gone: a program the user opened must not die by SIGPIPE
// at its next write because the application quit.
namespace brinvale::app {

// Starts a process of ours that holds `read_end` too. While the application runs it only
// holds it (the application reads the pipe itself); once the application has ended it reads
// and discards whatever comes, up to the pipe's end. It ends by itself as soon as the pipe
// has no writer left, so the caller reaps it (waitpid) once it has read the pipe's end.
// Returns its pid, or -1 when it could not be started (logged; the pipe then closes with the
// application, as it would without it).
pid_t start_pipe_keeper(int read_end);

}  // namespace brinvale::app
