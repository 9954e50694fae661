#pragma once

#include <sys/types.h>

// The read end of a started program's output pipe, kept open for the program (and what it
// started) after the application is gone: a program the user opened must not die by SIGPIPE
// at its next write because the application quit.
namespace brinvale::app {

// Starts a small process (a shell and `cat`, in a process group of their own) that holds
// `read_end` too. While the application runs it only holds it (the application reads the
// pipe itself); once the application has ended, however it ended, it reads and discards
// whatever comes, up to the pipe's end. Returns its pid, or -1 when it could not be started
// (logged; the pipe then closes with the application, as it would without it).
pid_t start_pipe_keeper(int read_end);

// Ends and reaps a keeper whose pipe the application has read to its end (nothing for -1).
void stop_pipe_keeper(pid_t keeper);

}  // namespace brinvale::app
