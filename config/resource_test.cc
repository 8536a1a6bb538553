#include "config/resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// One open keyword file in a scratch directory.
class KeywordFile {
 public:
  // The buffer size goes straight to the line reader; the large default suits tests that do not
  // care how often the file is read. A failed open is reported but does not stop the test.
  explicit KeywordFile(const std::string& content, std::size_t buffer_size = 1 << 20)
      : reader_(buffer_size) {
    writeFile(dir_.file("k.cfg"), content);
    EXPECT_EQ(reader_.open(dir_.file("k.cfg").c_str()), 0);
  }
  ResourceFile* rfp() { return &reader_; }

 private:
  // Declared before the reader, so it is destroyed after it and the directory outlives the reader
  // that uses its file.
  TempDir dir_;
  ResourceFile reader_;
};

// Every value up to the end of the data, fetched by the string getter.
std::vector<std::string> fetchStrings(ResourceFile* rfp, Ulong count = 16) {
  // Each buffer has the full kTextSize because the string getter bounds its copy by that constant
  // and is never told the real length. All buffers exist before their addresses are taken below,
  // so no pointer goes stale.
  std::vector<std::vector<char>> bufs(count, std::vector<char>(kTextSize, '\0'));
  std::vector<char*> ptrs;
  for (auto& b : bufs) ptrs.push_back(b.data());
  Int n = getStringParm(rfp, ptrs.data(), count);
  std::vector<std::string> out;
  for (Int i = 0; i < n; ++i) out.emplace_back(ptrs[i]);
  return out;
}

// The next value where the reader stands, without moving it; empty when the
// values end there.
std::string nextValue(ResourceFile* rfp) {
  char buf[kTextSize];
  previewStringParm(rfp, buf);
  return buf;
}

using Values = std::vector<std::string>;

// The size of want is also the expected result of getParmTotal, so one row checks both counting
// and fetching.
struct ValueCase {
  const char* name;
  std::string content;
  Values want;  // values of NAME
};

