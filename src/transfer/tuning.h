#pragma once

#include <algorithm>
#include <cstdint>

namespace brinvale::transfer {

// How many READ or WRITE requests one transfer keeps in flight for its chunk size: about
// 8 MiB outstanding, between 16 and 64 requests.
inline std::uint32_t requests_in_flight_for(std::uint32_t chunk) {
  constexpr std::uint64_t kBytesInFlight = 8u << 20;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(kBytesInFlight / std::max<std::uint32_t>(chunk, 1), 16, 64));
}

}  // namespace brinvale::transfer
