#include "records/recordreader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::Op;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// Bytes that tell their offsets apart.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Record sizes as the database has them, in a mix that puts record ends at
// every distance from a buffer boundary.
std::vector<std::size_t> recordSizes() { return {56, 262, 520, 92, 18, 18, 92, 18, 7, 1, 4096}; }

TEST(RecordReaderTest, RecordsInPlaceAreTheBytesOfTheFileInOrder) {
  TempDir dir;
  const std::string path = dir.file("records");
  for (std::size_t size : {std::size_t{0}, std::size_t{17}, std::size_t{300000}}) {
    const std::string bytes = patternBytes(size);
    writeFile(path, bytes);
    RecordReader in;
    ASSERT_EQ(in.open(path.c_str(), nullptr), 0);
    std::size_t at = 0;
    const std::vector<std::size_t> sizes = recordSizes();
    for (std::size_t k = 0;; ++k) {
      std::size_t want = sizes[k % sizes.size()];
      const unsigned char* rec = in.next(want);
      if (at + want > size) {
        // The last, cut record: nothing in place, and the rest is used up.
        EXPECT_EQ(rec, nullptr) << size;
        EXPECT_EQ(in.position(), static_cast<std::int64_t>(size));
        EXPECT_EQ(in.readError(), 0);
        break;
      }
      ASSERT_NE(rec, nullptr) << size << " at " << at;
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(rec), want), bytes.substr(at, want))
          << size << " at " << at;
      at += want;
      EXPECT_EQ(in.position(), static_cast<std::int64_t>(at));
    }
    EXPECT_EQ(in.next(1), nullptr);
  }
}

TEST(RecordReaderTest, AFailedReadEndsTheRecordsWithItsError) {
  TempDir dir;
  const std::string path = dir.file("records");
  writeFile(path, patternBytes(200000));
  FaultEnv fault;
  fault.failNth(Op::kRead, 2, EIO);
  ScopedEnv scoped(&fault);
  RecordReader in;
  ASSERT_EQ(in.open(path.c_str(), nullptr), 0);
  std::int64_t records = 0;
  while (in.next(92) != nullptr) ++records;
  // The first read fills one buffer; the second fails.
  EXPECT_EQ(records, static_cast<std::int64_t>(64 * 1024 / 92));
  EXPECT_EQ(in.readError(), EIO);
}

// The database, its previous generation, the positions and the tallies are
// all read through this reader: a named pipe in place of one is refused at
// once, and a missing file stays told apart from it.
TEST(RecordReaderTest, OnlyARegularFileIsOpened) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("hitcove.db").c_str(), 0644), 0);
  RecordReader in;
  Status why;
  EXPECT_EQ(in.open(dir.file("hitcove.db").c_str(), &why), -1);
  EXPECT_EQ(why.message(), dir.file("hitcove.db") + ": is a named pipe, not a regular file");
  EXPECT_FALSE(why.isNotFound());
  EXPECT_EQ(in.open(dir.file("hitcove.pos").c_str(), &why), -1);
  EXPECT_TRUE(why.isNotFound()) << why.message();
  writeFile(dir.file("hitcove.bots"), "tallies");
  ASSERT_EQ(in.open(dir.file("hitcove.bots").c_str(), &why), 0) << why.message();
  unsigned char bytes[8] = {};
  EXPECT_EQ(in.read(bytes, sizeof bytes), 7U);
}

}  // namespace