std::vector<ValueCase> valueCases() {
  // Values end at a token that is empty or ends in a colon, after quotes and escapes are resolved.
  // So in NAME: a "" b the empty quotes hide b, and "Q R:" in quotes still acts as a keyword. A
  // quoted value never continues on the next line: a missing closing quote or a backslash at the
  // line end just closes it.
  std::vector<ValueCase> cases = {
      {"DelimitersAndBlanksSeparate", "NAME: a, b ;c\n", {"a", "b", "c"}},
      {"BlankAfterColonNotNeeded", "NAME:a b\n", {"a", "b"}},
      {"TabsSeparate", "NAME:\ta\tb\n", {"a", "b"}},
      {"RunOfDelimitersBeforeValue", "NAME:,,;a\n", {"a"}},
      {"ValueOnNextLine", "NAME:\nvalue\n", {"value"}},
      {"EmptyLinesBetweenValuesSkipped", "NAME: a\n\n\nb\n", {"a", "b"}},
      {"ValuesEndAtNextKeyword", "NAME: x y\nNEXT: z\n", {"x", "y"}},
      {"ValuesEndAtKeywordOnSameLine", "NAME: a b NEXT: c\n", {"a", "b"}},
      {"ValueEndingInColonEndsValues", "NAME: C: x\n", {}},
      {"ValueEndingInColonAfterValue", "NAME: a C:\nb\n", {"a"}},
      {"QuotedValueKeepsBlanksAndDelimiters", "NAME: \"x y, z\" w\n", {"x y, z", "w"}},
      {"QuotedValueKeepsCommentCharacters", "NAME: \"a#b!c|d*e;f\"\n", {"a#b!c|d*e;f"}},
      {"QuotedValueWithoutClosingQuoteEndsAtLineEnd",
       "NAME: \"open value, here\nb\n",
       {"open value, here", "b"}},
      {"EmptyQuotedValueEndsValues", "NAME: a \"\" b\n", {"a"}},
      {"EmptyQuotedValueFirstGivesNone", "NAME: \"\" b\n", {}},
      {"BackslashEscapesQuoteAndBackslash",
       "NAME: \"say \\\"hi\\\"\" \"back\\\\slash\"\n",
       {"say \"hi\"", "back\\slash"}},
      {"BackslashEscapesAnyCharacter", "NAME: \"\\a\\#\"\n", {"a#"}},
      {"BackslashAtLineEndEndsQuotedValue", "NAME: \"abc\\\nnext\n", {"abc", "next"}},
      {"TextAfterClosingQuoteIsNextValue", "NAME: \"a\"b\n", {"a", "b"}},
      {"QuoteInsidePlainValueIsOrdinary", "NAME: a\"b c\n", {"a\"b", "c"}},
      {"QuotedKeywordEndsValues", "NAME: a \"Q R:\" b\n", {"a"}},
      {"CrLfLineEnds", "NAME: a\r\nb\r\nNEXT: c\r\n", {"a", "b"}},
      {"LastLineWithoutLineEnd", "X: 1\nNAME: abc", {"abc"}},
      {"LastValueLineWithoutLineEnd", "NAME: a\nlast", {"a", "last"}},
      {"NoValuesAtEndOfFile", "NAME:", {}},
  };
  // Each comment character in every place it can stand.
  for (char c : std::string("!*|#")) {
    // What stands before the comment character decides the outcome. After a blank, the parser is
    // skipping whitespace and moves on to the next line, so "a #note" followed by b gives a and b.
    // Directly after a value, a delimiter or the keyword's colon, it starts a plain value that
    // stops at once; that empty value ends the list, so "a#note" gives a alone.
    std::string s(1, c);
    std::vector<ValueCase> per_char = {
        {"CommentAfterBlankEndsLine", "NAME: a " + s + "note\nb\n", {"a", "b"}},
        {"CommentAfterDelimiterAndBlankEndsLine", "NAME: a, " + s + "note\nb\n", {"a", "b"}},
        {"CommentDirectlyAfterValueEndsValues", "NAME: a" + s + "note\nb\n", {"a"}},
        {"CommentDirectlyAfterDelimiterEndsValues", "NAME: a," + s + "note\nb\n", {"a"}},
        {"CommentDirectlyAfterKeywordGivesNone", "NAME:" + s + "note\nb\n", {}},
        {"CommentLineBetweenValuesSkipped", "NAME: a\n" + s + " b c\nd\n", {"a", "d"}},
        {"CommentAfterLeadingBlanksSkipsLine", "NAME: a\n  " + s + "note\nb\n", {"a", "b"}},
        {"CommentLineBeforeKeywordIgnored", s + "NAME: x\nNAME: a\n", {"a"}},
    };
    for (ValueCase& v : per_char) cases.push_back(v);
  }
  return cases;
}

TEST(KeywordValuesTest, TableOfFilesYieldsExpectedValues) {
  for (const ValueCase& c : valueCases()) {
    // The content is part of the trace because the comment cases repeat their names for each of
    // the four characters.
    SCOPED_TRACE(std::string(c.name) + ": " + c.content);
    KeywordFile file(c.content);
    ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
    // Counting comes first on purpose: it must put back line, index and position, or the fetch
    // below would find nothing left. The fetch's default count of 16 is larger than any list in
    // the table.
    EXPECT_EQ(getParmTotal(file.rfp()), static_cast<Int>(c.want.size()));
    EXPECT_EQ(fetchStrings(file.rfp()), c.want);
  }
}

