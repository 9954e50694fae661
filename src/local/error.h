#pragma once

#include "base/operation_error.h"

namespace brinvale::local {

// A failed local file operation; what() is the text the command answers with.
using LocalError = OperationError;

}  // namespace brinvale::local
