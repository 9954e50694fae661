#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

// The outcome of one remote operation, whatever protocol ran it: a value, or a failure that
// says whether the item was not there and carries the protocol's own description of what
// went wrong (for SFTP "SFTP status 2 (No such file)" and the like), so the texts built
// from it are the same whichever code built them.
namespace brinvale::fs {

struct RemoteFailure {
  enum class Kind {
    NotFound,   // the server says no item stands at the path
    Cancelled,  // the caller's cancel test stopped the operation
    Local,      // a local failure (a local file, a caller's sink or source)
    Other,      // every other refusal or failure of the server or the connection
  };

  Kind kind = Kind::Other;
  std::string text;  // the protocol's own description of the failure

  bool not_found() const { return kind == Kind::NotFound; }
  bool cancelled() const { return kind == Kind::Cancelled; }
};

// A value or the failure that stopped it.
template <class T>
using RemoteResult = ::brinvale::Result<T, RemoteFailure>;

using RemoteStatus = RemoteResult<void>;

// Answers true when the caller's work is to stop.
using StopTest = std::function<bool()>;

// The pause between two looks at a stop test while an operation is under way.
inline constexpr std::chrono::milliseconds kStopLookPeriod{50};

// A time limit that never passes: the wait ends with the reply or the stop test.
inline constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();

// How an operation waited for with a time limit and a stop test ended.
template <class T>
using RemoteWait = ::brinvale::Waited<T, RemoteFailure>;

}  // namespace brinvale::fs
