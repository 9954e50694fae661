/*
 * Tunes the C library's allocator to return freed memory to the system.
 */
#include "app/freed_memory.h"

#include <malloc.h>

namespace brinvale::app {

void give_large_blocks_their_own_memory() { ::mallopt(M_MMAP_THRESHOLD, 4 << 20); }

void give_back_freed_memory() { ::malloc_trim(0); }

}  // namespace brinvale::app
