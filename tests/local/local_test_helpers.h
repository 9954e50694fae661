#pragma once

#include <string>

#include "local/error.h"
#include "support/files.h"

namespace brinvale::testing {

// The text of the local error that `fn` throws, or "no error".
template <class Fn>
std::string local_error_of(Fn fn) {
  try {
    fn();
  } catch (const local::LocalError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace brinvale::testing
