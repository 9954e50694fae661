#pragma once

#include <optional>
#include <utility>
#include <variant>

// A value or the error that stopped it, and the end of a wait for one: the shapes the SFTP
// client (with its SftpError) and the remote file-system seam (with its neutral failure)
// share.
namespace brinvale {

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(E error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { return error_; }

 private:
  E error_;
  bool ok_ = true;
};

// How a request waited for with a time limit and a stop test ended.
template <class T, class E>
struct Waited {
  enum class End { Done, TimedOut, Stopped };
  End end = End::Done;
  std::optional<Result<T, E>> result;  // set when Done

  bool done() const { return end == End::Done; }
  bool ok() const { return done() && result->ok(); }
  bool stopped() const { return end == End::Stopped; }
};

}  // namespace brinvale
