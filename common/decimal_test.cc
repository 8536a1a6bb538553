/*
 * Runs one table of texts through both conversions, so that each row shows how clamping and
 * keeping the low 16 bits treat the same digits, then tests numbers beyond 32 bits separately.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct DecimalCase {
  const char* text;
  std::int32_t in_short_range;
  std::uint16_t low16;
};

// The configuration clamps to the signed 16-bit range; a log's date field
// keeps the low 16 bits, as the stored field would.
const DecimalCase kCases[] = {
    {"0", 0, 0},
    {"42", 42, 42},
    {"  \t+17xyz", 17, 17},
    {"-5", -5, 65531},
    {"32767", 32767, 32767},
    {"32768", 32767, 32768},
    {"-32768", -32768, 32768},
    {"-32769", -32768, 32767},
    {"65536", 32767, 0},
    {"70000", 32767, 4464},
    {"", 0, 0},
    {"-", 0, 0},
    {"abc", 0, 0},
    {"12 34", 12, 12},
};

TEST(DecimalTest, ClampedAndLowBitsConversionsAgreeWithTheirStores) {
  for (const DecimalCase& c : kCases) {
    // Adds the row's text to a failure message, since all rows share the same two checks.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decimalInRange(c.text, -32768, 32767), c.in_short_range);
    EXPECT_EQ(decimalLow16(c.text), c.low16);
  }
}

TEST(DecimalTest, LowBitsAreExactForDigitsBeyond32Bits) {
  // 4294967296 + 7 is 7 modulo 2^32 and modulo 2^16.
  EXPECT_EQ(decimalLow16("4294967303"), 7);
  // 0 - 7 wraps to 4294967289, whose low 16 bits are 65536 - 7 = 65529.
  EXPECT_EQ(decimalLow16("-4294967303"), 65529);
}

TEST(DecimalTest, HugeNumbersClampAtTheRangeEnds) {
  EXPECT_EQ(decimalInRange("99999999999999999999", -32768, 32767), 32767);
  EXPECT_EQ(decimalInRange("-99999999999999999999", -32768, 32767), -32768);
  // 2147483648 equals kDecimalCap and is one above INT32_MAX, so it is clamped; negated it is
  // exactly INT32_MIN.
  EXPECT_EQ(decimalInRange("2147483648", INT32_MIN, INT32_MAX), INT32_MAX);
  EXPECT_EQ(decimalInRange("-2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
}

}  // namespace
