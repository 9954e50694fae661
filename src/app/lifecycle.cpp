/*
 * Ignores SIGPIPE here and restores it in forked children; the static registers that handler once.
 */
#include "app/lifecycle.h"

#include <pthread.h>

#include <csignal>


namespace brinvale::app {

void ignore_sigpipe() {
  std::signal(SIGPIPE, SIG_IGN);
  static const int registered = ::pthread_atfork(nullptr, nullptr, [] { std::signal(SIGPIPE, SIG_DFL); });
  (void)registered;
}

}  // namespace brinvale::app
