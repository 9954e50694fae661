#pragma once

#include <string>

namespace brinvale {

// A random version 4 UUID in its hyphenated lower-case text form.
std::string random_uuid_v4();

}  // namespace brinvale
