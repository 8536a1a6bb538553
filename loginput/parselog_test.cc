/*
 * Exercises the log line parser through its public calls: choosing a layout, then reading site
 * name, time stamp, home-page match and request span from a line, and judging which layouts a line
 * or the start of a log fits. The layout in force and user_name are shared by the whole process
 * and read implicitly by those calls, so the fixture sets both before a test and resets them
 * afterwards. Small helpers copy a line into an exact-size block, make one parser call and return
 * a plain value to compare. Hand-written cases fix the rules, while cut lines and random lines
 * check bounds and agreement between the calls.
 */
#include "loginput/parselog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/settings.h"

namespace {

// The line in a heap block of exactly its size, so that the sanitizer build
// catches any read past its NUL.
std::unique_ptr<char[]> exactCopy(const std::string& line) {
  auto copy = std::make_unique<char[]>(line.size() + 1);
  // Copying size() + 1 bytes takes the terminating NUL along, which then sits in the last byte of
  // the block.
  std::memcpy(copy.get(), line.c_str(), line.size() + 1);
  return copy;
}

// The six members share one type, so no padding lies between them. The byte comparison below
// relies on that: a member of another size could add padding whose bytes differ between equal
// values.
struct Fields {
  Ushort year, month, day, hour, minute, second;
};

bool operator==(const Fields& a, const Fields& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lets a failed comparison print as 2023-11-5 18:4:33 instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":"
            << f.second;
}

Fields timeOf(const std::string& line) {
  // The nines are stale values on purpose. A field that the parser leaves unwritten comes back as
  // 9, so a test that expects 0 also proves that the 0 was stored.
  TimeStamp t{9, 9, 9, 9, 9, 9};
  auto copy = exactCopy(line);
  // EXPECT and not ASSERT, because ASSERT leaves with a plain return, which does not compile in a
  // function that returns a value.
  EXPECT_EQ(parseTimeStamp(copy.get(), &t), 0);
  return Fields{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

std::string siteOf(const std::string& line) {
  char site[kTextSize];
  // Without a NUL anywhere in the buffer, a call that stores nothing cannot pass for one that
  // stores an empty name.
  std::memset(site, 'x', sizeof site);
  auto copy = exactCopy(line);
  EXPECT_EQ(parseSiteName(copy.get(), site), 0);
  return site;
}

Int homeOf(const std::string& line) {
  auto copy = exactCopy(line);
  return parseHomePage(copy.get());
}

// Gives each test the same start: fresh settings, the user id "USER" and the layout "default".
// Tests that need another user id or layout change it themselves.
class ParseLogTest : public ::testing::Test {
 protected:
  // The settings are reset before the user id is written, so the reset cannot undo it. If the
  // layout cannot be selected, the fatal ASSERT keeps the test body from running under the wrong
  // one.
  void SetUp() override {
    resetSettings();
    copyText(user_name, kTextSize, "USER");
    ASSERT_EQ(parseSetLogType("default"), 0);
  }
  void TearDown() override {
    parseSetLogType("default");
    resetSettings();
  }
};

// The four sample lines carry the same facts in four layouts: site HOST, 5 November 2023 at
// 18:04:33, and a request for the home directory of USER. One set of expected values therefore
// serves them all.
const char kDefaultLine[] =
    "HOST - - [05/Nov/2023:18:04:33 +0100] \"GET /~USER/ HTTP/1.0\" 200 1043";
const char kGnLine[] = "HOST: Sun Nov 05 18:04:33 2023 GET /~USER/ HTTP/1.0";
const char kEmwacLine[] = "Sun Nov 05 18:04:33 2023 HOST GET /~USER/ HTTP/1.0 200";
const char kVhostLine[] =
    "www.example.org:443 HOST - - [05/Nov/2023:18:04:33 +0100] \"GET /~USER/ HTTP/1.1\" 200 "
    "1043 \"-\" \"Mozilla/5.0\"";

// Must stay the first test of the binary: it sees the layout of a fresh
// process.
TEST(ParseLogStartTest, DefaultLayoutIsInForceBeforeAnySelection) {
  // No fixture and no parseSetLogType call here, since SetUp selects "default" itself and would
  // hide a wrong initial layout.
  EXPECT_EQ(siteOf(kDefaultLine), "HOST");
  EXPECT_EQ(timeOf(kDefaultLine), (Fields{2023, 11, 5, 18, 4, 33}));
}

// The refused names differ from real ones by letter case, a trailing blank, an extra letter or a
// missing part, so a comparison that folds case or accepts a prefix fails here.
TEST_F(ParseLogTest, SetLogTypeAcceptsOnlyExactNames) {
  struct Case {
    const char* name;
    Int result;
  } cases[] = {
      {"default", 0},  {"GN", 0},        {"EMWAC", 0},          {"emwac", -1},
      {"gn", -1},      {"Gn", -1},       {"GN ", -1},           {"", -1},
      {"Default", -1}, {"defaults", -1}, {"vhost_combined", 0}, {"VHOST_COMBINED", -1},
      {"vhost", -1},   {"combined", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSetLogType(c.name), c.result) << c.name;
}

// The sample line tells the layouts apart. Read as "default" its site would be the text before the
// first blank, "Sun", so getting "HOST" shows that EMWAC survived the refused call.
TEST_F(ParseLogTest, FailedSelectionKeepsTheLayoutInForce) {
  ASSERT_EQ(parseSetLogType("EMWAC"), 0);
  EXPECT_EQ(parseSetLogType("emwac"), -1);
  EXPECT_EQ(siteOf(kEmwacLine), "HOST");
  EXPECT_EQ(parseSetLogType("GN x"), -1);
  EXPECT_EQ(timeOf(kEmwacLine), (Fields{2023, 11, 5, 18, 4, 33}));
}

TEST_F(ParseLogTest, EachLayoutReadsItsWorkedExample) {
  struct Case {
    const char* layout;
    const char* line;
  } cases[] = {{"default", kDefaultLine},
               {"GN", kGnLine},
               {"EMWAC", kEmwacLine},
               {"vhost_combined", kVhostLine}};
  for (const Case& c : cases) {
    // Fatal on failure, because the checks after it would otherwise read the line under the layout
    // left from the previous case.
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    EXPECT_EQ(siteOf(c.line), "HOST") << c.layout;
    EXPECT_EQ(timeOf(c.line), (Fields{2023, 11, 5, 18, 4, 33})) << c.layout;
    EXPECT_EQ(homeOf(c.line), 1) << c.layout;
  }
}

// The closing quote follows the request directly, so a request without a protocol, such as "GET
// /~USER/", has no blank after its last slash.
std::string requestLine(const std::string& request) {
  return "host.example - - [05/Nov/2023:18:04:33 +0000] \"" + request + "\" 200 512";
}

// A match needs "/~USER/ " or "/%7EUSER/ " with the blank at the end, in exactly that letter case.
// The blank shows that the path stops there, which rules out /~USER/index.html. What comes before
// the pattern is not looked at, so /x/~USER/ counts as well.
TEST_F(ParseLogTest, DefaultHomePageMatchesOnlyTheHomeDirectoryRequest) {
  struct Case {
    std::string line;
    Int result;
  } cases[] = {
      {requestLine("GET /~USER/ HTTP/1.0"), 1},
      {requestLine("GET /%7EUSER/ HTTP/1.1"), 1},
      {requestLine("HEAD /~USER/ HTTP/1.0"), 1},
      {requestLine("GET /%7eUSER/ HTTP/1.1"), 0},
      {requestLine("GET /~USER/index.html HTTP/1.0"), 0},
      {requestLine("GET /~USER HTTP/1.0"), 0},
      {requestLine("GET /~USER/"), 0},
      {requestLine("GET /~user/ HTTP/1.0"), 0},
      {requestLine("GET /~USERX/ HTTP/1.0"), 0},
      {requestLine("GET /x/~USER/ HTTP/1.0"), 1},
      {requestLine("GET //~USER/ HTTP/1.0"), 1},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(homeOf(c.line), c.result) << c.line;
}

// The search is confined to the first pair of unescaped quotes. With fewer than two such quotes it
// covers the whole line, where the pattern still needs its final blank: the case that ends in
// "/~USER/" with nothing after it gives 0, and the one that ends in a blank gives 1.
TEST_F(ParseLogTest, DefaultHomePageLooksOnlyAtTheRequestField) {
  const std::string date = "[05/Nov/2023:18:04:33 +0000]";
  struct Case {
    std::string line;
    Int result;
  } cases[] = {
      // Combined format: referrer and user agent are not the request.
      {requestLine("GET /pic.gif HTTP/1.0") + " \"http://h/~USER/ \" \"Mozilla\"", 0},
      {requestLine("GET /pic.gif HTTP/1.0") + " \"-\" \"Agent /~USER/ x\"", 0},
      {requestLine("GET /~USER/ HTTP/1.0") + " \"http://h/other\" \"Mozilla\"", 1},
      // A user name sent by the client.
      {"h - /~USER/ " + date + " \"GET /x HTTP/1.0\" 200 1", 0},
      // An escaped quote in the user name opens no request field.
      {"h - a\\\"/~USER/ b " + date + " \"GET /x HTTP/1.0\" 200 1", 0},
      {"h - a\\\"b " + date + " \"GET /~USER/ HTTP/1.0\" 200 1", 1},
      // An escaped quote inside the request does not close it.
      {"h - - " + date + " \"GET /a\\\"b /~USER/ HTTP/1.0\" 200 1", 1},
      // Without a pair of quotes the whole line is searched.
      {"h - - " + date + " GET /~USER/ HTTP/1.0 200 1", 1},
      {"h - - " + date + " \"GET /~USER/ HTTP/1.0 200 1", 1},
      {"h - - " + date + " \"GET /x HTTP/1.0 /~USER/", 0},
      {"h - - " + date + " GET /~USER/ ", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(homeOf(c.line), c.result) << c.line;
}

// These two layouts have no quoted request field, so quotes do not narrow the search. The EMWAC
// line with "x" /~USER/ "y" shows it: the default layout would search only "x" and give 0, while
// here the result is 1.
TEST_F(ParseLogTest, GnAndEmwacSearchTheWholeLine) {
  struct Case {
    const char* layout;
    const char* line;
    Int result;
  } cases[] = {
      {"GN", "HOST: Sun Nov 05 18:04:33 2023 GET /x HTTP/1.0 \"http://h/~USER/ \"", 1},
      {"GN", "HOST: Sun Nov 05 18:04:33 2023 GET /%7EUSER/ HTTP/1.0", 1},
      {"GN", "HOST: Sun Nov 05 18:04:33 2023 GET /~USER/", 0},
      {"EMWAC", "Sun Nov 05 18:04:33 2023 HOST \"x\" /~USER/ \"y\"", 1},
      {"EMWAC", "Sun Nov 05 18:04:33 2023 HOST GET /~USER/index.html", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    EXPECT_EQ(homeOf(c.line), c.result) << c.layout << ": " << c.line;
  }
}

// The user id changes between calls with no new parseSetLogType, so patterns kept from an earlier
// id would fail. The last step uses "ali", a prefix of "alice", which must not match because a
// slash has to follow the name.
TEST_F(ParseLogTest, HomePatternsFollowAChangedUserId) {
  const std::string alice = requestLine("GET /~alice/ HTTP/1.0");
  copyText(user_name, kTextSize, "alice");
  EXPECT_EQ(homeOf(alice), 1);
  copyText(user_name, kTextSize, "bob");
  EXPECT_EQ(homeOf(alice), 0);
  EXPECT_EQ(homeOf(requestLine("GET /%7Ebob/ HTTP/1.0")), 1);
  copyText(user_name, kTextSize, "ali");
  EXPECT_EQ(homeOf(alice), 0);
}

TEST_F(ParseLogTest, LongUserIdIsMatchedWholeNeverCut) {
  const std::string user(251, 'u');
  copyText(user_name, kTextSize, user.c_str());
  // Makes sure the id was stored whole; otherwise the matches below would be testing a shorter
  // name.
  ASSERT_EQ(std::strlen(user_name), 251u);
  EXPECT_EQ(homeOf("/~" + user + "/ "), 1);
  // One letter fewer than the id must fail, although the rest of the text agrees.
  EXPECT_EQ(homeOf("/~" + user.substr(1) + "/ "), 0);
  EXPECT_EQ(homeOf("/%7E" + user.substr(2) + "/ "), 0);
  // Here the "%7E" pattern reaches 4 + 255 + 2 = 261 characters and must still be compared to its
  // last blank, as the final check without that blank shows.
  const std::string longest(255, 'v');
  copyText(user_name, kTextSize, longest.c_str());
  EXPECT_EQ(homeOf("/%7E" + longest + "/ "), 1);
  EXPECT_EQ(homeOf("/%7E" + longest + "/"), 0);
}

// In the first line the quote inside the id closes the request field, which becomes "GET /~a" and
// no longer holds the whole pattern. The second line has just that one quote, so there is no field
// and the whole line is searched.
TEST_F(ParseLogTest, PatternOfAUserIdWithAQuoteMustLieInsideTheRequestField) {
  copyText(user_name, kTextSize, "a\"b");
  EXPECT_EQ(homeOf("h - - [05/Nov/2023:18:04:33 +0000] \"GET /~a\"b/ HTTP/1.0\" 200 1"), 0);
  EXPECT_EQ(homeOf("h - - [05/Nov/2023:18:04:33 +0000] GET /~a\"b/ HTTP/1.0 200 1"), 1);
}

// Day must be two characters and month three, because the later values are read at fixed distances
// from the bracket. Other lengths would shift them.
std::string dateLine(const std::string& day, const std::string& month) {
  return "h - - [" + day + "/" + month + "/2023:18:04:33 +0000] \"GET / HTTP/1.0\" 200 1";
}

// Three characters that name no month count as 12. That differs from a month the line does not
// reach, which is 0, as the test of cut lines expects.
TEST_F(ParseLogTest, MonthNamesIgnoreLetterCaseAndDefaultToDecember) {
  struct Case {
    const char* name;
    Ushort month;
  } cases[] = {
      {"Jan", 1},  {"feb", 2},  {"MAR", 3},  {"aPr", 4},  {"May", 5},  {"jun", 6},  {"Jul", 7},
      {"AUG", 8},  {"sep", 9},  {"Oct", 10}, {"Nov", 11}, {"NOV", 11}, {"nov", 11}, {"NoV", 11},
      {"Dec", 12}, {"DEC", 12}, {"dec", 12}, {"Xyz", 12}, {"N0v", 12}, {"   ", 12},
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(dateLine("05", c.name)).month, c.month) << c.name;
}

// A number may start with a blank or a sign and ends at its first other character, so "5a" is 5
// and "ab" is 0. The result is kept modulo 65536, which turns -5 into 65531.
TEST_F(ParseLogTest, NumbersFollowTheDecimalRuleAndWrapToSixteenBits) {
  struct Case {
    const char* day;
    Ushort value;
  } cases[] = {
      {"05", 5}, {" 5", 5}, {"+5", 5}, {"-5", 65531}, {"ab", 0}, {"5a", 5}, {"00", 0}, {"-0", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(dateLine(c.day, "Nov")).day, c.value) << c.day;

  // 70000 - 65536 leaves 4464. Only the year is compared, since its fifth digit moves the time
  // away from its fixed position.
  const std::string big_year = "h - - [05/Nov/70000:18:04:33 +0000] \"GET / HTTP/1.0\"";
  EXPECT_EQ(timeOf(big_year).year, static_cast<Ushort>(70000));
  const std::string huge = "h - - [99999999999999999999/Nov/2023] \"GET / HTTP/1.0\"";
  // Wrapping after each digit gives the same remainder as wrapping once at the end, so the loop
  // can follow a number that fits no integer type. For twenty nines the remainder is 65535.
  Ushort expected = 0;
  for (int i = 0; i < 20; ++i) expected = static_cast<Ushort>(expected * 10 + 9);
  EXPECT_EQ(timeOf(huge).day, expected);
}

// In the default layout the month, year, hour, minute and second lie 4, 8, 13, 16 and 19
// characters after the bracket. A one-digit day moves the text one place left, so the month is
// read from "ov/" and becomes 12, the year from "023" becomes 23, and the time loses its leading
// digits.
TEST_F(ParseLogTest, FixedPositionsShiftWithAOneDigitOrBlankPaddedDay) {
  EXPECT_EQ(timeOf("h - - [5/Nov/2023:18:04:33 +0000] \"GET / HTTP/1.0\""),
            (Fields{23, 12, 5, 8, 4, 3}));

  ASSERT_EQ(parseSetLogType("GN"), 0);
  EXPECT_EQ(timeOf("HOST: Sun Nov  5 18:04:33 2023 GET /"), (Fields{2023, 11, 5, 18, 4, 33}));

  // The time is taken from fixed positions and stays right, but the site is the field after the
  // fifth blank. Both blanks before the 5 count, so the fifth one now stands before "2023" and not
  // before "HOST".
  ASSERT_EQ(parseSetLogType("EMWAC"), 0);
  const std::string padded = "Sun Nov  5 18:04:33 2023 HOST GET / HTTP/1.0";
  EXPECT_EQ(timeOf(padded), (Fields{2023, 11, 5, 18, 4, 33}));
  EXPECT_EQ(siteOf(padded), "2023");
}

TEST_F(ParseLogTest, SiteNamesAreCopiedAsWritten) {
  // The stop counts only within the first 255 characters a work buffer holds.
  const std::string a254(254, 'a');
  // With 254 letters the stop is character 255 and is still seen; with 255 letters it lies one
  // further and the name comes back empty, not cut. For vhost_combined the leading "v:80 " uses up
  // five of those characters, so the longest site there is 249. A name with no stop after it, such
  // as "HOST" at the end of a line, is empty too.
  const std::string a255(255, 'a');
  struct Case {
    const char* layout;
    std::string line;
    std::string site;
  } cases[] = {
      {"default", a254 + " rest", a254},
      {"default", a255 + " rest", ""},
      {"GN", a254 + ": rest", a254},
      {"GN", a255 + ":", ""},
      {"default", " HOST - - [05/Nov/2023:18:04:33 +0000]", ""},
      {"default", "Mixed.Case.Host - -", "Mixed.Case.Host"},
      {"default", "no-blank-at-all", ""},
      {"default", "", ""},
      {"GN", "host.example: Sun Nov 05 18:04:33 2023", "host.example"},
      {"GN", ":x", ""},
      {"GN", "no colon here", ""},
      {"EMWAC", "Sun Nov 05 18:04:33 2023  HOST rest", ""},
      {"EMWAC", "Sun Nov 05 18:04:33 2023 HOST", ""},
      {"EMWAC", "a b c d e f g", "f"},
      {"EMWAC", "a b c d", ""},
      {"vhost_combined", "v:80 HOST - -", "HOST"},
      {"vhost_combined", "v:80  HOST - -", ""},
      {"vhost_combined", "v:80 HOST", ""},
      {"vhost_combined", "no-blank-at-all", ""},
      {"vhost_combined", "v:80 " + a254.substr(5) + " rest", a254.substr(5)},
      {"vhost_combined", "v:80 " + a254 + " rest", ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    EXPECT_EQ(siteOf(c.line), c.site) << c.layout << ": " << c.line;
  }
}

// When several brackets come before the request, the last one counts, so the 1999 date in the user
// field loses to the one the server wrote.
TEST_F(ParseLogTest, DefaultDateIsTheBracketBeforeTheRequest) {
  const Fields server{2023, 11, 5, 18, 4, 33};
  // Since timeOf starts from nines, these zeros show that a line without a usable bracket still
  // has all its fields written.
  const Fields none{0, 0, 0, 0, 0, 0};
  struct Case {
    std::string line;
    Fields expected;
  } cases[] = {
      // A user name holding a date of its own choosing.
      {"h - [01/Jan/1999:00:00:00 [05/Nov/2023:18:04:33 +0000] \"GET / HTTP/1.0\" 200 1", server},
      // A bracket after the request is never the anchor.
      {"h - - [05/Nov/2023:18:04:33 +0000] \"GET / HTTP/1.0\" 200 1 \"-\" \"[01/Jan/1999:0\"",
       server},
      // No request field: the first bracket.
      {"h - - [05/Nov/2023:18:04:33 +0000] GET / [01/Jan/1999:00:00:00", server},
      // A request field with no bracket before it.
      {"h - - \"GET / HTTP/1.0\" [05/Nov/2023:18:04:33 +0000]", none},
      {"no bracket at all", none},
      {"", none},
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(c.line), c.expected) << c.line;
}

// The colon after the site is the point from which the GN positions are counted, so without one no
// field has a place to be read from.
TEST_F(ParseLogTest, MissingColonLeavesEveryGnFieldZero) {
  ASSERT_EQ(parseSetLogType("GN"), 0);
  EXPECT_EQ(timeOf("HOST Sun Nov 05 18 04 33 2023"), (Fields{0, 0, 0, 0, 0, 0}));
}

// The span includes both quotes, so an empty request has length 2, not 0. Where no complete field
// exists, and in GN and EMWAC, the span is the whole line.
TEST_F(ParseLogTest, RequestSpanIsTheQuotedRequestInTheDefaultLayoutOnly) {
  struct Case {
    const char* layout;
    std::string line;
    std::string span;
  } cases[] = {
      {"default", "h - - [d] \"GET /x HTTP/1.0\" 200 1 \"ref\" \"ua\"", "\"GET /x HTTP/1.0\""},
      {"default", "h - a\\\"b [d] \"GET /x\" 1", "\"GET /x\""},
      {"default", "h - - [d] \"\" 400 0", "\"\""},
      {"default", "h - - [d] \"GET /x HTTP/1.0 200", "h - - [d] \"GET /x HTTP/1.0 200"},
      {"default", "h - - [d] a\\\"b\\\"", "h - - [d] a\\\"b\\\""},
      {"default", "\"starts with the request\"", "\"starts with the request\""},
      {"GN", "h: \"GET /x\" 1", "h: \"GET /x\" 1"},
      {"EMWAC", "Sun Nov 05 18:04:33 2023 h \"GET /x\"", "Sun Nov 05 18:04:33 2023 h \"GET /x\""},
      {"vhost_combined", "v:80 h - - [d] \"GET /x\" 1 \"ref\"", "\"GET /x\""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    auto copy = exactCopy(c.line);
    const char* begin = nullptr;
    std::size_t length = 0;
    parseRequestSpan(copy.get(), &begin, &length);
    // The span points into the line and has no NUL of its own. Both ends are checked fatally
    // before the string is built, because building it from a bad span would itself read outside
    // the block.
    ASSERT_GE(begin, copy.get());
    ASSERT_LE(begin + length, copy.get() + c.line.size());
    EXPECT_EQ(std::string(begin, length), c.span) << c.layout << ": " << c.line;
  }
}

// Every prefix of a full line: nothing is read past the cut, and a value whose
// position the cut line does not reach is 0.
TEST_F(ParseLogTest, CutLinesYieldZeroForEveryUnreachedField) {
  // anchor is the index in the line from which the other numbers count: the bracket in the two
  // bracketed layouts, the colon in GN, the line's start in EMWAC. For "h - - [" it is 6, which
  // puts the default day at index 7.
  struct Case {
    const char* layout;
    std::string line;
    std::size_t anchor;
    std::size_t day, month, year, hour, minute, second;
  } cases[] = {
      {"default", "h - - [05/Nov/2023:18:04:33 +0000]", 6, 1, 4, 8, 13, 16, 19},
      {"GN", "HOST: Sun Nov 05 18:04:33 2023 rest", 4, 10, 6, 22, 13, 16, 19},
      {"EMWAC", "Sun Nov 05 18:04:33 2023 HOST rest", 0, 8, 4, 20, 11, 14, 17},
      {"vhost_combined", "v:80 h - - [05/Nov/2023:18:04:33 +0000]", 11, 1, 4, 8, 13, 16, 19},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    for (std::size_t n = 0; n <= c.line.size(); ++n) {
      const std::string cut = c.line.substr(0, n);
      SCOPED_TRACE(std::string(c.layout) + ": \"" + cut + "\"");
      Fields f = timeOf(cut);
      // A field whose first character (the month: its last) lies past the cut.
      auto cut_before = [&](std::size_t last) { return n <= c.anchor + last; };
      // The month needs its three letters, hence + 2, while a number exists as soon as its first
      // digit does. With n = 12 the default line ends in "[05/No", its last month letter would be
      // index 6 + 6 = 12, and the month must be 0. Fields that are reached are not compared here,
      // since a cut number such as "20" for the year is legitimate.
      const std::pair<std::size_t, Ushort> reached[] = {
          {c.day, f.day},   {c.month + 2, f.month}, {c.year, f.year},
          {c.hour, f.hour}, {c.minute, f.minute},   {c.second, f.second},
      };
      for (const auto& [last, value] : reached) {
        if (cut_before(last)) {
          EXPECT_EQ(value, 0) << "position " << last;
        }
      }
      if (n == c.line.size()) {
        EXPECT_EQ(f, (Fields{2023, 11, 5, 18, 4, 33}));
      }
      std::string site = siteOf(cut);
      // Whatever the cut, the site must be text from the line. An empty site passes, as find
      // returns 0 for it.
      EXPECT_NE(cut.find(site), std::string::npos);
    }
  }
}

// The index found here is also the number of the layout's bit in the result of
// parseFittingLayouts. An unknown name gives -1, which must not be used as a shift count; the
// caller below passes only names that parseSetLogType accepted.
Int layoutIndex(const char* name) {
  for (Int i = 0; parseLogTypeNameAt(i) != nullptr; ++i) {
    if (std::strcmp(parseLogTypeNameAt(i), name) == 0) return i;
  }
  return -1;
}

// The home-page test written the slow, obvious way: both patterns searched
// as substrings of the span.
Int referenceHome(const char* line) {
  // The span comes from the parser itself, so this checks the search within the span and not the
  // choice of the span, which the request span test covers.
  const char* begin = nullptr;
  std::size_t length = 0;
  parseRequestSpan(line, &begin, &length);
  std::string span(begin, length);
  std::string user = user_name;
  return span.find("/~" + user + "/ ") != std::string::npos ||
                 span.find("/%7E" + user + "/ ") != std::string::npos
             ? 1
             : 0;
}

// Random lines made of the pieces the layouts look for (and stray bytes),
// each in a block of exactly its size: the home-page test agrees with the
// obvious substring search, results stay in range and nothing is read past
// the end.
TEST_F(ParseLogTest, GarbageLinesGiveExactResultsInRange) {
  static const char* const kPieces[] = {
      "/~US/ ", "/%7EUS/ ", "/~US", "/%7eUS/ ", "US/ ", "\"", "\\\"", "\\", "[",  "]",   " ",
      ":",      "/",        "~",    "%7E",      "%",    "7",  "E",    "x",  "05", "Nov", "-"};
  // A two-letter id keeps the patterns short, and the pieces include whole patterns as well as
  // near misses like "/%7eUS/ ".
  copyText(user_name, kTextSize, "US");
  // A fixed seed gives the same sequence on each run, so a failure can be repeated and the minimum
  // count at the end stays dependable.
  std::mt19937 random(20240611);
  int homes = 0;
  for (const char* layout : {"default", "GN", "EMWAC", "vhost_combined"}) {
    ASSERT_EQ(parseSetLogType(layout), 0);
    for (int i = 0; i < 4000; ++i) {
      std::string line;
      std::size_t target = random() % 120;
      while (line.size() < target) {
        if (random() % 8 == 0) {
          // Values run from 1 to 255. A zero byte would end the line for the parser before
          // line.size() and weaken the check on reads near the end.
          line += static_cast<char>(1 + random() % 255);
        } else {
          line += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
        }
      }
      auto copy = exactCopy(line);
      Int home = parseHomePage(copy.get());
      EXPECT_EQ(home, referenceHome(copy.get())) << layout << ": " << line;
      const char* span = nullptr;
      std::size_t length = 0;
      parseRequestSpan(copy.get(), &span, &length);
      // Searching the span obtained separately must give the same answer as the call that takes
      // the whole line.
      EXPECT_EQ(parseHomePageInSpan(span, length), home) << layout << ": " << line;
      homes += home;
      char site[kTextSize];
      TimeStamp stamp;
      ASSERT_EQ(parseSiteName(copy.get(), site), 0);
      EXPECT_LT(std::strlen(site), kTextSize);
      ASSERT_EQ(parseTimeStamp(copy.get(), &stamp), 0);
      EXPECT_LE(stamp.month, 12);
      // The parser must leave its input unchanged, including the NUL.
      EXPECT_EQ(std::memcmp(copy.get(), line.c_str(), line.size() + 1), 0);
      unsigned fitting = parseFittingLayouts(copy.get());
      // The answer for the layout in force has to equal that layout's bit in the mask of all
      // layouts.
      EXPECT_EQ(parseEntryFitsLayout(copy.get()), (fitting >> layoutIndex(layout)) & 1) << line;
      // 9 is bits 0 and 3, the indexes of "default" and "vhost_combined". Either may be set alone,
      // but one line must not fit both.
      EXPECT_NE(fitting & 9u, 9u) << "default and vhost_combined: " << line;
    }
  }
  // Guards against an empty success: if hardly any line held a home-page request, agreement with
  // the reference would mostly compare zeros.
  EXPECT_GT(homes, 1000);
}

// The layouts a line fits, by name, in the order of their indexes.
std::string fittingNames(const std::string& line) {
  auto copy = exactCopy(line);
  unsigned fitting = parseFittingLayouts(copy.get());
  std::string names;
  for (Int i = 0; parseLogTypeNameAt(i) != nullptr; ++i) {
    // Bit i belongs to the name at index i, so a mask of 8 gives "vhost_combined" and a mask of 0
    // gives an empty string.
    if (((fitting >> i) & 1) == 0) continue;
    if (!names.empty()) names += " ";
    names += parseLogTypeNameAt(i);
  }
  return names;
}

// Lines as the servers write them: each fits its own layout and no other,
// whatever the layout in force. A Common or Combined line whose user name
// holds a colon, a port or a date of its own still fits "default" alone; a
// line that begins with a virtual host and its port before the client's
// address fits "vhost_combined" alone, so that read as "default" it is told
// apart.
TEST_F(ParseLogTest, EachRealLineFitsItsOwnLayoutOnly) {
  // The first 29 characters are the leading blank and the bracketed date. One case below keeps
  // just those and adds a request of "-", so a change in the date's length must be matched there.
  const std::string tail = " [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512";
  const std::string agents = " \"https://example.net/\" \"Mozilla/5.0 (X11; Linux x86_64)\"";
  struct Case {
    std::string line;
    const char* fits;
  } cases[] = {
      // Common and Combined Log Format.
      {"203.0.113.9 - -" + tail, "default"},
      {"203.0.113.9 - -" + tail + agents, "default"},
      {"dsl-12.example.co.uk - -" + tail + agents, "default"},
      {"2001:db8::1 - -" + tail + agents, "default"},
      {"::1 - -" + tail, "default"},
      {"fe80::1:2 - -" + tail, "default"},
      {"::ffff:192.0.2.1 - -" + tail, "default"},
      {"203.0.113.9 - jdoe" + tail, "default"},
      {"203.0.113.9 - jdoe:80" + tail, "default"},
      {"203.0.113.9 - www.example.org:443" + tail, "default"},
      {"203.0.113.9 identd:7 -" + tail, "default"},
      {"203.0.113.9 - [01/Jan/2030:00:00:00 +0000]" + tail, "default"},
      {"203.0.113.9 - a\\\"b" + tail, "default"},
      // A host with a port but no address after it: the field after it is
      // an identity.
      {"localhost:8080 - -" + tail, "default"},
      {"203.0.113.9 - -" + tail.substr(0, 29) + " \"-\" 400 0", "default"},
      // Debian's vhost_combined.
      {"www.example.org:443 203.0.113.9 - -" + tail + agents, "vhost_combined"},
      {"www.example.org:80 2001:db8::1 - -" + tail + agents, "vhost_combined"},
      {"localhost:80 ::1 - jdoe" + tail + agents, "vhost_combined"},
      {"example.org:65535 h.example.de - -" + tail, "vhost_combined"},
      {"192.0.2.7:443 203.0.113.9 - -" + tail, "vhost_combined"},
      // GN and EMWAC.
      {"www.example.de: Thu Nov 05 18:04:33 2026 GET /~jdoe/ HTTP/1.0", "GN"},
      {"203.0.113.9: Sat Dec 12 10:00:00 2026 GET /~jdoe/ HTTP/1.0", "GN"},
      {"Thu Nov 05 18:04:33 2026 www.example.de GET /~jdoe/ HTTP/1.0 200 4312", "EMWAC"},
      {"Sat Dec 12 10:00:00 2026 203.0.113.9 GET /~jdoe/ HTTP/1.0 200 512", "EMWAC"},
      // Neither: no date, a date out of range, no site, a port too long.
      {"", ""},
      {"garbage", ""},
      {"203.0.113.9 - - \"GET /~jdoe/ HTTP/1.1\" 200 512", ""},
      {"203.0.113.9 - - [32/Dec/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1", ""},
      {"203.0.113.9 - - [22/Dez/2026:10:00:00 +0000] \"GET / HTTP/1.1\" 200 1", ""},
      {"203.0.113.9 - - [22/Dec/2026:25:00:00 +0000] \"GET / HTTP/1.1\" 200 1", ""},
      {" - -" + tail, ""},
      {"v.example:123456 203.0.113.9 - -" + tail, "default"},
      {"Thu Nov 05 18:04:33 2026  GET /~jdoe/", ""},
  };
  // The set of fitting layouts must come out the same under each selected layout, while
  // parseEntryFitsLayout must change with it. A line that fits nothing has an empty name in the
  // table, which equals no layout, so 0 is expected throughout.
  for (const char* layout : {"default", "GN", "EMWAC", "vhost_combined"}) {
    ASSERT_EQ(parseSetLogType(layout), 0);
    for (const Case& c : cases) {
      EXPECT_EQ(fittingNames(c.line), c.fits) << layout << ": " << c.line;
      auto copy = exactCopy(c.line);
      EXPECT_EQ(parseEntryFitsLayout(copy.get()), std::string(c.fits) == layout ? 1 : 0)
          << layout << ": " << c.line;
    }
  }
}

// The order is more than display: it fixes the bit numbers in the fitting mask. A new or moved
// layout affects the names and the count here and the literal 9 in the random-line test.
TEST_F(ParseLogTest, LayoutNamesComeInTheOrderOfTheirIndexes) {
  EXPECT_EQ(parseLogTypeNames(), "default, GN, EMWAC, vhost_combined");
  for (Int i = 0; i < 4; ++i) {
    ASSERT_NE(parseLogTypeNameAt(i), nullptr);
    ASSERT_EQ(parseSetLogType(parseLogTypeNameAt(i)), 0);
    EXPECT_STREQ(parseGetLogTypeName(), parseLogTypeNameAt(i));
  }
  EXPECT_EQ(parseLogTypeNameAt(4), nullptr);
  EXPECT_EQ(parseLogTypeNameAt(-1), nullptr);
}

std::string repeated(const std::string& line, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += line;
  return lines;
}

// The check of a log's first lines: how many it looks at, how many fit, the
// other layout most of them fit, and whether the log is refused.
TEST_F(ParseLogTest, FirstLinesOfALogTellItsLayout) {
  const std::string common =
      "203.0.113.9 - - [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512\n";
  // Putting a virtual host and port before the same line is enough to move it from "default" to
  // "vhost_combined".
  const std::string vhost = "www.example.org:443 " + common;
  const std::string gn = "h.example.de: Sat Dec 12 10:00:00 2026 GET /~jdoe/ HTTP/1.0\n";
  const std::string odd = "garbage\n";
  // More than 400 characters long, so it shows that a line far beyond the 255 characters of a work
  // buffer still counts as fitting.
  const std::string long_line =
      "203.0.113.9 - - [22/Dec/2026:10:00:00 +0000] \"GET /" + std::string(400, 'x') + "\"\n";
  // A log with even one fitting line is accepted, as 1 of 31 shows. With none fitting, it is
  // refused when more than half the lines fit one other layout, however few there are: 8 of 12
  // names GN, 5 of 10 names nothing. Without such a layout, ten or more odd lines are refused here
  // but seven are not. At most 64 lines are looked at, and a piece without its line end is not
  // counted.
  struct Case {
    const char* name;
    const char* layout;
    std::string lines;
    Ulong looked;
    Ulong fitting;
    const char* seeming;  // null: none
    bool refused;
  } cases[] = {
      {"CombinedReadAsGn", "GN", repeated(common, 10), 10, 0, "default", true},
      {"VhostReadAsDefault", "default", repeated(vhost, 8), 8, 0, "vhost_combined", true},
      {"DefaultReadAsVhost", "vhost_combined", repeated(common, 9), 9, 0, "default", true},
      {"GnReadAsEmwac", "EMWAC", repeated(gn, 12), 12, 0, "GN", true},
      {"GarbageOnly", "default", repeated(odd, 20), 20, 0, nullptr, true},
      {"HalfGnIsNoLayout", "default", repeated(gn + odd, 5), 10, 0, nullptr, true},
      {"MostlyGn", "default", repeated(gn + gn + odd, 4), 12, 0, "GN", true},
      {"FewLinesOfAnotherLayout", "GN", repeated(common, 7), 7, 0, "default", true},
      {"OneLineOfAnotherLayout", "default", vhost, 1, 0, "vhost_combined", true},
      {"FewLinesOfNoLayout", "default", repeated(odd, 7), 7, 0, nullptr, false},
      {"FewLinesHalfOfAnotherLayout", "default", gn + odd, 2, 0, nullptr, false},
      {"OneLineFits", "default", repeated(odd, 30) + common, 31, 1, nullptr, false},
      {"OddLinesInALogThatFits", "default", repeated(common + odd, 10), 20, 10, nullptr, false},
      {"OnlyTheSampleIsLookedAt", "default", repeated(odd, 64) + common, 64, 0, nullptr, true},
      {"CarriageReturnsAndLongLines", "default",
       repeated(common.substr(0, common.size() - 1) + "\r\n", 4) + repeated(long_line, 4), 8, 8,
       nullptr, false},
      {"NoWholeLine", "GN", common.substr(0, 40), 0, 0, nullptr, false},
      {"Nothing", "GN", "", 0, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    LayoutCheckBlock check;
    // A stale count, so that the empty log passes only if the call sets looked to 0 itself.
    check.looked = 99;
    parseCheckLogLayout(c.lines, &check);
    EXPECT_EQ(check.looked, c.looked);
    EXPECT_EQ(check.fitting, c.fitting);
    // A null name is replaced by a visible word on both sides, so that "no other layout" compares
    // and prints like a name.
    EXPECT_STREQ(check.seeming == nullptr ? "(none)" : check.seeming,
                 c.seeming == nullptr ? "(none)" : c.seeming);
    EXPECT_EQ(isLogLayoutRefused(check), c.refused);
  }
}

}  // namespace
