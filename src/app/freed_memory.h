#pragma once

#include <cstddef>

namespace brinvale::app {

// An answer this big leaves much freed memory behind once it is written out.
inline constexpr std::size_t kLargeAnswer = std::size_t{1} << 20;

// At start-up: blocks of 4 MiB and more (the texts of large answers, the lists they are built
// from) get memory of their own, handed back to the system as soon as they are freed. (The
// allocator would otherwise raise that bound to the largest block freed so far and keep such
// blocks for reuse.)
void give_large_blocks_their_own_memory();

// After a large answer: hands the memory that building it freed, in many small pieces, back
// to the system.
void give_back_freed_memory();

}  // namespace brinvale::app
