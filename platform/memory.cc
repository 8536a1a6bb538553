#include "platform/memory.h"

#include <sys/mman.h>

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

}  // namespace platform
