/*
 * Writes small plain and gzip files to a temporary directory and reads them back through
 * LineReader, comparing the pieces, their end positions and the bytes kept with what the content
 * demands. Expected results come from fixed tables, from the text that was written, or from a
 * second reading of the same file by another route. The buffers are often far smaller than the
 * file, so that refills, the search for a distant line end and the switch between reading calls
 * are exercised. The first group of tests covers next(), seeking, complete lines and gzip data;
 * the second covers nextLines() and peekLines().
 */
#include "platform/linereader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/loggen.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// The text is a copy because the view that next() gives points into the reader's buffer, where a
// later refill moves or overwrites it.
struct Piece {
  std::string text;
  std::int64_t position;  // after the piece
};

// The loop stops at the end of the file and at a read error alike, so callers see a failed read
// only as missing pieces.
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

// The cases around 255 characters show why the position matters. With 255 characters and CR LF,
// the first piece takes 255 bytes and leaves the line end, so an empty piece follows at 255 + 2 =
// 257. With 254 characters the line end goes with the piece, giving 254 + 2 = 256.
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
    // The constructor raises a size of 1 to its minimum of 4 * 257 = 1028 bytes, so the small run
    // tests that minimum.
    for (std::size_t buffer_size : {std::size_t{1}, std::size_t{1} << 20}) {
      std::vector<Piece> got = readAll(dir.file("f"), buffer_size);
      // This must stop the test on a mismatch, since the loop below uses the index of got to reach
      // into c.want.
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
    // Lengths run from 0 to 299, so empty lines, whole lines and lines split after 255 characters
    // all occur, and they meet the ends of the small buffer at changing offsets.
    std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
    content += line + (i % 3 == 0 ? "\r\n" : "\n");
  }
  writeFile(dir.file("f"), content);
  std::vector<Piece> small = readAll(dir.file("f"), 1024);
  // The content is 744167 bytes, which fits in the default buffer of 1 MiB, so this reading serves
  // as the reference that never has to move bytes to the front of the buffer.
  std::vector<Piece> large = readAll(dir.file("f"));
  ASSERT_EQ(small.size(), large.size());
  for (std::size_t i = 0; i < small.size(); ++i) {
    EXPECT_EQ(small[i].text, large[i].text);
    EXPECT_EQ(small[i].position, large[i].position);
  }
  // Positions are added up piece by piece, so one miscounted line end anywhere shows in this
  // total. Comparing the two readings alone would not reveal a mistake that both make.
  EXPECT_EQ(large.back().position, static_cast<std::int64_t>(content.size()));
}

TEST(LineReaderTest, SeekStartsAtTheGivenByteAndNextIntoTerminates) {
  TempDir dir;
  writeFile(dir.file("f"), "first\nsecond\nthird\n");
  platform::LineReader reader;
  ASSERT_EQ(reader.open(dir.file("f").c_str()), 0);
  // Seeking takes the given byte as the start of a line. Byte 8 is the c of "second", which begins
  // at 6, so the piece is "cond" and the position after it is 8 + 4 + 1 = 13.
  ASSERT_EQ(reader.seek(8), 0);
  char buf[256];
  ASSERT_EQ(reader.nextInto(buf), 1);
  EXPECT_STREQ(buf, "cond");
  EXPECT_EQ(reader.position(), 13);
  ASSERT_EQ(reader.seek(0), 0);
  ASSERT_EQ(reader.nextInto(buf), 1);
  EXPECT_STREQ(buf, "first");
  // 19 is the file's size (6 + 7 + 6). nextInto() must still write the terminator at the end of
  // the file, or buf would keep "first" from the call before.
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
  // A failed open leaves no descriptor, and next() reports that as an error, not as an empty file.
  EXPECT_EQ(reader.next(&piece), -1);
}

