#pragma once

#include <cstdint>

namespace brinvale::state {

// The time as whole seconds since the UNIX epoch, 0 when the clock reads earlier: the time
// stamps of the watcher and external-edit records and events.
std::uint64_t now_epoch_secs();

}  // namespace brinvale::state
