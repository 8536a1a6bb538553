/*
 * Checks the little-endian encoders against literal bytes as well as by decoding them again, since
 * a round trip alone would also pass if both directions shared a wrong byte order. The string
 * cases cover zero filling, cutting and a field without a NUL. The last test holds the checksums
 * to known values.
 */
#include "common/coding.h"

#include <gtest/gtest.h>

#include "common/checksum.h"

namespace {

TEST(CodingTest, FixedIntegersAreLittleEndian) {
  unsigned char b[4];
  encodeFixed16(b, 0x1234);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(decodeFixed16(b), 0x1234);
  encodeFixed32(b, 0xA1B2C3D4u);
  EXPECT_EQ(b[0], 0xD4);
  EXPECT_EQ(b[3], 0xA1);
  EXPECT_EQ(decodeFixed32(b), 0xA1B2C3D4u);
}

TEST(CodingTest, FixedStringsAreZeroFilledAndNeverReadPastTheField) {
  unsigned char field[8];
  // The 0xEE fill makes a byte that the encoder leaves unwritten show up in the comparison.
  std::memset(field, 0xEE, sizeof field);
  encodeFixedString(field, sizeof field, "abc");
  const unsigned char want[8] = {'a', 'b', 'c', 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(field, want, 8), 0);

  encodeFixedString(field, sizeof field, "much too long");
  EXPECT_EQ(field[7], 0);  // cut to 7 characters and terminated

  char out[16];
  const unsigned char no_nul[4] = {'w', 'x', 'y', 'z'};
  decodeFixedString(no_nul, sizeof no_nul, out, sizeof out);
  EXPECT_STREQ(out, "wxyz");
  const unsigned char garbage_after_nul[6] = {'h', 'i', 0, 'x', 'y', 'z'};
  decodeFixedString(garbage_after_nul, sizeof garbage_after_nul, out, sizeof out);
  EXPECT_STREQ(out, "hi");
  // An out_size of 3 leaves room for two characters and the NUL, so "yz" is dropped.
  decodeFixedString(no_nul, sizeof no_nul, out, 3);
  EXPECT_STREQ(out, "wx");
}

}  // namespace

TEST(CodingTest, Fixed64RoundTripsLittleEndian) {
  unsigned char buf[8];
  encodeFixed64(buf, 0x0102030405060708ULL);
  EXPECT_EQ(buf[0], 0x08);
  EXPECT_EQ(buf[7], 0x01);
  EXPECT_EQ(decodeFixed64(buf), 0x0102030405060708ULL);
}

TEST(CodingTest, AppendedIntegersFollowWhatIsThereInTheirOwnWidth) {
  std::string out = "x";
  appendFixed16(&out, 0x1234);
  appendFixed32(&out, 0xA1B2C3D4u);
  appendFixed64(&out, 0x0102030405060708ULL);
  // The length is 1 byte already there plus 2, 4 and 8 appended.
  EXPECT_EQ(out, std::string("x\x34\x12\xD4\xC3\xB2\xA1\x08\x07\x06\x05\x04\x03\x02\x01", 15));
}

TEST(ChecksumTest, Crc32AndFnvGiveTheirKnownValues) {
  EXPECT_EQ(extendCrc32(0, "123456789", 9), 0xCBF43926u);
  // Continuing over two parts gives the checksum of the whole.
  EXPECT_EQ(extendCrc32(extendCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
  // One FNV-1a step from the start value: xor with 'a', then multiply.
  EXPECT_EQ(extendFnv64(kFnvStart, "a", 1), 0xaf63dc4c8601ec8cULL);
}