// A writer may be in the middle of a line: with complete lines only, such a
// line is not handed out, none of its pieces, and the position stays at its
// start, so the next reader gets it whole.
TEST(CompleteLinesTest, ALineWithoutItsLineFeedWaitsWholeForTheNextRead) {
  TempDir dir;
  std::string long_line(3000, 'x');  // longer than the small buffer below
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> pieces;
    std::int64_t position;
  };
  const Case cases[] = {
      {"LastLineCut", "one\ntw", {"one"}, 4},
      {"OnlyACutLine", "cut.example.d", {}, 0},
      {"CompleteLines", "one\ntwo\n", {"one", "two"}, 8},
      {"CrOfACrLfAlone", "one\r\ntwo\r", {"one"}, 5},
      {"LongLineCut", "a\n" + long_line, {"a"}, 2},
      {"LongLineComplete",
       "a\n" + long_line.substr(0, 300) + "\n",
       {"a", long_line.substr(0, 255), long_line.substr(0, 45)},
       303},
      {"LongerThanTheBufferComplete", long_line + "\nz\n", {}, 3003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file("log"), c.content);
    // The size is raised to 1028 bytes, still less than the long line. To learn whether that line
    // is complete, the reader looks further in the file for a line feed and then seeks back to
    // where its buffer ends.
    platform::LineReader reader(1024);
    // Opening a file does not reset this setting, so it may be made before open().
    reader.setCompleteLinesOnly(true);
    ASSERT_EQ(reader.open(dir.file("log").c_str()), 0);
    std::vector<std::string> got;
    std::string_view piece;
    while (reader.next(&piece) == 1) got.emplace_back(piece);
    // The table leaves the pieces of this case empty; their number and the last one are checked
    // instead.
    if (std::string(c.name) == "LongerThanTheBufferComplete") {
      ASSERT_EQ(got.size(), 3000 / 255 + 2);  // 11 full pieces, the rest, then "z"
      EXPECT_EQ(got.back(), "z");
    } else {
      EXPECT_EQ(got, c.pieces);
    }
    // The position tells where the next run has to resume, so it must not include any byte of a
    // line that was held back.
    EXPECT_EQ(reader.position(), c.position);
  }
}

TEST(CompleteLinesTest, TheRestOfACutLineComesWholeOnceWritten) {
  TempDir dir;
  writeFile(dir.file("log"), "one\ncut.exa");
  platform::LineReader reader(1024);
  reader.setCompleteLinesOnly(true);
  ASSERT_EQ(reader.open(dir.file("log").c_str()), 0);
  std::string_view piece;
  ASSERT_EQ(reader.next(&piece), 1);
  EXPECT_EQ(reader.next(&piece), 0);
  // Saved now because opening the file again sets the position back to 0.
  std::int64_t stopped = reader.position();
  testing_support::appendFile(dir.file("log"), "mple.de\n");
  // Once the reader has met the end of the file, next() does not try to read more by itself; only
  // open() or seek() clears that state.
  ASSERT_EQ(reader.open(dir.file("log").c_str()), 0);
  ASSERT_EQ(reader.seek(stopped), 0);
  ASSERT_EQ(reader.next(&piece), 1);
  EXPECT_EQ(piece, "cut.example.de");
}

TEST(KeptBytesTest, TheFilesStartAndTheBytesBeforeThePositionAreKept) {
  TempDir dir;
  std::string content;
  for (int i = 0; i < 2000; ++i) content += testing_support::numbered("line ", i) + "\n";
  writeFile(dir.file("log"), content);
  platform::LineReader reader(2048);
  ASSERT_EQ(reader.open(dir.file("log").c_str()), 0);
  std::string_view piece;
  int n = 0;
  while (reader.next(&piece) == 1) {
    auto at = static_cast<std::size_t>(reader.position());
    // Near the start fewer bytes exist than are kept: at position 50 the answer is 50 bytes, from
    // 128 onwards it is 128.
    std::size_t want = at < platform::kKeptBytes ? at : platform::kKeptBytes;
    // Checked after each piece because a refill moves the unread bytes to the front of the buffer
    // and has to take up to 128 bytes before them along.
    ASSERT_EQ(reader.bytesBeforePosition(), content.substr(at - want, want)) << n;
    ++n;
  }
  EXPECT_EQ(reader.headBytes(), content.substr(0, platform::kKeptBytes));

  // After a seek only what was read since counts, and the start is unknown.
  ASSERT_EQ(reader.open(dir.file("log").c_str()), 0);
  // The seek comes before the first read, so the first block belongs to offset 100. It does not
  // continue the empty head at offset 0 and is therefore not stored as one.
  ASSERT_EQ(reader.seek(100), 0);
  ASSERT_EQ(reader.next(&piece), 1);
  auto at = static_cast<std::size_t>(reader.position());
  EXPECT_EQ(reader.bytesBeforePosition(), content.substr(100, at - 100));
  EXPECT_TRUE(reader.headBytes().empty());
}

