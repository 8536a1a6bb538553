/*
 * Maps and unmaps private anonymous memory and asks for pages ahead of use; where the system lacks
 * the flags, pages arrive on first touch instead.
 */
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void* mapPopulatedMemory(std::size_t size) {
#ifdef MAP_POPULATE
  constexpr int kPopulate = MAP_POPULATE;
#else
  constexpr int kPopulate = 0;
#endif
  void* block =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | kPopulate, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void unmapMemory(void* block, std::size_t size) {
  if (block != nullptr) ::munmap(block, size);
}

void populateMemory(void* block, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  // Only the whole pages inside the block: the rest may be another's.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  // Rounding by mask needs a power-of-two page size. With 4096-byte pages, start 100 and size
  // 10000 give first 4096 and end 8192: one page.
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + size) & ~(page - 1);
  if (end > first) {
    ::madvise(static_cast<char*>(block) + (first - start), end - first, MADV_POPULATE_WRITE);
  }
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace platform
