/*
 * Runs work on a separate pthread with a chosen stack size and brings its exception back to the
 * waiting caller.
 */
#include "platform/window/large_stack_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace brinvale::platform::window {
namespace {

struct Job {
  // A reference is enough: the caller waits in pthread_join while the work runs.
  const std::function<void()>& work;
  std::exception_ptr failure;
};

void* run_job(void* data) {
  auto* job = static_cast<Job*>(data);
  try {
    job->work();
  } catch (...) {
    // An exception leaving the thread's start function would end the process, so it is kept for
    // the caller to rethrow.
    job->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void run_on_large_stack(const std::function<void()>& work, std::size_t stack_bytes) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) error = pthread_attr_setstacksize(&attr, stack_bytes);
  Job job{work, nullptr};
  pthread_t thread{};
  if (error == 0) error = pthread_create(&thread, &attr, &run_job, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) throw ThreadStartError(std::strerror(error));
  pthread_join(thread, nullptr);
  if (job.failure) std::rethrow_exception(job.failure);
}

}  // namespace brinvale::platform::window