TEST(KeywordValuesTest, LongLineIsReadAsPiecesOf255) {
  // The line has 306 characters. The first piece of 255 holds the 6 characters of "NAME: " and 249
  // x, the second the other 51. A piece counts as a line of its own, so one long value comes back
  // as two.
  std::string line = "NAME: " + std::string(300, 'x');
  KeywordFile file(line + "\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), (Values{std::string(249, 'x'), std::string(51, 'x')}));
}

TEST(KeywordValuesTest, KeywordInSecondPieceOfLongLineIsFound) {
  // The first piece is 255 p; the second starts with the other 5 and holds the keyword whole. The
  // search looks at one piece at a time, so a keyword split between two pieces would not match.
  KeywordFile file(std::string(260, 'p') + " NAME: v\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), Values{"v"});
}

TEST(KeywordValuesTest, LongestQuotedValueFitsItsBuffer) {
  // A 255-character piece: the quote and 254 characters, closing quote cut off.
  KeywordFile file("NAME:\n\"" + std::string(300, 'q') + "\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  struct {
    char buf[kTextSize];
    char guard[16];
  } dest;
  // The fill makes an overrun visible: the guard directly follows the buffer and must still be all
  // # after 254 characters and the NUL have been stored.
  std::memset(&dest, '#', sizeof dest);
  char* ptr = dest.buf;
  ASSERT_EQ(getStringParm(file.rfp(), &ptr, 1), 1);
  EXPECT_EQ(std::string(dest.buf), std::string(254, 'q'));
  EXPECT_EQ(std::string(dest.guard, sizeof dest.guard), std::string(16, '#'));
}

// For a row with found 0 want is not looked at; the file position is checked instead.
struct LocateCase {
  const char* name;
  std::string content;
  const char* keyword;
  Int found;
  Values want;
};

TEST(LocateKeywordTest, TableOfSearches) {
  // The name is compared as a substring that must be followed by a colon. ID therefore matches
  // inside USER_ID:, while USER_ID fails on USER_ID2: because a 2 stands where the colon is
  // needed. The line is scanned from its right end, so the last of two equal keywords wins.
  const std::vector<LocateCase> cases = {
      {"RightmostMatchInLine", "K: one K: two\n", "K", 1, {"two"}},
      {"SecondKeywordOfLine", "A: B: v\n", "B", 1, {"v"}},
      {"FirstKeywordOfLineHasNextKeywordAsValue", "A: B: v\n", "A", 1, {}},
      {"SubstringMatches", "USER_ID: joe\n", "ID", 1, {"joe"}},
      {"LongerNameDoesNotMatch", "USER_ID2: x\n", "USER_ID", 0, {}},
      {"LongerNameSkippedForExactOne", "USER_ID2: x\nUSER_ID: y\n", "USER_ID", 1, {"y"}},
      {"CaseSensitive", "name: a\n", "NAME", 0, {}},
      {"NameWithoutColonDoesNotMatch", "NAME a\n", "NAME", 0, {}},
      {"KeywordOnlyInCommentLine", "#NAME: a\n", "NAME", 0, {}},
      {"KeywordOnLastLineWithoutLineEnd", "X: 1\nNAME: z", "NAME", 1, {"z"}},
      {"EmptyFile", "", "NAME", 0, {}},
  };
  for (const LocateCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeywordFile file(c.content);
    ASSERT_EQ(locateKeyword(file.rfp(), c.keyword), c.found);
    if (c.found == 1) {
      EXPECT_EQ(fetchStrings(file.rfp()), c.want);
    } else {
      EXPECT_EQ(file.rfp()->position(), 0);
    }
  }
}

TEST(LocateKeywordTest, IndexStandsJustAfterColon) {
  KeywordFile file("  x K: one K:two, three\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "K"), 1);
  EXPECT_EQ(nextValue(file.rfp()), "two");
}

TEST(LocateKeywordTest, KeywordBeforeCurrentPositionIsFoundOnSecondPass) {
  // After C the position is at the end of the file, so the search for A fails its first pass,
  // rewinds and succeeds in the second. The fetch then restores the position to just after A's
  // line, and B is found without a rewind.
  KeywordFile file("A: 1\nB: 2\nC: 3\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "C"), 1);
  ASSERT_EQ(locateKeyword(file.rfp(), "A"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), Values{"1"});
  ASSERT_EQ(locateKeyword(file.rfp(), "B"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), Values{"2"});
  // The keyword's own line lies behind the position as well.
  ASSERT_EQ(locateKeyword(file.rfp(), "B"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), Values{"2"});
}

TEST(LocateKeywordTest, SearchStartsAfterCurrentLineSoLaterOccurrenceWins) {
  KeywordFile file("A: 1\nB: x\nA: 2\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "B"), 1);
  ASSERT_EQ(locateKeyword(file.rfp(), "A"), 1);
  EXPECT_EQ(fetchStrings(file.rfp()), Values{"2"});
}

TEST(LocateKeywordTest, MissingKeywordRewindsFileAndEmptiesLine) {
  KeywordFile file("A: 1\nB: 2\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "B"), 1);
  EXPECT_EQ(locateKeyword(file.rfp(), "Z"), 0);
  EXPECT_EQ(file.rfp()->position(), 0);
  // The line is emptied: what follows is read from the top, where the first
  // value is a keyword.
  EXPECT_EQ(nextValue(file.rfp()), "");
  // The next search starts at the top: the first occurrence is found first.
  ASSERT_EQ(locateKeyword(file.rfp(), "A"), 1);
  EXPECT_EQ(file.rfp()->position(), 5);
}

TEST(LookAheadTest, PreviewAndTotalLeaveEveryStateAsItWas) {
  const std::string content = "NAME: a, b\n# note\nc\nNEXT: z\nmore\n";
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "previewStringParm" : "getParmTotal");
    KeywordFile file(content);
    ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
    std::int64_t position = file.rfp()->position();
    if (which == 0) {
      EXPECT_EQ(nextValue(file.rfp()), "a");
    } else {
      EXPECT_EQ(getParmTotal(file.rfp()), 3);
    }
    EXPECT_EQ(file.rfp()->position(), position);
    // The values are read as if nothing had happened.
    EXPECT_EQ(fetchStrings(file.rfp()), (Values{"a", "b", "c"}));
  }
}

// After the first value of NAME: the values that share its line, and no
// state moved, so the same values are fetched after the look.
TEST(LookAheadTest, LineValuesAreTheRestOfTheFirstValuesLine) {
  struct Case {
    const char* content;
    Values rest;
  };
  const Case cases[] = {
      {"NAME: a\nb\n", {}},
      {"NAME: a b, c;d\n", {"b", "c", "d"}},
      {"NAME: a \"b c\" d\n", {"b c", "d"}},
      {"NAME: a NEXT: b\n", {}},
      {"NAME: a b NEXT: c\n", {"b"}},
      {"NAME: a # b c\n", {}},
      {"NAME: a b#c\n", {"b"}},
      {"NAME:\n  a b\nc\n", {"b"}},
      {"NAME: a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    KeywordFile file(c.content);
    ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
    ASSERT_EQ(fetchStrings(file.rfp(), 1), Values{"a"});
    const std::int64_t position = file.rfp()->position();
    const std::string next = nextValue(file.rfp());
    Values rest;
    EXPECT_EQ(previewLineValues(file.rfp(), &rest), static_cast<Int>(c.rest.size()));
    EXPECT_EQ(rest, c.rest);
    EXPECT_EQ(file.rfp()->position(), position);
    EXPECT_EQ(nextValue(file.rfp()), next);
  }
}

TEST(GetterTest, RestoresFilePositionButNotLine) {
  KeywordFile file("NAME: a\nb\nOTHER: c\nd\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  std::int64_t position = file.rfp()->position();
  // To learn that the values end after b, the getter has to read the line of OTHER and take its
  // keyword. Position goes back, line and index do not.
  EXPECT_EQ(fetchStrings(file.rfp()), (Values{"a", "b"}));
  EXPECT_EQ(file.rfp()->position(), position);
  // The line is still the one of OTHER, but the next line read is the one
  // after NAME again.
  EXPECT_EQ(fetchStrings(file.rfp()), (Values{"c", "b"}));
  EXPECT_EQ(file.rfp()->position(), position);
}

TEST(GetterTest, StopsAfterCountAndLeavesIndexAfterLastValue) {
  KeywordFile file("NAME: a b c\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  EXPECT_EQ(fetchStrings(file.rfp(), 2), (Values{"a", "b"}));
  EXPECT_EQ(nextValue(file.rfp()), "c");
}

TEST(GetterTest, CountOfZeroStoresNothingAndReadsNothing) {
  KeywordFile file("NAME: 5 6\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
  Long value = -7;
  EXPECT_EQ(getIntegerParm(file.rfp(), &value, 0), 0);
  EXPECT_EQ(value, -7);
  EXPECT_EQ(fetchStrings(file.rfp()), (Values{"5", "6"}));
}

TEST(GetterTest, NeverWritesPastCount) {
  KeywordFile file("N: 1, 2;3 4 5\n");
  ASSERT_EQ(locateKeyword(file.rfp(), "N"), 1);
  // The array is longer than the count, so a store beyond the third element would show up as a
  // changed -1.
  Long values[5] = {-1, -1, -1, -1, -1};
  EXPECT_EQ(getIntegerParm(file.rfp(), values, 3), 3);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 2);
  EXPECT_EQ(values[2], 3);
  EXPECT_EQ(values[3], -1);
}

struct NumberCase {
  const char* text;
  Long integer;
};

TEST(GetterTest, DecimalConversionClampsToSixteenBits) {
  const std::vector<NumberCase> cases = {
      {"12abc", 12},      {"abc", 0},         {"99999", 32767},
      {"-99999", -32768}, {"300", 300},       {"-12", -12},
      {"+7", 7},          {"\"  42\"", 42},   {"32767", 32767},
      {"32768", 32767},   {"-32768", -32768}, {"-32769", -32768},
      {"128", 128},       {"-", 0},           {"99999999999999999999", 32767},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text);
    KeywordFile file(std::string("N: ") + c.text + "\n");
    ASSERT_EQ(locateKeyword(file.rfp(), "N"), 1);
    Long integer = 1234;
    EXPECT_EQ(getIntegerParm(file.rfp(), &integer, 1), 1);
    EXPECT_EQ(integer, c.integer);
  }
}

TEST(ReadErrorTest, ReadErrorEndsTheValues) {
  std::string content = "NAME: first\n";
  for (int i = 0; i < 600; ++i) content += "v\n";
  testing_support::FaultEnv fault;
  testing_support::ScopedEnv scoped(&fault);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which == 0 ? "getParmTotal" : "getStringParm");
    // The failure armed in the first round would otherwise still be active and make the search of
    // the second round miss.
    fault.disarm(testing_support::Op::kRead);
    // A small buffer, so that the values need more than one read.
    KeywordFile file(content, 1);
    ASSERT_EQ(locateKeyword(file.rfp(), "NAME"), 1);
    // Armed after the search, which itself needs a working read.
    fault.failAlways(testing_support::Op::kRead);
    Int n = which == 0 ? getParmTotal(file.rfp())
                       : static_cast<Int>(fetchStrings(file.rfp(), 1000).size());
    // There are 601 values. At least 2 shows that data already buffered is still delivered after
    // the failure; fewer than 601 shows that the error cut the list short. The count of 1000 keeps
    // the getter from stopping by itself.
    EXPECT_GE(n, 2);
    EXPECT_LT(n, 601);
  }
}

TEST(ReadErrorTest, ReadErrorDuringSearchIsAMiss) {
  testing_support::FaultEnv fault;
  testing_support::ScopedEnv scoped(&fault);
  KeywordFile file("NAME: a\n");
  fault.failAlways(testing_support::Op::kRead);
  EXPECT_EQ(locateKeyword(file.rfp(), "NAME"), 0);
  EXPECT_EQ(nextValue(file.rfp()), "");
}

}  // namespace
