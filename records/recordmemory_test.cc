#include "records/recordmemory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool allZero(const unsigned char* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

// Blocks of every size, small ones by the ten thousand and some larger
// than any chunk, across many chunks: each is zero-filled, aligned for a
// pointer and keeps what was written into it while the others are filled.
TEST(RecordArenaTest, BlocksAcrossGrowingChunksAreZeroedAlignedAndApart) {
  RecordArena arena;
  struct Given {
    unsigned char* block;
    std::size_t size;
    unsigned char mark;
  };
  std::vector<Given> given;
  const std::size_t sizes[] = {1, 7, 24, 96, 300, 4096, std::size_t{20} << 20};
  for (int round = 0; round < 30000; ++round) {
    std::size_t size = sizes[round % 6];
    if (round == 1000 || round == 20000) size = sizes[6];
    auto* block = static_cast<unsigned char*>(arena.allocate(size));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(void*), 0u);
    ASSERT_TRUE(allZero(block, size)) << round;
    auto mark = static_cast<unsigned char>(1 + round % 250);
    std::memset(block, mark, size);
    given.push_back({block, size, mark});
  }
  for (const Given& g : given) {
    ASSERT_EQ(g.block[0], g.mark);
    ASSERT_EQ(g.block[g.size - 1], g.mark);
  }
  arena.releaseAll();
  auto* again = static_cast<unsigned char*>(arena.allocate(64));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(allZero(again, 64));
}

TEST(RecordArenaTest, TheBlockGivenBackLastComesBackZeroed) {
  RecordArena arena;
  auto* first = static_cast<unsigned char*>(arena.allocate(100));
  std::memset(first, 0xAB, 100);
  arena.releaseLast(first, 100);
  auto* second = static_cast<unsigned char*>(arena.allocate(100));
  EXPECT_EQ(second, first);
  EXPECT_TRUE(allZero(second, 100));
}

}  // namespace
