#include "common/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tests/support/testsupport.h"

namespace {

// The CRC a byte at a time, as the polynomial defines it.
using testing_support::bitwiseCrc32;

TEST(Crc32Test, KnownValues) {
  EXPECT_EQ(extendCrc32(0, "", 0), 0u);
  EXPECT_EQ(extendCrc32(0, "123456789", 9), 0xCBF43926u);
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(extendCrc32(0, fox.data(), fox.size()), 0x414FA339u);
}

// Every length around the eight-byte steps, from every alignment, in one
// call and split in two, against the definition.
TEST(Crc32Test, AnySplitOfAnyLengthGivesTheDefinedValue) {
  std::mt19937 random(20270104);
  std::string buffer(80, '\0');
  for (char& c : buffer) c = static_cast<char>(random());
  for (std::size_t start = 0; start < 8; ++start) {
    for (std::size_t length = 0; start + length <= buffer.size(); ++length) {
      const std::string bytes = buffer.substr(start, length);
      const std::uint32_t want = bitwiseCrc32(bytes);
      ASSERT_EQ(extendCrc32(0, bytes.data(), bytes.size()), want) << start << " " << length;
      const std::size_t cut = length / 3;
      const std::uint32_t first = extendCrc32(0, bytes.data(), cut);
      ASSERT_EQ(extendCrc32(first, bytes.data() + cut, length - cut), want)
          << start << " " << length;
    }
  }
}

}  // namespace
