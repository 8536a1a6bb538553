// Large blocks of memory straight from the system, for allocators that carve
// many small records out of them.
#pragma once

#include <cstddef>

namespace platform {

// size bytes of zero-filled, page-aligned memory with its pages already
// provided (one request to the system instead of a fault per page on first
// touch); null on failure.
void* mapPopulatedMemory(std::size_t size);
// Gives back a block of mapPopulatedMemory (size as given there).
void unmapMemory(void* block, std::size_t size);
// Provides in one request the pages of a writable block (of any allocator)
// that is about to be filled, where the system offers that; the block's
// contents stay as they are.
void populateMemory(void* block, std::size_t size);

}  // namespace platform
