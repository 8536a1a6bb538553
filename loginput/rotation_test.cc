/*
 * Exercises the search for the rotated copy of a log that still holds lines the last run had not
 * read. Two table tests check which names count as generations. The parameterized test builds a
 * directory from a short content code, makes a mark from the text already read, and compares the
 * suffix that findRotatedGeneration returns with the expected one. The mark's position, head and
 * tail all come from the same text, so a candidate matches only when its bytes agree with that
 * text and more follow. The last two tests cover a mark at position zero and a cut compressed
 * file.
 */
#include "loginput/rotation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testing_support::gzipOf;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(RotationSuffixTest, OnlyTheNamesOfTheNewestGenerationAreTaken) {
  struct Case {
    const char* suffix;
    bool taken;
  };
  // The rejected names sit one step away from accepted ones: ".10" begins like ".1", and the dates
  // with seven digits, nine digits or a letter differ from the eight-digit form by one character.
  // A comparison by prefix alone would fail here.
  const Case cases[] = {
      {".1", true},          {".0", true},
      {".1.gz", true},       {".0.gz", true},
      {"-20270104", true},   {"-20270104.gz", true},
      {".2", false},         {".2.gz", false},
      {".10", false},        {"-2027010", false},
      {"-202701044", false}, {"-2027010a", false},
      {"20270104", false},   {"-20270104.bz2", false},
      {".gz", false},        {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isRotationSuffix(c.suffix), c.taken) << c.suffix;
}