// Writes content as a gzip file, in members of at most member_size bytes.
void writeGzip(const std::string& path, const std::string& content, std::size_t member_size) {
  std::string all;
  // The second condition gives empty content one member too. For 15000 bytes and a member size of
  // 7000 the members hold 7000, 7000 and 1000 bytes.
  for (std::size_t at = 0; at < content.size() || at == 0; at += member_size) {
    all += testing_support::gzipOf(content.substr(at, member_size));
    // With empty content a caller that passes the content's size passes 0, and the loop would then
    // never advance.
    if (content.empty()) break;
  }
  writeFile(path, all);
}

TEST(GzipReaderTest, CompressedLogReadsAsItsTextWithDecompressedPositions) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += testing_support::numbered("h", i) + ".example.de GET /~jdoe/\n";
  // The second size ends members without regard to line ends, so a line may begin in one member
  // and finish in the next.
  for (std::size_t member : {text.size(), std::size_t{7000}}) {
    SCOPED_TRACE(member);
    writeGzip(dir.file("log.gz"), text, member);
    platform::LineReader reader(4096);
    reader.setCompleteLinesOnly(true);
    ASSERT_EQ(reader.open(dir.file("log.gz").c_str(), platform::OPEN_READ, true), 0);
    std::string got;
    std::string_view piece;
    while (reader.next(&piece) == 1) got += std::string(piece) + "\n";
    EXPECT_EQ(got, text);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(text.size()));
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(reader.headBytes(), text.substr(0, platform::kKeptBytes));
    EXPECT_EQ(reader.bytesBeforePosition(), text.substr(text.size() - platform::kKeptBytes));

    // A position counts decompressed bytes, forwards and backwards.
    std::size_t line = text.find("h4000.");
    // A gzip seek compares the target with the bytes decompressed so far, not with position(). The
    // line h17 comes after position() once the first line is read, yet it lies within the 4096
    // bytes the buffer already took, so decompression starts again from the beginning for it as
    // well.
    for (std::size_t at : {line, std::size_t{0}, text.find("h17.")}) {
      ASSERT_EQ(reader.seek(static_cast<std::int64_t>(at)), 0);
      ASSERT_EQ(reader.next(&piece), 1);
      EXPECT_EQ(std::string(piece), text.substr(at, text.find('\n', at) - at));
    }
  }
}

// Damaged data ends the data where zlib finds the damage, and a file cut
// short ends where its data ends: the complete lines before are handed out,
// the line cut is not, and the reader says which of the two it was.
TEST(GzipReaderTest, DamagedOrCutDataEndsAtItsLastCompleteLineAndIsToldApart) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 3000; ++i) text += testing_support::numbered("line ", i) + "\n";
  writeGzip(dir.file("log.gz"), text, text.size());
  std::string gz = testing_support::readFile(dir.file("log.gz"));
  std::string flipped = gz;
  // The exclusive or with a nonzero value guarantees that the byte really changes, whatever it
  // was.
  flipped[gz.size() / 2] = static_cast<char>(flipped[gz.size() / 2] ^ 0x55);
  // A false some_lines asks for nothing, because how much text comes out before zlib notices
  // damage depends on the data. A false all_lines does require less than the whole text.
  struct Case {
    const char* name;
    std::string bytes;
    bool cut_short;
    bool damaged;
    bool some_lines;
    bool all_lines;
  };
  // Ten bytes are the fixed part of a gzip header: the member has begun, so its end counts as cut
  // short although no text came out. Plain text fails at the header and counts as damaged.
  const Case cases[] = {
      {"whole.gz", gz, false, false, true, true},
      {"cut.gz", gz.substr(0, gz.size() / 2), true, false, true, false},
      {"header.gz", gz.substr(0, 10), true, false, false, false},
      {"bad.gz", flipped, false, true, false, false},
      {"plain.gz", text, false, true, false, false},  // not gzip at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir.file(c.name), c.bytes);
    platform::LineReader reader(4096);
    reader.setCompleteLinesOnly(true);
    ASSERT_EQ(reader.open(dir.file(c.name).c_str(), platform::OPEN_READ, true), 0);
    std::string_view piece;
    std::string got;
    int rc;
    // The result is kept because 0 and -1 both end the loop, and damage has to arrive as an
    // ordinary end of data, with compressedDamaged() giving the cause.
    while ((rc = reader.next(&piece)) == 1) {
      got.append(piece);
      got += '\n';
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(reader.compressedCutShort(), c.cut_short);
    EXPECT_EQ(reader.compressedDamaged(), c.damaged);
    EXPECT_EQ(reader.position(), static_cast<std::int64_t>(got.size()));
    if (c.all_lines) {
      EXPECT_EQ(got, text);
    } else {
      EXPECT_LT(got.size(), text.size());
    }
    // Cut short, what is handed out is the text's own lines.
    if (c.cut_short) {
      // Not asked of damaged data, since a changed byte can decode to different text before zlib
      // detects it.
      EXPECT_EQ(got, text.substr(0, got.size()));
    }
    if (c.some_lines) {
      EXPECT_GT(got.size(), 0u);
    }
  }
}

}  // namespace

