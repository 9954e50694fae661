#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <type_traits>
#include <utility>

namespace brinvale::state {

// A value and the lock that guards it, where the lock remembers a failed holder.
//
// `read(fn)` runs fn(const T&) under a shared lock (an exclusive one when Mutex has no
// shared mode); `write(fn)` runs fn(T&) under an exclusive lock. Either answers
// std::optional<R> with fn's result, or bool (whether fn ran) when fn returns nothing.
//
// When an exception escapes fn, the lock is marked damaged and the exception goes on to
// the caller. A damaged lock is never repaired: from then on read and write no longer
// run fn and answer nullopt (or false), so callers see "nothing there" and their writes
// are dropped, instead of working on a value that a failed holder may have left half
// changed.
template <typename T, typename Mutex = std::shared_mutex>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <typename Fn>
  auto read(Fn&& fn) const {
    return locked<ReadLock>(std::forward<Fn>(fn), value_);
  }

  template <typename Fn>
  auto write(Fn&& fn) {
    return locked<std::unique_lock<Mutex>>(std::forward<Fn>(fn), value_);
  }

  bool damaged() const noexcept { return damaged_.load(); }

 private:
  template <typename M>
  static constexpr bool kHasSharedMode = requires(M& m) {
    m.lock_shared();
    m.unlock_shared();
  };
  using ReadLock = std::conditional_t<kHasSharedMode<Mutex>, std::shared_lock<Mutex>, std::unique_lock<Mutex>>;

  template <typename Lock, typename Fn, typename V>
  auto locked(Fn&& fn, V& value) const {
    using R = std::invoke_result_t<Fn, V&>;
    static_assert(!std::is_reference_v<R>, "return a value, not a reference into the guarded data");

    Lock lock(mutex_);
    if (damaged_.load()) {
      if constexpr (std::is_void_v<R>) {
        return false;
      } else {
        return std::optional<R>{};
      }
    }
    try {
      if constexpr (std::is_void_v<R>) {
        std::invoke(std::forward<Fn>(fn), value);
        return true;
      } else {
        return std::optional<R>(std::invoke(std::forward<Fn>(fn), value));
      }
    } catch (...) {
      damaged_.store(true);
      throw;
    }
  }

  mutable Mutex mutex_;
  mutable std::atomic<bool> damaged_{false};
  T value_{};
};

}  // namespace brinvale::state