// Unlike the suffix test above, this accepts older numbers too: ".2.gz" and ".14" are generations.
// A bare ".gz", a four-digit date and a digit with no dot or dash before it are not.
TEST(RotationSuffixTest, GenerationsAreToldFromLogsByTheirNames) {
  struct Case {
    const char* path;
    bool generation;
  };
  const Case cases[] = {
      {"/var/log/apache2/access.log.1", true},
      {"/var/log/apache2/access.log.2.gz", true},
      {"/var/log/apache2/access.log.14", true},
      {"/var/log/apache2/access.log-20270104", true},
      {"/var/log/apache2/access.log-20270104.gz", true},
      {"/var/log/apache2/access.log", false},
      {"/var/log/apache2/access.log.gz", false},
      {"/var/log/apache2/access.log-2027", false},
      {"/var/log/nginx/access_log2", false},
      {"2027", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isGenerationPath(c.path), c.generation) << c.path;
}

// The log as the last run read it, and the lines it received after that.
std::string numberedLines(int from, int to) {
  std::string text;
  // The range excludes to, so numberedLines(0, 6) and numberedLines(6, 8) join without a gap or a
  // repeated line.
  for (int i = from; i < to; ++i) {
    text += "203.0.113." + std::to_string(i) + " - - [22/Dec/2026:10:00:" + std::to_string(10 + i) +
            " +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512\n";
  }
  return text;
}

// Six lines of 76 bytes make 456 bytes, which becomes the mark's position; kAfter adds two lines,
// so a full generation "RA" has 608 bytes.
const std::string kRead = numberedLines(0, 6);
const std::string kAfter = numberedLines(6, 8);

// read must hold at least kMarkBytes bytes: with less, the subtraction for the tail would wrap
// around and substr would throw. The tail is the block that ends exactly at the position.
LogMarkEntry markOf(const std::string& path, const std::string& read) {
  LogMarkEntry mark;
  mark.path = path;
  mark.position = static_cast<std::int64_t>(read.size());
  mark.head = markBytes(read.substr(0, kMarkBytes));
  mark.tail = markBytes(read.substr(read.size() - kMarkBytes));
  return mark;
}

struct GenerationCase {
  const char* name;
  // Files beside access.log: name and content ("R" what was read, "h" its
  // first half, "A" the lines after it, "o" other lines, "z" first: all of
  // it compressed; "d" a directory).
  std::vector<std::pair<std::string, std::string>> files;
  const char* listed;  // a name the run reads, or ""
  const char* found;   // the suffix expected, or ""
};

// An empty found means that no generation may be returned. In "hoA" the first 228 bytes equal the
// read text, but the bytes just before position 456 come from other lines, so an equal start is
// not enough.
const GenerationCase kGenerations[] = {
    {"Renamed", {{".1", "RA"}}, "", ".1"},
    {"RenamedWithStartZero", {{".0", "RA"}}, "", ".0"},
    {"CompressedAtOnce", {{".1.gz", "zRA"}}, "", ".1.gz"},
    {"Dated", {{"-20270104", "RA"}}, "", "-20270104"},
    {"DatedAndCompressed", {{"-20270104.gz", "zRA"}}, "", "-20270104.gz"},
    {"TheDatedFileThatHoldsTheLinesAmongOthers",
     {{"-20270103.gz", "zo"}, {"-20270104", "RA"}, {"-20270105", "o"}},
     "",
     "-20270104"},
    {"NumberedBeforeDated", {{"-20270104", "RA"}, {".1", "RA"}}, "", ".1"},
    {"NothingAfterThePositionIsNothingMissed", {{".1", "R"}}, "", ""},
    {"CompressedWithNothingAfterThePosition", {{".1.gz", "zR"}}, "", ""},
    {"OtherLinesAreAnotherLog", {{".1", "oA"}}, "", ""},
    {"SameStartOtherLinesBeforeThePosition", {{".1", "hoA"}}, "", ""},
    {"AnOlderGenerationIsNotLookedFor", {{".2", "RA"}, {".2.gz", "zRA"}}, "", ""},
    {"ListedGenerationIsRead", {{".1", "RA"}}, ".1", ""},
    {"ListedGenerationLeavesTheNextName", {{".1", "RA"}, {".1.gz", "zRA"}}, ".1", ".1.gz"},
    {"DirectoryIsNoGeneration", {{".1", "d"}}, "", ""},
    {"NothingBesideTheLog", {}, "", ""},
};

// GoogleTest calls this to show the parameter in its messages; otherwise it would fall back to a
// dump of the struct's bytes.
void PrintTo(const GenerationCase& c, std::ostream* out) { *out << c.name; }

// The parameterized cases register under the prefix "Rotations/", so the plain TESTs below can use
// the same suite name without a clash of fixtures.
class RotatedGenerationTest : public ::testing::TestWithParam<GenerationCase> {};

std::string contentOf(const std::string& content_code) {
  std::string text;
  for (char c : content_code) {
    if (c == 'R') text += kRead;
    if (c == 'h') text += numberedLines(0, 3);
    if (c == 'A') text += kAfter;
    // As long as what was read, so that only the bytes tell them apart.
    if (c == 'o') text += numberedLines(20, 26);
  }
  // front() needs a code of at least one character. The loop adds nothing for 'z', which only
  // chooses compression here.
  return content_code.front() == 'z' ? gzipOf(text) : text;
}

TEST_P(RotatedGenerationTest, FoundByItsContentAmongLogrotatesNames) {
  const GenerationCase& c = GetParam();
  TempDir dir;
  const std::string log = dir.file("access.log");
  writeFile(log, "");  // the new, empty log
  // This file holds exactly the wanted lines under an unrelated name, so a search that went by
  // content alone would ask about it and fail the prefix check at the end.
  writeFile(dir.file("other.log"), kRead + kAfter);
  for (const auto& [suffix, content_code] : c.files) {
    if (content_code == "d") {
      ASSERT_EQ(::mkdir((log + suffix).c_str(), 0755), 0);
    } else {
      writeFile(log + suffix, contentOf(content_code));
    }
  }
  // An empty listed matches no path beside the log, so such cases treat only the log itself as
  // listed.
  const std::string listed = c.listed[0] != '\0' ? log + c.listed : std::string();
  std::vector<std::string> asked;
  auto isListed = [&](const std::string& path, const platform::FileInfo&) {
    asked.push_back(path);
    return path == log || path == listed;
  };
  platform::FileInfo info;
  EXPECT_EQ(findRotatedGeneration(log, markOf(log, kRead), isListed, &info), c.found);
  if (c.found[0] != '\0') {
    struct stat st;
    ASSERT_EQ(::stat((log + c.found).c_str(), &st), 0);
    // The inode ties info to the file whose suffix was returned, not to another candidate examined
    // on the way.
    EXPECT_EQ(info.inode, static_cast<std::uint64_t>(st.st_ino));
  }
  // Only files beside the log are looked at, never the log itself.
  for (const std::string& path : asked) {
    EXPECT_EQ(path.rfind(log, 0), 0u) << path;
    EXPECT_NE(path, log);
  }
}

// GoogleTest accepts only unique names of letters, digits and underscores here, which limits what
// a case's name may contain.
std::string generationName(const ::testing::TestParamInfo<GenerationCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Rotations, RotatedGenerationTest, ::testing::ValuesIn(kGenerations),
                         generationName);

// The mark says nothing was read: there are no lines to miss.
TEST(RotatedGenerationTest, MarkWithoutPositionFindsNothing) {
  TempDir dir;
  const std::string log = dir.file("access.log");
  writeFile(log + ".1", kRead + kAfter);
  LogMarkEntry mark = markOf(log, kRead);
  // Head and tail still fit the file, so the zero position alone must make the search return
  // nothing.
  mark.position = 0;
  platform::FileInfo info;
  EXPECT_EQ(
      findRotatedGeneration(
          log, mark, [](const std::string&, const platform::FileInfo&) { return false; }, &info),
      "");
}

// A compressed generation damaged before the position is not taken.
TEST(RotatedGenerationTest, DamagedCompressionIsNotTaken) {
  TempDir dir;
  const std::string log = dir.file("access.log");
  std::string bytes = gzipOf(kRead + kAfter);
  // A third of the stream lacks the gzip trailer and most of the compressed data.
  writeFile(log + ".1.gz", bytes.substr(0, bytes.size() / 3));
  platform::FileInfo info;
  EXPECT_FALSE(holdsLinesAfterMark(log + ".1.gz", markOf(log, kRead), &info));
  // The complete bytes under the same name and with the same mark give true, which shows that the
  // cut caused the refusal above.
  writeFile(log + ".1.gz", bytes);
  EXPECT_TRUE(holdsLinesAfterMark(log + ".1.gz", markOf(log, kRead), &info));
}

}  // namespace