namespace {

struct ReadRecord {
  std::vector<Piece> pieces;
  std::string kept;  // bytesBeforePosition() at the end
  std::string head;
};

// The pieces of the lines nextLines handed out, cut by the piece rules.
void addLinePieces(std::string_view lines, std::int64_t start, std::vector<Piece>* pieces) {
  std::size_t at = 0;
  while (at < lines.size()) {
    // The search always succeeds, because nextLines() hands out text that ends with a line feed.
    std::size_t lf = lines.find('\n', at);
    std::size_t content = lf - at;
    // The length is tested first so that the byte looked at belongs to this line and not to what
    // precedes it.
    if (content > 0 && lines[lf - 1] == '\r') --content;
    if (content < 255) {
      pieces->push_back(
          {std::string(lines.substr(at, content)), start + static_cast<std::int64_t>(lf + 1)});
      at = lf + 1;
    } else {
      pieces->push_back(
          {std::string(lines.substr(at, 255)), start + static_cast<std::int64_t>(at + 255)});
      // Only the piece is skipped, not the line end. A line of 300 characters starting at 0 gives
      // a piece ending at 255, and the next round gives the other 45 ending at 301.
      at += 255;
    }
  }
}

// Reads the file with next() alone, or with nextLines() wherever it hands
// lines out (on a whim of rng when it is given).
ReadRecord readMixed(const std::string& path, std::size_t buffer, std::mt19937* rng) {
  platform::LineReader reader(buffer);
  EXPECT_EQ(reader.open(path.c_str()), 0);
  reader.setCompleteLinesOnly(true);
  ReadRecord r;
  for (;;) {
    std::string_view lines;
    std::int64_t start = reader.position();
    // About three draws in four try nextLines(). When it returns 0, as it does before the first
    // read, the same round falls through to next(), which reads the file and so lets the loop go
    // on.
    if (rng != nullptr && (*rng)() % 4 != 0 && reader.nextLines(&lines) == 1) {
      EXPECT_EQ(lines.back(), '\n');
      EXPECT_EQ(reader.position(), start + static_cast<std::int64_t>(lines.size()));
      addLinePieces(lines, start, &r.pieces);
      continue;
    }
    std::string_view piece;
    if (reader.next(&piece) != 1) break;
    r.pieces.push_back({std::string(piece), reader.position()});
  }
  r.kept = std::string(reader.bytesBeforePosition());
  r.head = std::string(reader.headBytes());
  return r;
}

TEST(NextLinesTest, LinesInPlaceAreThePiecesNextWouldHandOut) {
  TempDir dir;
  // The fixed seed makes the logs and the choices between the two calls the same in every run.
  std::mt19937 rng(1222);
  const std::size_t kBuffers[] = {1028, 1500, 4096, 1 << 16};
  for (int round = 0; round < 60; ++round) {
    std::string path = dir.file(testing_support::numbered("log", round));
    writeFile(path, testing_support::generateLog(&rng, 20 + round * 7, round % 2 == 0));
    std::size_t buffer = kBuffers[round % 4];
    // Without a generator only next() is used, which makes this the reference for the mixed
    // reading.
    ReadRecord want = readMixed(path, buffer, nullptr);
    ReadRecord got = readMixed(path, buffer, &rng);
    ASSERT_EQ(got.pieces.size(), want.pieces.size()) << "round " << round;
    for (std::size_t i = 0; i < want.pieces.size(); ++i) {
      ASSERT_EQ(got.pieces[i].text, want.pieces[i].text) << "round " << round << " piece " << i;
      ASSERT_EQ(got.pieces[i].position, want.pieces[i].position)
          << "round " << round << " piece " << i;
    }
    // nextLines() has to count the bytes it passes as kept, just as next() does, or these would
    // differ.
    EXPECT_EQ(got.kept, want.kept) << "round " << round;
    EXPECT_EQ(got.head, want.head) << "round " << round;
  }
}

TEST(NextLinesTest, MidLineAndBeforeARefillItLeavesThePieceToNext) {
  TempDir dir;
  std::string path = dir.file("log");
  writeFile(path, std::string(300, 'a') + "\nshort\n");
  platform::LineReader reader(1028);
  ASSERT_EQ(reader.open(path.c_str()), 0);
  reader.setCompleteLinesOnly(true);
  std::string_view lines;
  // Nothing read yet: next() reads the file first.
  EXPECT_EQ(reader.nextLines(&lines), 0);
  std::string_view piece;
  ASSERT_EQ(reader.next(&piece), 1);
  EXPECT_EQ(piece.size(), 255U);
  // The rest of the long line is no whole line.
  EXPECT_EQ(reader.nextLines(&lines), 0);
  // After the first piece 307 - 255 = 52 bytes are left, fewer than the 257 that next() wants to
  // see, so this call reads again and meets the end of the file. That is what allows nextLines()
  // to hand out the last line below.
  ASSERT_EQ(reader.next(&piece), 1);
  EXPECT_EQ(piece, std::string(45, 'a'));
  // At the file's end every whole line left may come in place.
  ASSERT_EQ(reader.nextLines(&lines), 1);
  EXPECT_EQ(lines, "short\n");
  EXPECT_EQ(reader.position(), 307);
  EXPECT_EQ(reader.nextLines(&lines), 0);
  EXPECT_EQ(reader.next(&piece), 0);
}

// A look at the lines ahead hands nothing out: the whole lines it shows are
// the ones next() hands out after it, from the same position, plain or
// compressed; a line without its line feed is not among them.
TEST(PeekLinesTest, WholeLinesAheadAreShownAndThenHandedOutAsBefore) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 200; ++i) text += testing_support::numbered("h", i) + ".example.de x\n";
  text += "cut without its line feed";
  writeFile(dir.file("log"), text);
  writeGzip(dir.file("log.gz"), text, 1000);
  for (bool gzip : {false, true}) {
    SCOPED_TRACE(gzip ? "gzip" : "plain");
    const std::string path = dir.file(gzip ? "log.gz" : "log");
    const auto from = static_cast<std::int64_t>(text.find("h7."));
    platform::LineReader reader(1028);
    reader.setCompleteLinesOnly(true);
    ASSERT_EQ(reader.open(path.c_str(), platform::OPEN_READ, gzip), 0);
    ASSERT_EQ(reader.seek(from), 0);
    std::string_view lines;
    ASSERT_EQ(reader.peekLines(&lines), 1);
    const std::string shown(lines);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), '\n');
    EXPECT_EQ(shown, text.substr(static_cast<std::size_t>(from), shown.size()));
    // The buffer's 1028 bytes end inside a line: three lines of 16 bytes and 57 of 17 make 1017,
    // and the rest is an unfinished line that must not be shown.
    EXPECT_LT(shown.size(), std::size_t{1028});
    EXPECT_EQ(reader.position(), from);
    // Again: the same, nothing read meanwhile.
    ASSERT_EQ(reader.peekLines(&lines), 1);
    EXPECT_EQ(std::string(lines), shown);

    std::string got;
    std::string_view piece;
    while (reader.next(&piece) == 1) got += std::string(piece) + "\n";
    // The expected text stops after the last line feed, because the unfinished line is held back.
    EXPECT_EQ(got, text.substr(static_cast<std::size_t>(from), text.rfind('\n') + 1 - from));
    EXPECT_EQ(reader.peekLines(&lines), 1);  // the cut line is still to come
    EXPECT_TRUE(lines.empty());
  }
}

TEST(PeekLinesTest, MidLineAndAtTheEndItShowsNoLine) {
  TempDir dir;
  std::string path = dir.file("log");
  writeFile(path, std::string(300, 'a') + "\nshort\n");
  platform::LineReader reader(1028);
  ASSERT_EQ(reader.open(path.c_str()), 0);
  std::string_view lines;
  std::string_view piece;
  ASSERT_EQ(reader.next(&piece), 1);
  // The result is 1 although no line is shown, since bytes are still left; 0 is kept for the end
  // of the file.
  ASSERT_EQ(reader.peekLines(&lines), 1);
  EXPECT_TRUE(lines.empty());  // the rest of the long line first
  ASSERT_EQ(reader.next(&piece), 1);
  ASSERT_EQ(reader.peekLines(&lines), 1);
  EXPECT_EQ(lines, "short\n");
  ASSERT_EQ(reader.next(&piece), 1);
  EXPECT_EQ(reader.peekLines(&lines), 0);
}

}  // namespace
