#include "platform/linereader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

struct Piece {
  std::string text;
  std::int64_t position;  // after the piece
};

std::vector<Piece> readAll(const std::string& path, std::size_t buffer_size = 1 << 20) {
  platform::LineReader reader(buffer_size);
  EXPECT_EQ(reader.open(path.c_str()), 0);
  std::vector<Piece> pieces;
  std::string_view piece;
  while (reader.next(&piece) == 1) pieces.push_back({std::string(piece), reader.position()});
  return pieces;
}

struct SplitCase {
  const char* name;
  std::string content;
  std::vector<Piece> want;
};

std::vector<SplitCase> splitCases() {
  std::string a254(254, 'a');
  std::string a255(255, 'a');
  std::string a300(300, 'b');
  return {
      {"LfLines", "one\ntwo\n", {{"one", 4}, {"two", 8}}},
      {"CrLfLines", "one\r\ntwo\r\n", {{"one", 5}, {"two", 10}}},
      {"EmptyLines", "\n\r\n\n", {{"", 1}, {"", 3}, {"", 4}}},
      {"LastLineWithoutLineFeed", "one\nlast", {{"one", 4}, {"last", 8}}},
      {"LoneCarriageReturnIsText", "a\rb\n", {{"a\rb", 4}}},
      {"Line254IsWhole", a254 + "\n", {{a254, 255}}},
      {"Line254WithCrLfIsWhole", a254 + "\r\n", {{a254, 256}}},
      {"Line255IsFollowedByAnEmptyPiece", a255 + "\n", {{a255, 255}, {"", 256}}},
      {"Line255CrLfIsFollowedByAnEmptyPiece", a255 + "\r\n", {{a255, 255}, {"", 257}}},
      {"Line300ComesInTwoPieces",
       a300 + "\nx\n",
       {{a300.substr(0, 255), 255}, {a300.substr(255), 301}, {"x", 303}}},
      {"LongLastLineWithoutLineFeed", a300, {{a300.substr(0, 255), 255}, {a300.substr(255), 300}}},
      {"EmptyFile", "", {}},
  };
}

TEST(LineReaderTest, SplitsLinesIntoPiecesWithExactPositions) {
  TempDir dir;
  for (const SplitCase& c : splitCases()) {
    writeFile(dir.file("f"), c.content);
    for (std::size_t buffer_size : {std::size_t{1}, std::size_t{1} << 20}) {
      std::vector<Piece> got = readAll(dir.file("f"), buffer_size);
      ASSERT_EQ(got.size(), c.want.size()) << c.name;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, c.want[i].text) << c.name << " piece " << i;
        EXPECT_EQ(got[i].position, c.want[i].position) << c.name << " piece " << i;
      }
    }
  }
}

TEST(LineReaderTest, ManyLinesAcrossBufferRefillsKeepPositionsExact) {
  TempDir dir;
  std::string content;
  std::vector<Piece> want;
  for (int i = 0; i < 5000; ++i) {
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    content += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  writeFile(dir.file("f"), content);
  std::vector<Piece> small = readAll(dir.file("f"), 1024);
  std::vector<Piece> large = readAll(dir.file("f"));
  ASSERT_EQ(small.size(), large.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    EXPECT_EQ(small[i].text, large[i].text);
    EXPECT_EQ(small[i].position, large[i].position);
  }
  EXPECT_EQ(large.back().position, static_cast<std::int64_t>(content.size()));
}

TEST(LineReaderTest, SeekStartsAtTheGivenByteAndNextIntoTerminates) {
  TempDir dir;
  writeFile(dir.file("f"), "first\nsecond\nthird\n");
  platform::LineReader reader;
  ASSERT_EQ(reader.open(dir.file("f").c_str()), 0);
  ASSERT_EQ(reader.seek(8), 0);
  char buf[256];
  ASSERT_EQ(reader.nextInto(buf), 1);
  EXPECT_STREQ(buf, "cond");
  EXPECT_EQ(reader.position(), 13);
  ASSERT_EQ(reader.seek(0), 0);
  ASSERT_EQ(reader.nextInto(buf), 1);
  EXPECT_STREQ(buf, "first");
  ASSERT_EQ(reader.seek(19), 0);
  EXPECT_EQ(reader.nextInto(buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(LineReaderTest, MissingFileFailsToOpen) {
  TempDir dir;
  platform::LineReader reader;
  EXPECT_EQ(reader.open(dir.file("absent").c_str()), -1);
  EXPECT_FALSE(reader.isOpen());
  std::string_view piece;
  EXPECT_EQ(reader.next(&piece), -1);
}

}  // namespace
