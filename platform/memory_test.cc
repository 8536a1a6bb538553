#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Blocks that start and end inside pages, and blocks smaller than a page:
// populating them changes none of their bytes, nor the bytes around them.
TEST(PopulateMemoryTest, PopulatingABlockKeepsItsContentsAndItsNeighbours) {
  const std::size_t sizes[] = {1, 100, 4095, 4096, 3 * 4096 + 123, std::size_t{2} << 20};
  for (std::size_t size : sizes) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{4000}}) {
      std::vector<unsigned char> memory(size + offset + 8192);
      for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<unsigned char>(i * 7 + 1);
      const std::vector<unsigned char> before = memory;
      platform::populateMemory(memory.data() + offset, size);
      ASSERT_TRUE(memory == before) << size << " at " << offset;
    }
  }
}

TEST(MapPopulatedMemoryTest, ABlockIsZeroFilledAndWritableToItsEnd) {
  for (std::size_t size : {std::size_t{4096}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
    auto* block = static_cast<unsigned char*>(platform::mapPopulatedMemory(size));
    ASSERT_NE(block, nullptr);
    for (std::size_t at = 0; at < size; at += 512) ASSERT_EQ(block[at], 0) << size << " " << at;
    ASSERT_EQ(block[size - 1], 0);
    std::memset(block, 0x5A, size);
    EXPECT_EQ(block[size - 1], 0x5A);
    platform::unmapMemory(block, size);
  }
}

}  // namespace
