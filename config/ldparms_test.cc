/*
 * Drives loadParameters() with small configuration files written into a temporary directory and
 * compares what it leaves in the global settings, the log list and the page list, together with
 * its return code, its Status and its diagnostics. A fixture puts that global state back, a helper
 * composes the text so that the line under test falls on a known line number, and the load fills
 * the globals the assertions read. Because the state is global, a test that loads more than once
 * has to reset whatever it compares between loads. Derived fixtures add a sink that collects
 * diagnostics, or a directory tree holding files the program owns. checkRunDirectories() is called
 * after a successful load, since it takes no file name and works from what that load left.
 */
#include "config/ldparms.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "config/cfglint.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "records/pagetool.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::Op;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// Base of the other fixtures here. GoogleTest builds a new object for each test, so each gets its
// own directory, but the settings and both lists are globals that outlive the object; SetUp() is
// what separates one test from the next.
class LoadParametersTest : public ::testing::Test {
 protected:
  // The layout is put back to "default" as well, because a load selects the log layout and an
  // earlier test may have left another. Both logs must exist on disk: a name in WWW_LOG_LIST with
  // no file behind it is skipped and would leave the list empty.
  void SetUp() override {
    resetSettings();
    initLogList();
    initPageList();
    parseSetLogType("default");
    writeFile(dir.file("a.log"), "line\n");
    writeFile(dir.file("b.log"), "line\n");
  }
  // The seven required keywords, then extra.
  std::string required(const std::string& extra = "") const {
    return "WWW_LOG_DIRECTORY: \"" + dir.path() +
           "\"\nWORK_DIRECTORY: work\nHTML_DIRECTORY: html\n"
           "WWW_LOG_LIST: a.log\nWWW_LOG_TYPE: default\nUSER_ID: jdoe\nOUTPUT_HTML: stats.html\n" +
           extra;
  }
  // Overwrites the same file on each call and resets nothing first. A test that loads twice and
  // looks at a list must call initPageList() or initLogList() in between, or it may see entries of
  // the load before.
  Int load(const std::string& text) {
    writeFile(dir.file("hitcove.cfg"), text);
    return loadParameters(dir.file("hitcove.cfg").c_str());
  }
  TempDir dir;
};

// The log name is compared with its directory in front, because the list holds the joined path
// while the directory settings keep the text as written. An empty logname or page_id marks the
// first unused slot, so slot 1 of the logs and slot 0 of the pages show that nothing more was
// added.
TEST_F(LoadParametersTest, RequiredKeywordsAloneGiveEveryDefault) {
  ASSERT_EQ(load(required()), 0);
  EXPECT_STREQ(wwwlog_dir, dir.path().c_str());
  EXPECT_STREQ(work_dir, "work");
  EXPECT_STREQ(html_dir, "html");
  EXPECT_STREQ(user_name, "jdoe");
  EXPECT_STREQ(output_html, "stats.html");
  EXPECT_STREQ(page_title, "Page Statistics");
  EXPECT_STREQ(opening_file, "");
  EXPECT_STREQ(closing_file, "");
  EXPECT_STREQ(country_id, "");
  EXPECT_STREQ(json_output, "");
  EXPECT_STREQ(country_database, "");
  EXPECT_EQ(prior_report, 0u);
  EXPECT_EQ(country_names_flag, 0u);
  EXPECT_EQ(daily_list_flag, 0u);
  EXPECT_EQ(full_list_flag, 0u);
  EXPECT_EQ(daily_sort_key, SORTKEY_NONE);
  EXPECT_EQ(full_sort_key, SORTKEY_NONE);
  EXPECT_EQ(daily_sort_order, SORTORDER_FORWARD);
  EXPECT_EQ(full_sort_order, SORTORDER_FORWARD);
  EXPECT_EQ(std::string(log_list[0].logname), dir.file("a.log"));
  EXPECT_STREQ(log_list[1].logname, "");
  EXPECT_STREQ(page_list[0].page_id, "");
}

// The page list is read as pairs of address and label. The comma after "My CV" separates values
// like a blank does and becomes part of neither, so four values fill slots 0 and 1 and slot 2
// stays empty.
TEST_F(LoadParametersTest, EveryOptionalKeywordIsRead) {
  ASSERT_EQ(
      load(required("WWW_PAGE_LIST: /~jdoe/cv.html \"My CV\", /~jdoe/photos/ Photos\n"
                    "PAGE_TITLE: \"Jane's Page\"\nOPENING_FILE: top.html\nPRIOR_REPORTS: 7\n"
                    "COUNTRY_NAMES: enabled\nCOUNTRY_ID: DE\nDAILY_LIST: enabled\n"
                    "DAILY_SORT_KEY: visits\nDAILY_SORT_ORDER: reverse\nFULL_LIST: enabled\n"
                    "FULL_SORT_KEY: date\nFULL_SORT_ORDER: forward\nCLOSING_FILE: end.html\n")),
      0);
  EXPECT_STREQ(page_title, "Jane's Page");
  EXPECT_STREQ(opening_file, "top.html");
  EXPECT_STREQ(closing_file, "end.html");
  EXPECT_STREQ(country_id, "DE");
  EXPECT_EQ(prior_report, 7u);
  EXPECT_EQ(country_names_flag, 1u);
  EXPECT_EQ(daily_list_flag, 1u);
  EXPECT_EQ(full_list_flag, 1u);
  EXPECT_EQ(daily_sort_key, SORTKEY_VISITS);
  EXPECT_EQ(daily_sort_order, SORTORDER_REVERSE);
  EXPECT_EQ(full_sort_key, SORTKEY_DATE);
  EXPECT_EQ(full_sort_order, SORTORDER_FORWARD);
  EXPECT_STREQ(page_list[0].page_id, "/~jdoe/cv.html");
  EXPECT_STREQ(page_list[0].page_label, "My CV");
  EXPECT_STREQ(page_list[1].page_id, "/~jdoe/photos/");
  EXPECT_STREQ(page_list[1].page_label, "Photos");
  EXPECT_STREQ(page_list[2].page_id, "");
}

// One row of the table below: text holds the words for FULL_LIST, FULL_SORT_KEY and
// FULL_SORT_ORDER, in that order and with one blank between them, since the loop cuts it at the
// blanks.
struct WordCase {
  const char* text;
  Ulong flag;
  SortKey key;
  SortOrder order;
};

// Each word is judged by itself: in the third row "yes" and "backwards" fall back to their
// defaults while "visits" is still taken. A wrong word does not fail the load.
TEST_F(LoadParametersTest, WordsAreExactAndCaseSensitive) {
  const WordCase cases[] = {
      {"enabled alphanumeric reverse", 1, SORTKEY_ALPHANUMERIC, SORTORDER_REVERSE},
      {"Enabled Alphanumeric Reverse", 0, SORTKEY_NONE, SORTORDER_FORWARD},
      {"yes visits backwards", 0, SORTKEY_VISITS, SORTORDER_FORWARD},
      {"enabledx dates reversed", 0, SORTKEY_NONE, SORTORDER_FORWARD},
  };
  for (const WordCase& c : cases) {
    // For "yes visits backwards" the first cut gives w1 "yes" and rest "visits backwards"; the
    // second gives w2 "visits" and w3 "backwards".
    std::string words(c.text);
    std::string w1 = words.substr(0, words.find(' '));
    std::string rest = words.substr(words.find(' ') + 1);
    std::string w2 = rest.substr(0, rest.find(' '));
    std::string w3 = rest.substr(rest.find(' ') + 1);
    // The settings are not reset between rows, so the second row starts with the flag at 1, the
    // alphanumeric key and the reverse order of the first. Its expected defaults therefore show
    // that the load itself brings them back, and does not just leave a setting alone when the word
    // is unknown.
    ASSERT_EQ(load(required("FULL_LIST: " + w1 + "\nFULL_SORT_KEY: " + w2 +
                            "\nFULL_SORT_ORDER: " + w3 + "\n")),
              0);
    EXPECT_EQ(full_list_flag, c.flag) << c.text;
    EXPECT_EQ(full_sort_key, c.key) << c.text;
    EXPECT_EQ(full_sort_order, c.order) << c.text;
  }
}

TEST_F(LoadParametersTest, ValuesAndListsFollowTheReaderRules) {
  // A title of several words without quotes keeps only its first word.
  ASSERT_EQ(load(required("PAGE_TITLE: My Home Page\n")), 0);
  EXPECT_STREQ(page_title, "My");
  // A negative count of previous days is none.
  ASSERT_EQ(load(required("PRIOR_REPORTS: -4\n")), 0);
  // The setting is unsigned, so a plain conversion of -4 would give a huge count instead of 0.
  EXPECT_EQ(prior_report, 0u);
  // Present with no values: no watched pages and no failure.
  initPageList();
  // PAGE_TITLE: on the next line ends the empty list; without that the reader would have to take
  // the keyword and its value as a first page. An empty list is allowed here, whereas
  // WWW_LOG_LIST: without values makes the load fail.
  ASSERT_EQ(load(required("WWW_PAGE_LIST:\nPAGE_TITLE: x\n")), 0);
  EXPECT_STREQ(page_list[0].page_id, "");
  // An odd last value has no label and is dropped.
  initPageList();
  // "one" and "One" make the first pair, and "two" is left without a partner, so slot 1 must stay
  // empty.
  ASSERT_EQ(load(required("WWW_PAGE_LIST: one One two\n")), 0);
  EXPECT_STREQ(page_list[0].page_id, "one");
  EXPECT_STREQ(page_list[1].page_id, "");
}

TEST_F(LoadParametersTest, LogListKeepsConfigurationOrderAndSkipsMissingLogs) {
  initLogList();
  std::string text = required();
  // 19 is the length of "WWW_LOG_LIST: a.log": 12 for the name, 2 for the colon and blank, 5 for
  // the log. It must be changed along with that text in required(). The missing log leaves no gap:
  // a.log moves up to slot 1.
  text.replace(text.find("WWW_LOG_LIST: a.log"), 19, "WWW_LOG_LIST: b.log missing.log a.log");
  ASSERT_EQ(load(text), 0);
  EXPECT_EQ(std::string(log_list[0].logname), dir.file("b.log"));
  EXPECT_EQ(std::string(log_list[1].logname), dir.file("a.log"));
  EXPECT_STREQ(log_list[2].logname, "");
}

// Every setting the twenty keywords give, the log list and the page list, as
// one text.
std::string snapshotOfTheTwenty() {
  // The text is built from the globals as they stand, so it has to be taken after a load and
  // before the next reset. Two such texts are equal when each value in them is.
  std::string text;
  for (const char* s : {wwwlog_dir, work_dir, html_dir, user_name, page_title, opening_file,
                        closing_file, output_html, country_id}) {
    // The bar after each value keeps neighbours apart, so that an empty value followed by "x"
    // differs from "x" followed by an empty one.
    text += std::string(s) + "|";
  }
  for (Ulong n : {prior_report, country_names_flag, daily_list_flag, full_list_flag}) {
    text += std::to_string(n) + "|";
  }
  for (int n : {static_cast<int>(daily_sort_key), static_cast<int>(daily_sort_order),
                static_cast<int>(full_sort_key), static_cast<int>(full_sort_order)}) {
    text += std::to_string(n) + "|";
  }
  // Both loops run over the whole arrays, unused slots included, so an entry too many changes the
  // text as surely as a wrong one.
  for (const LogEntryBlock& log : log_list) text += std::string(log.logname) + "|";
  for (const PageEntryBlock& page : page_list) {
    text += std::string(page.page_id) + "=" + page.page_label + "|";
  }
  return text;
}

// The expected text comes from a load without the newer keywords, and each variant must give the
// same one. This catches a newer line that shifts the search for a later keyword or is swallowed
// as a value by the one before it, as the lists WWW_LOG_LIST and WWW_PAGE_LIST could do.
TEST_F(LoadParametersTest, NewerKeywordsAreReadWhereverTheyStandAndChangeNothingElse) {
  const std::string twenty =
      "WWW_LOG_DIRECTORY: \"" + dir.path() +
      "\"\nWORK_DIRECTORY: work\nHTML_DIRECTORY: html\nWWW_LOG_LIST: a.log b.log\n"
      "WWW_LOG_TYPE: default\nUSER_ID: jdoe\nWWW_PAGE_LIST: /~jdoe/cv.html CV\n"
      "PAGE_TITLE: \"My page\"\nOPENING_FILE: top.html\nPRIOR_REPORTS: 3\n"
      "COUNTRY_NAMES: enabled\nCOUNTRY_ID: DE\nDAILY_LIST: enabled\nDAILY_SORT_KEY: date\n"
      "DAILY_SORT_ORDER: reverse\nFULL_LIST: enabled\nFULL_SORT_KEY: visits\n"
      "FULL_SORT_ORDER: reverse\nCLOSING_FILE: end.html\nOUTPUT_HTML: stats.html\n";
  initLogList();
  initPageList();
  ASSERT_EQ(load(twenty), 0);
  const std::string expected = snapshotOfTheTwenty();
  // The database path holds a blank inside quotes, so that a reader splitting it there would show
  // up as a shortened path.
  const std::string newer = "JSON_OUTPUT: stats.json\nCOUNTRY_DATABASE: \"geo/country db.mmdb\"\n";
  // The newer lines before the first keyword, before each later line, at the
  // end, and sharing a line with the keyword before them.
  std::vector<std::string> texts = {newer + twenty, twenty + newer};
  // Stops at the last newline, where at + 1 equals the size; that place is covered by twenty +
  // newer. The text has to end with a newline: otherwise find() gives npos, npos + 1 wraps to 0
  // and passes the test, and substr(at) throws. With 20 lines there are 19 places of two variants
  // each, plus the two above, 40 texts in all.
  for (std::size_t at = twenty.find('\n'); at + 1 < twenty.size(); at = twenty.find('\n', at + 1)) {
    texts.push_back(twenty.substr(0, at + 1) + newer + twenty.substr(at + 1));
    // The text is cut before the newline here, so the newer keywords land on the same line,
    // straight after the last value of the keyword already there.
    texts.push_back(twenty.substr(0, at) + " JSON_OUTPUT: stats.json COUNTRY_DATABASE: " +
                    "\"geo/country db.mmdb\"" + twenty.substr(at));
  }
  for (const std::string& text : texts) {
    // All three resets are needed before each text: a value or list entry left from the variant
    // before could hide one that this load failed to read.
    resetSettings();
    initLogList();
    initPageList();
    ASSERT_EQ(load(text), 0) << text;
    EXPECT_EQ(snapshotOfTheTwenty(), expected) << text;
    EXPECT_STREQ(json_output, "stats.json") << text;
    EXPECT_STREQ(country_database, "geo/country db.mmdb") << text;
  }
}

// A keyword followed by another keyword has no value: in "PAGE_TITLE: OPENING_FILE: x" the second
// name is not taken as the title. A value that is missing fails the load even for optional
// keywords, unlike a word that is merely unknown.
TEST_F(LoadParametersTest, FailuresGiveMinusOne) {
  const std::string cases[] = {
      "",                                         // every required keyword missing
      required("PAGE_TITLE: OPENING_FILE: x\n"),  // present without value
      required("PRIOR_REPORTS:\n"),
      required("JSON_OUTPUT:\n"),
      required("COUNTRY_DATABASE: FULL_LIST: enabled\n"),
  };
  for (const std::string& text : cases) EXPECT_EQ(load(text), -1) << text;
  EXPECT_EQ(loadParameters(dir.file("absent.cfg").c_str()), -1);
}

// Shared by the fixtures that install catchDiagnostic() as the sink. It is a global and keeps
// growing until something clears it, so a test that compares it after several loads clears it
// before each of them.
std::vector<std::string> diagnostics;
void catchDiagnostic(const std::string& line) { diagnostics.push_back(line); }

// Every setting and list entry the twenty keywords fill, as one text.
std::string loadedSettings() {
  // Lists the pages before the logs, the other way round from snapshotOfTheTwenty(), so compare
  // its result with another result of this function and not with one of that.
  std::string all;
  for (const char* s : {wwwlog_dir, work_dir, html_dir, user_name, page_title, opening_file,
                        closing_file, output_html, country_id}) {
    all += std::string(s) + "|";
  }
  for (Ulong n :
       {prior_report, country_names_flag, daily_list_flag, full_list_flag, Ulong{daily_sort_key},
        Ulong{daily_sort_order}, Ulong{full_sort_key}, Ulong{full_sort_order}}) {
    all += std::to_string(n) + "|";
  }
  for (const PageEntryBlock& page : page_list)
    all += std::string(page.page_id) + "=" + page.page_label + "|";
  for (const LogEntryBlock& log : log_list) all += std::string(log.logname) + "|";
  return all;
}

// Used for the keywords that choose between two words and for IGNORE_SITES, whose mistakes are
// reported as diagnostics while the load still succeeds.
class PageStyleTest : public LoadParametersTest {
 protected:
  // The base part has to run first, since it resets the globals and creates the logs the load
  // looks for. The vector is emptied before the sink is installed, so it begins with nothing from
  // an earlier test.
  void SetUp() override {
    LoadParametersTest::SetUp();
    diagnostics.clear();
    setDiagnosticSink(catchDiagnostic);
  }
  // The sink is global: left in place, it would go on collecting the lines of later tests in this
  // vector. GoogleTest calls TearDown() after a failed ASSERT too, so the sink is also put back
  // then.
  void TearDown() override { setDiagnosticSink(nullptr); }
  // Resets the settings and both lists but not the collected diagnostics, which lets a test gather
  // the lines of many loads; a test that wants those of one load clears them itself.
  Int loadFresh(const std::string& text) {
    resetSettings();
    initLogList();
    initPageList();
    return load(text);
  }
};

// A row gives the lines, the style they must produce and at most one expected report. With both
// diagnostic and other null, the load must report nothing.
struct StyleCase {
  const char* lines;  // added to the required keywords
  PageStyle style;
  const char* diagnostic;  // the reported value, or null for no report
  // What is reported instead of a value that is not taken, after "PAGE_STYLE: ".
  const char* other = nullptr;
};

// Words are compared exactly, so "Modern" is reported and taken as classic. A value may stand on
// the line after its keyword, while a second word on the same line is reported and the first still
// counts: the row with "modern" and classic gives modern and one diagnostic.
TEST_F(PageStyleTest, OnlyClassicAndModernAreTakenAsWritten) {
  const StyleCase cases[] = {
      {"", PAGESTYLE_CLASSIC, nullptr},
      {"PAGE_STYLE: modern\n", PAGESTYLE_MODERN, nullptr},
      {"PAGE_STYLE: classic\n", PAGESTYLE_CLASSIC, nullptr},
      {"PAGE_STYLE: \"modern\" classic\n", PAGESTYLE_MODERN, nullptr,
       "only the first word \"modern\" is taken, and \"classic\" after it is not read; the "
       "keyword takes one word"},
      {"PAGE_STYLE:\n  modern\n", PAGESTYLE_MODERN, nullptr},
      {"PAGE_STYLE: fancy\n", PAGESTYLE_CLASSIC, "fancy"},
      {"PAGE_STYLE: Modern\n", PAGESTYLE_CLASSIC, "Modern"},
      {"PAGE_STYLE: \"modern page\"\n", PAGESTYLE_CLASSIC, "modern page"},
  };
  for (const StyleCase& c : cases) {
    diagnostics.clear();
    // The setting starts at the opposite value, so a match must come from the reset or the load
    // and cannot be left over from the row before.
    page_style = c.style == PAGESTYLE_MODERN ? PAGESTYLE_CLASSIC : PAGESTYLE_MODERN;
    ASSERT_EQ(loadFresh(required(c.lines)), 0) << c.lines;
    EXPECT_EQ(page_style, c.style) << c.lines;
    if (c.other != nullptr) {
      // Rows with other set have a null diagnostic, so they must be settled here and leave the
      // loop body; further on they would be checked for reporting nothing.
      EXPECT_EQ(diagnostics, std::vector<std::string>{"hitcove: " + dir.file("hitcove.cfg") +
                                                      ":8: PAGE_STYLE: " + c.other + "\n"});
      continue;
    }
    if (c.diagnostic == nullptr) {
      EXPECT_TRUE(diagnostics.empty()) << c.lines;
      continue;
    }
    // ASSERT and not EXPECT, because the next check indexes element 0 and has to be skipped when
    // nothing was reported.
    ASSERT_EQ(diagnostics.size(), 1u) << c.lines;
    EXPECT_EQ(diagnostics[0], "hitcove: " + dir.file("hitcove.cfg") + ":8: PAGE_STYLE: \"" +
                                  c.diagnostic +
                                  "\" is neither classic nor modern; taken as classic\n");
  }
}

// Three ways of having no value: the end of the file, another keyword following, and an empty pair
// of quotes. All fail the load, where an unknown word would give classic and a report.
TEST_F(PageStyleTest, PresentWithoutAValueIsAFailure) {
  for (const char* lines : {"PAGE_STYLE:\n", "PAGE_STYLE: PAGE_TITLE: x\n", "PAGE_STYLE: \"\"\n"}) {
    EXPECT_EQ(loadFresh(required(lines)), -1) << lines;
  }
}

// Same pattern as the page style: the exact word is taken, another word is reported and read as
// the default, and a keyword with no value fails the load.
TEST_F(PageStyleTest, RobotsIsCountedOrSeparated) {
  const struct {
    const char* lines;
    RobotsRule rule;
    const char* diagnostic;  // the reported value, or null for no report
  } cases[] = {
      {"", ROBOTS_COUNTED, nullptr},
      {"ROBOTS: separated\n", ROBOTS_SEPARATED, nullptr},
      {"ROBOTS: counted\n", ROBOTS_COUNTED, nullptr},
      {"ROBOTS:\n  separated\n", ROBOTS_SEPARATED, nullptr},
      {"ROBOTS: Separated\n", ROBOTS_COUNTED, "Separated"},
      {"ROBOTS: apart\n", ROBOTS_COUNTED, "apart"},
  };
  for (const auto& c : cases) {
    diagnostics.clear();
    robots_rule = c.rule == ROBOTS_SEPARATED ? ROBOTS_COUNTED : ROBOTS_SEPARATED;
    ASSERT_EQ(loadFresh(required(c.lines)), 0) << c.lines;
    EXPECT_EQ(robots_rule, c.rule) << c.lines;
    if (c.diagnostic == nullptr) {
      EXPECT_TRUE(diagnostics.empty()) << c.lines;
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u) << c.lines;
    EXPECT_EQ(diagnostics[0], "hitcove: " + dir.file("hitcove.cfg") + ":8: ROBOTS: \"" +
                                  c.diagnostic +
                                  "\" is neither counted nor separated; taken as counted\n");
  }
  EXPECT_EQ(loadFresh(required("ROBOTS:\n")), -1);
}

TEST_F(PageStyleTest, RequestRuleIsLiteralOrPages) {
  const struct {
    const char* lines;
    RequestRule rule;
    const char* diagnostic;  // the reported value, or null for no report
  } cases[] = {
      {"", REQUESTRULE_LITERAL, nullptr},
      {"REQUEST_RULE: pages\n", REQUESTRULE_PAGES, nullptr},
      {"REQUEST_RULE: literal\n", REQUESTRULE_LITERAL, nullptr},
      {"REQUEST_RULE:\n  pages\n", REQUESTRULE_PAGES, nullptr},
      {"REQUEST_RULE: strict\n", REQUESTRULE_LITERAL, "strict"},
      {"REQUEST_RULE: Pages\n", REQUESTRULE_LITERAL, "Pages"},
  };
  for (const auto& c : cases) {
    diagnostics.clear();
    request_rule = c.rule == REQUESTRULE_PAGES ? REQUESTRULE_LITERAL : REQUESTRULE_PAGES;
    ASSERT_EQ(loadFresh(required(c.lines)), 0) << c.lines;
    EXPECT_EQ(request_rule, c.rule) << c.lines;
    if (c.diagnostic == nullptr) {
      EXPECT_TRUE(diagnostics.empty()) << c.lines;
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u) << c.lines;
    EXPECT_EQ(diagnostics[0], "hitcove: " + dir.file("hitcove.cfg") + ":8: REQUEST_RULE: \"" +
                                  c.diagnostic +
                                  "\" is neither literal nor pages; taken as literal\n");
  }
  EXPECT_EQ(loadFresh(required("REQUEST_RULE:\n")), -1);
}

// A word that is not known, "Masked" included, gives full, the default, and not the masked form;
// the diagnostic is then the sign that the wish was not followed.
TEST_F(PageStyleTest, PublishSitesIsFullOrMasked) {
  const struct {
    const char* lines;
    PublishSites form;
    const char* diagnostic;  // the reported value, or null for no report
  } cases[] = {
      {"", PUBLISHSITES_FULL, nullptr},
      {"PUBLISH_SITES: masked\n", PUBLISHSITES_MASKED, nullptr},
      {"PUBLISH_SITES: full\n", PUBLISHSITES_FULL, nullptr},
      {"PUBLISH_SITES:\n  masked\n", PUBLISHSITES_MASKED, nullptr},
      {"PUBLISH_SITES: Masked\n", PUBLISHSITES_FULL, "Masked"},
      {"PUBLISH_SITES: anonymized\n", PUBLISHSITES_FULL, "anonymized"},
  };
  for (const auto& c : cases) {
    diagnostics.clear();
    publish_sites = c.form == PUBLISHSITES_MASKED ? PUBLISHSITES_FULL : PUBLISHSITES_MASKED;
    ASSERT_EQ(loadFresh(required(c.lines)), 0) << c.lines;
    EXPECT_EQ(publish_sites, c.form) << c.lines;
    if (c.diagnostic == nullptr) {
      EXPECT_TRUE(diagnostics.empty()) << c.lines;
      continue;
    }
    ASSERT_EQ(diagnostics.size(), 1u) << c.lines;
    EXPECT_EQ(diagnostics[0], "hitcove: " + dir.file("hitcove.cfg") + ":8: PUBLISH_SITES: \"" +
                                  c.diagnostic + "\" is neither full nor masked; taken as full\n");
  }
  EXPECT_EQ(loadFresh(required("PUBLISH_SITES:\n")), -1);
}

// The reader finds a keyword by its text with the colon anywhere in a line:
// a name that, with its colon, held another one or stood inside it would be
// found in the other's place.
TEST(KeywordNamesTest, NoNameWithItsColonHoldsAnother) {
  // A new keyword has to be added to this list by hand, or the check below does not cover it. A
  // name such as LIST would fail at once, since "LIST:" stands inside "DAILY_LIST:".
  const std::vector<std::string> names = {
      "WWW_LOG_DIRECTORY", "WORK_DIRECTORY",  "HTML_DIRECTORY",   "WWW_LOG_LIST",
      "WWW_LOG_TYPE",      "USER_ID",         "WWW_PAGE_LIST",    "PAGE_TITLE",
      "OPENING_FILE",      "PRIOR_REPORTS",   "COUNTRY_NAMES",    "COUNTRY_ID",
      "DAILY_LIST",        "DAILY_SORT_KEY",  "DAILY_SORT_ORDER", "FULL_LIST",
      "FULL_SORT_KEY",     "FULL_SORT_ORDER", "CLOSING_FILE",     "OUTPUT_HTML",
      "PAGE_STYLE",        "JSON_OUTPUT",     "COUNTRY_DATABASE", "ROBOTS",
      "IGNORE_SITES",      "REQUEST_RULE",    "PUBLISH_SITES",
  };
  // Goes through ordered pairs, because holding is not symmetric: the shorter name can stand
  // inside the longer but not the reverse. The 27 names give 27 * 26 = 702 searches. The colon is
  // part of both texts, so a name that is just the beginning of another does no harm.
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (i == k) continue;
      EXPECT_EQ((names[i] + ":").find(names[k] + ":"), std::string::npos)
          << names[i] << " holds " << names[k];
    }
  }
}

// Copies the first ignored_site_count slots, in list order; what lies in the slots after them is
// not looked at.
std::vector<std::string> ignoredSites() {
  std::vector<std::string> sites;
  for (Ulong i = 0; i < ignored_site_count; ++i) sites.emplace_back(ignored_sites[i]);
  return sites;
}

// Each entry is judged by itself: a bad one is named and left out, and the good ones around it
// stay in their order. In the second filled row /33 is more than the 32 bits of an IPv4 address
// and 300 is more than an octet holds; neither is then accepted as a site name. A list that turns
// out empty because of an unquoted "*" is reported but does not fail the load, unlike PAGE_STYLE:
// without a value.
TEST_F(PageStyleTest, IgnoreSitesTakesNamesSuffixesAndNetworksAndNamesTheRest) {
  const std::string at = "hitcove: " + dir.file("hitcove.cfg") + ":8: IGNORE_SITES: ";
  const struct {
    const char* lines;
    std::vector<std::string> sites;
    std::vector<std::string> diagnostics;
  } cases[] = {
      {"", {}, {}},
      {"IGNORE_SITES: home.example.org \"*.owner.example\" 203.0.113.0/24\n"
       "  2001:db8::/32 ::ffff:198.51.100.7\n",
       {"home.example.org", "*.owner.example", "203.0.113.0/24", "2001:db8::/32",
        "::ffff:198.51.100.7"},
       {}},
      {"IGNORE_SITES: 203.0.113.0/33 a.example \"a b\" 300.1.2.3\n",
       {"a.example"},
       {at + "\"203.0.113.0/33\" is none of a site name, \"*.suffix\" or a network "
             "(203.0.113.0/24, 2001:db8::/32); it is left out\n",
        at + "\"a b\" is none of a site name, \"*.suffix\" or a network (203.0.113.0/24, "
             "2001:db8::/32); it is left out\n",
        at + "\"300.1.2.3\" is none of a site name, \"*.suffix\" or a network "
             "(203.0.113.0/24, 2001:db8::/32); it is left out\n"}},
      // An unquoted "*" begins a comment.
      {"IGNORE_SITES: *.example.org\n",
       {},
       {at + "names no site; write a suffix in double quotes (\"*.example.org\")\n"}},
  };
  for (const auto& c : cases) {
    diagnostics.clear();
    ASSERT_EQ(loadFresh(required(c.lines)), 0) << c.lines;
    EXPECT_EQ(ignoredSites(), c.sites) << c.lines;
    EXPECT_EQ(diagnostics, c.diagnostics) << c.lines;
  }
}

TEST_F(PageStyleTest, IgnoreSitesKeepsTheFirst64) {
  std::string lines = "IGNORE_SITES:";
  std::vector<std::string> want;
  for (int i = 0; i < 66; ++i) {
    std::string site = "s";
    site.append(std::to_string(i)).append(".example");
    // Lines are read up to 255 characters: the list goes on on the next.
    lines.append(i % 8 == 7 ? "\n  " : " ").append(site);
    // With 64 slots this expects s0 to s63. The slot count is taken from the constant, but the
    // message below spells out 64, s64 and s65, so changing the constant means changing that text
    // too.
    if (i < kIgnoredSiteSlots) want.push_back(site);
  }
  diagnostics.clear();
  ASSERT_EQ(loadFresh(required(lines + "\n")), 0);
  EXPECT_EQ(ignoredSites(), want);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"hitcove: " + dir.file("hitcove.cfg") +
                                                  ":8: IGNORE_SITES: more than 64 sites; left "
                                                  "out: s64.example s65.example\n"});
}

// The other keywords are found by their text from where the previous one was
// found; wherever a newer keyword stands, they must load exactly as without
// it, also when a keyword occurs twice and the search position decides which
// occurrence is taken.
TEST_F(PageStyleTest, TheTwentyKeywordsLoadTheSameWhereverANewerOneStands) {
  // taken tells whether the globals hold what line asks for. It is a std::function because each
  // lambda has a type of its own and the rows need one common type.
  const struct {
    std::string line;
    std::function<bool()> taken;
  } newer[] = {
      {"PAGE_STYLE: modern", [] { return page_style == PAGESTYLE_MODERN; }},
      {"ROBOTS: separated", [] { return robots_rule == ROBOTS_SEPARATED; }},
      {"REQUEST_RULE: pages", [] { return request_rule == REQUESTRULE_PAGES; }},
      {"PUBLISH_SITES: masked", [] { return publish_sites == PUBLISHSITES_MASKED; }},
      {"IGNORE_SITES: home.example 203.0.113.0/24",
       [] { return ignored_site_count == 2 && ignoredSites()[1] == "203.0.113.0/24"; }},
  };
  // PAGE_TITLE stands here three times and PRIOR_REPORTS twice, at places before and after other
  // keywords, so the occurrence taken depends on where the search has got to. Sorting the lines or
  // dropping the repeats would take away what the test checks.
  const std::vector<std::string> lines = {
      "PAGE_TITLE: First",
      "WWW_LOG_DIRECTORY: \"" + dir.path() + "\"",
      "WORK_DIRECTORY: work HTML_DIRECTORY: html",
      "WWW_LOG_LIST: a.log b.log",
      "PAGE_TITLE: Second",
      "WWW_LOG_TYPE: default USER_ID: jdoe",
      "WWW_PAGE_LIST: /~jdoe/cv.html CV /~jdoe/x.html X",
      "OPENING_FILE: top.html PRIOR_REPORTS: 5",
      "COUNTRY_NAMES: enabled COUNTRY_ID: DE",
      "DAILY_LIST: enabled DAILY_SORT_KEY: visits DAILY_SORT_ORDER: reverse",
      "FULL_LIST: enabled FULL_SORT_KEY: date FULL_SORT_ORDER: reverse",
      "PAGE_TITLE: Third",
      "CLOSING_FILE: end.html",
      "OUTPUT_HTML: stats.html",
      "PRIOR_REPORTS: 9",
  };
  auto join = [](const std::vector<std::string>& all) {
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    return text;
  };
  ASSERT_EQ(loadFresh(join(lines)), 0);
  // The first load decides what is expected, whichever title it took; what matters is that adding
  // a newer keyword does not change the choice.
  const std::string expected = loadedSettings();
  // Without its line a keyword must not look taken; otherwise the check after each load below
  // would prove nothing.
  for (const auto& keyword : newer) ASSERT_FALSE(keyword.taken()) << keyword.line;
  enum Form { kOwnLine, kBeforeTheLine, kAfterTheLine };
  for (const auto& keyword : newer) {
    // at runs one past the last line so that the keyword is also tried at the very end. With 15
    // lines there are 16 places, three forms and five keywords, 240 loads.
    for (std::size_t at = 0; at <= lines.size(); ++at) {
      for (Form form : {kOwnLine, kBeforeTheLine, kAfterTheLine}) {
        std::vector<std::string> with = lines;
        // At the end there is no line to share, and with[at] would be out of range, so all the
        // forms become a line of their own there.
        if (form == kOwnLine || at == lines.size()) {
          with.insert(with.begin() + static_cast<std::ptrdiff_t>(at), keyword.line);
        } else if (form == kBeforeTheLine) {
          // The keyword's values are now followed by another keyword on the same line.
          // IGNORE_SITES must stop there: its check asks for exactly two sites, so taking
          // "PAGE_TITLE:" as a third would fail it.
          with[at] = keyword.line + " " + with[at];
        } else {
          with[at] += " " + keyword.line;
        }
        ASSERT_EQ(loadFresh(join(with)), 0) << join(with);
        EXPECT_EQ(loadedSettings(), expected) << join(with);
        EXPECT_TRUE(keyword.taken()) << join(with);
      }
    }
  }
  // Known wherever they stand: never reported as keywords that do not exist.
  for (const std::string& line : diagnostics) {
    EXPECT_EQ(line.find("PAGE_STYLE"), std::string::npos) << line;
    EXPECT_EQ(line.find("ROBOTS"), std::string::npos) << line;
    EXPECT_EQ(line.find("REQUEST_RULE"), std::string::npos) << line;
    EXPECT_EQ(line.find("IGNORE_SITES"), std::string::npos) << line;
    EXPECT_EQ(line.find("PUBLISH_SITES"), std::string::npos) << line;
  }
}

// The cause names file and line where there is a line to point at. A required keyword that is
// missing has none, so its message carries the file alone. The first case lacks six of the seven
// keywords and reports WORK_DIRECTORY, the first of them.
TEST_F(LoadParametersTest, FailureCarriesTheFileTheLineAndTheReason) {
  struct Case {
    std::string text;
    std::string why;
  };
  const std::string cfg = dir.file("hitcove.cfg");
  const Case cases[] = {
      {"WWW_LOG_DIRECTORY: x\n", cfg + ": the required keyword WORK_DIRECTORY: is missing"},
      {required("PAGE_TITLE:\n"), cfg + ":8: PAGE_TITLE: has no value"},
      {required("PRIOR_REPORTS: DAILY_LIST: enabled\n"), cfg + ":8: PRIOR_REPORTS: has no value"},
      {"WWW_LOG_DIRECTORY: x\nWORK_DIRECTORY: w\nHTML_DIRECTORY: h\nWWW_LOG_LIST:\n",
       cfg + ":4: WWW_LOG_LIST: has no value"},
      {"WWW_LOG_DIRECTORY: x\nWORK_DIRECTORY: w\nHTML_DIRECTORY: h\nWWW_LOG_LIST: a\n"
       "WWW_LOG_TYPE: CLF\n",
       cfg + ":5: WWW_LOG_TYPE: \"CLF\" is none of the layouts default, GN, EMWAC, "
             "vhost_combined"},
  };
  // Diagnostics are dropped here, since this test looks at the Status alone. The sink is put back
  // at the end by hand: this fixture has no TearDown() for it, so a failing ASSERT inside the loop
  // would return past that line and leave it installed.
  setDiagnosticSink([](const std::string&) {});
  for (const Case& c : cases) {
    writeFile(cfg, c.text);
    Status why;
    EXPECT_EQ(loadParameters(cfg.c_str(), &why), -1) << c.text;
    EXPECT_EQ(why.message(), c.why) << c.text;
  }
  setDiagnosticSink(nullptr);
}

TEST_F(LoadParametersTest, UnreadableConfigurationGivesTheSystemsReason) {
  writeFile(dir.file("hitcove.cfg"), required());
  // The file is written before the fault is installed, so that the loader is the one to meet it.
  // Injecting EACCES gives the same result whoever runs the test, whereas taking away the file's
  // permissions would not stop root from opening it.
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  fault.failAlways(Op::kOpen, EACCES, "hitcove.cfg");
  Status why;
  EXPECT_EQ(loadParameters(dir.file("hitcove.cfg").c_str(), &why), -1);
  EXPECT_EQ(why.message(), dir.file("hitcove.cfg") + ": Permission denied");
  EXPECT_EQ(why.code(), StatusCode::kPermission);
}

// The cause is the failed read's, though the file is closed with another
// reason before the loader returns.
TEST_F(LoadParametersTest, ReadFailureIsToldByTheReadsReasonNotTheClosesAfterIt) {
  writeFile(dir.file("hitcove.cfg"), required());
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  // Both calls fail, each with its own error number. A loader that looked at errno only after
  // closing would report EBADF, so the expected "Input/output error" shows that the reason was
  // kept from the read.
  fault.failNth(Op::kRead, 1, EIO, "hitcove.cfg");
  fault.failNth(Op::kClose, 1, EBADF, "hitcove.cfg");
  Status why;
  EXPECT_EQ(loadParameters(dir.file("hitcove.cfg").c_str(), &why), -1);
  // Makes sure the close did take place; without it the second fault would not have been met and
  // the message would prove nothing about the order.
  EXPECT_GE(fault.calls(Op::kClose), 1);
  EXPECT_EQ(why.message(), dir.file("hitcove.cfg") + ": Input/output error");
  EXPECT_EQ(why.code(), StatusCode::kIoError);
}

// The outputs against the program's own files: a working directory and an
// HTML directory side by side, the configuration file above them, the
// database there already.
class OwnFilesTest : public LoadParametersTest {
 protected:
  // The base part comes first, as it makes the logs and resets the globals. The directory sub lets
  // a path go down and up again through a place that exists, and the text in the database is
  // compared later to see that checking the names left it alone.
  void SetUp() override {
    LoadParametersTest::SetUp();
    ::mkdir(work().c_str(), 0700);
    ::mkdir(html().c_str(), 0700);
    ::mkdir((work() + "/sub").c_str(), 0700);
    writeFile(work() + "/hitcove.db", "a database");
    // The link's target is relative and so resolves inside the working directory, next to the link
    // itself.
    ASSERT_EQ(::symlink("hitcove.db", (work() + "/link.html").c_str()), 0);
  }
  std::string work() const { return dir.file("work"); }
  std::string html() const { return dir.file("html"); }
  std::string cfg() const { return dir.file("hitcove.cfg"); }

  // The defaults name four different files, so a Config left as it is loads without a clash and a
  // test changes just the member it is about. Some rows below fill it by position: page, report,
  // opening, country, an order that must stay.
  struct Config {
    std::string page = "stats.html";
    std::string report = "stats.json";
    std::string opening = "top.html";
    std::string country = "geo.mmdb";
  };
  // OUTPUT_HTML on line 10, JSON_OUTPUT on line 11.
  Int loadConfig(const Config& c, Status* why) {
    writeFile(cfg(), "WWW_LOG_DIRECTORY: \"" + dir.path() + "\"\nWORK_DIRECTORY: \"" + work() +
                         "\"\nHTML_DIRECTORY: \"" + html() +
                         "\"\nWWW_LOG_LIST: a.log\nWWW_LOG_TYPE: default\nUSER_ID: jdoe\n"
                         "OPENING_FILE: \"" +
                         c.opening + "\"\nCLOSING_FILE: end.html\nCOUNTRY_DATABASE: \"" +
                         c.country + "\"\nOUTPUT_HTML: \"" + c.page + "\"\nJSON_OUTPUT: \"" +
                         c.report + "\"\n");
    resetSettings();
    initLogList();
    initPageList();
    return loadParameters(cfg().c_str(), why);
  }
};

// Each name is tried for both outputs. The message quotes the value as written but gives the path
// of the program's own file: "link.html" is reported with the path of hitcove.db, so a link is
// followed before the comparison, and "./" or "sub/.." does not hide a name.
TEST_F(OwnFilesTest, AnOutputNamingOneOfTheProgramsFilesFailsWithBothNamed) {
  struct OwnCase {
    std::string value;  // as OUTPUT_HTML or JSON_OUTPUT
    std::string what;
    std::string path;  // the file as the program opens it
  };
  const std::string w = work() + "/";
  const OwnCase own[] = {
      {"hitcove.db", "the site database", w + "hitcove.db"},
      {"_hitcove.db", "the site database's previous generation", w + "_hitcove.db"},
      {"hitcove.pos", "the log positions", w + "hitcove.pos"},
      {"hitcove.bots", "a name the program keeps for a file of its own", w + "hitcove.bots"},
      {"hitcove.pid", "the lock of a run", w + "hitcove.pid"},
      {"../hitcove.cfg", "the configuration file", cfg()},
      {"country.txt", "the country table", w + "country.txt"},
      {"top.html", "the fragment of OPENING_FILE", w + "top.html"},
      {"end.html", "the fragment of CLOSING_FILE", w + "end.html"},
      {"geo.mmdb", "the country database of COUNTRY_DATABASE", w + "geo.mmdb"},
      // The same files spelled otherwise, and a link to the database.
      {"./hitcove.db", "the site database", w + "hitcove.db"},
      {".//sub/../hitcove.pid", "the lock of a run", w + "hitcove.pid"},
      {"../work/_hitcove.db", "the site database's previous generation", w + "_hitcove.db"},
      {"link.html", "the site database", w + "hitcove.db"},
  };
  setDiagnosticSink([](const std::string&) {});
  for (const OwnCase& c : own) {
    for (const char* keyword : {"OUTPUT_HTML", "JSON_OUTPUT"}) {
      const bool page = std::string(keyword) == "OUTPUT_HTML";
      SCOPED_TRACE(std::string(keyword) + ": " + c.value);
      // Just one of the two outputs gets the value under test while the other keeps its harmless
      // default, so the failure and its line number belong to the keyword in the message.
      Config config;
      (page ? config.page : config.report) = c.value;
      Status why;
      EXPECT_EQ(loadConfig(config, &why), -1);
      EXPECT_EQ(why.message(), cfg() + (page ? ":10: " : ":11: ") + keyword + ": \"" + c.value +
                                   "\" names " + c.what + " (" + c.path + "); the " +
                                   (page ? "page" : "report") + " needs a name of its own");
    }
  }
  setDiagnosticSink(nullptr);
  // After 28 refused loads, 14 names for two outputs, the database still holds its text: a clash
  // is found without writing to the file.
  EXPECT_EQ(testing_support::readFile(work() + "/hitcove.db"), "a database");
}

TEST_F(OwnFilesTest, TheTwoOutputsNamingOneFileAndOtherPlacesFail) {
  struct PlaceCase {
    Config config;
    std::string why;  // after the file name
  };
  const std::string w = work() + "/";
  const std::string own = "; the report needs a name of its own";
  const PlaceCase cases[] = {
      {{"stats.html", "stats.html"},
       ":11: JSON_OUTPUT: \"stats.html\" names the page of OUTPUT_HTML (" + w + "stats.html)" +
           own},
      {{"stats.html", "./stats.html"},
       ":11: JSON_OUTPUT: \"./stats.html\" names the page of OUTPUT_HTML (" + w + "stats.html)" +
           own},
      // The report in the working directory is the page's copy.
      {{"stats.html", "../html/stats.html"},
       ":11: JSON_OUTPUT: \"../html/stats.html\" names the page of OUTPUT_HTML (" + html() +
           "/stats.html)" + own},
      // The page's copy in the HTML directory would replace a fragment.
      {{"stats.html", "stats.json", "../html/stats.html"},
       ":10: OUTPUT_HTML: \"stats.html\" in HTML_DIRECTORY names the fragment of OPENING_FILE (" +
           w + "../html/stats.html); the page needs a name of its own"},
      // In a directory that is not there the paths are compared as written.
      {{"frag//./top.html", "stats.json", "frag/top.html"},
       ":10: OUTPUT_HTML: \"frag//./top.html\" names the fragment of OPENING_FILE (" + w +
           "frag/top.html); the page needs a name of its own"},
      // A country database given by its absolute path.
      {{"stats.html", "geo.json", "top.html", w + "geo.json"},
       ":11: JSON_OUTPUT: \"geo.json\" names the country database of COUNTRY_DATABASE (" + w +
           "geo.json)" + own},
  };
  setDiagnosticSink([](const std::string&) {});
  // Each row sets page, report and, where it matters, the fragment or database, and leaves the
  // rest at the defaults. In the row with "frag//./top.html" the directory does not exist, yet the
  // doubled slash and the dot are dropped before comparing, so it equals "frag/top.html".
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.config.page + " " + c.config.report + " " + c.config.opening);
    Status why;
    EXPECT_EQ(loadConfig(c.config, &why), -1);
    EXPECT_EQ(why.message(), cfg() + c.why);
  }
  setDiagnosticSink(nullptr);
}

TEST_F(OwnFilesTest, OutputsThatNameOtherFilesAreTaken) {
  // Look-alikes, the same names in other directories, and a path through a
  // directory that is not there (it reaches no file at all).
  const char* const accepted[] = {"hitcove.db.html",    "_hitcove.db.json",   "Hitcove.db",
                                  "hitcove.dbx",        "hitcove.cfg",        "sub/hitcove.db",
                                  "../html/hitcove.db", "none/../hitcove.db", "stats.json.html"};
  setDiagnosticSink([](const std::string&) {});
  // "hitcove.cfg" is fine here because outputs are placed in the working directory and the
  // configuration file lies one level above. "Hitcove.db" differs by case alone.
  // "none/../hitcove.db" must not be shortened to "hitcove.db", since the system cannot pass
  // through a directory that is missing.
  for (const char* value : accepted) {
    for (bool page : {true, false}) {
      SCOPED_TRACE(std::string(page ? "OUTPUT_HTML: " : "JSON_OUTPUT: ") + value);
      Config config;
      (page ? config.page : config.report) = value;
      Status why;
      EXPECT_EQ(loadConfig(config, &why), 0) << why.message();
    }
  }
  Status why;
  EXPECT_EQ(loadConfig(Config{}, &why), 0) << why.message();
  // The settings keep the names as written in the file; the directory is not joined to them.
  EXPECT_STREQ(output_html, "stats.html");
  EXPECT_STREQ(json_output, "stats.json");
  setDiagnosticSink(nullptr);
}

// For mistakes in a line that the load reports and then lives with; the sink collects what it
// says.
class LineWarningTest : public LoadParametersTest {
 protected:
  void SetUp() override {
    LoadParametersTest::SetUp();
    diagnostics.clear();
    setDiagnosticSink(catchDiagnostic);
  }
  void TearDown() override { setDiagnosticSink(nullptr); }
  // The diagnostics of a fresh load of the required keywords with USER_ID's
  // line replaced and extra added; the load must succeed.
  std::vector<std::string> loadWith(const std::string& user_line, const std::string& extra) {
    // Everything is reset and the old diagnostics dropped, so the returned lines belong to this
    // load alone and the helper can be called row after row.
    resetSettings();
    initLogList();
    initPageList();
    diagnostics.clear();
    std::string text = required(extra);
    text.replace(text.find("USER_ID: jdoe\n"), 14, user_line);
    // EXPECT, because GoogleTest's ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(load(text), 0) << text;
    return diagnostics;
  }
  std::string cfg() const { return dir.file("hitcove.cfg"); }
};

// Every keyword of one value takes the first word of its line, as it always
// did; the words after it on that line are named, with the quotes that keep
// them for a text. Words on the lines after it, a comment and the next
// keyword are no words of its line.
TEST_F(LineWarningTest, WordsAfterAOneWordValueAreNamed) {
  struct Case {
    std::string extra;
    std::string warning;  // after "hitcove: CFG:8: ", or empty for none
  };
  // The advice depends on the keyword: for a title or a file name the line is repeated in quotes,
  // for DAILY_LIST or PRIOR_REPORTS quotes would not help and it just says that one word is taken.
  // The repeated text is made from the words as read, so the comma and inner quotes of the "best"
  // row are gone, and a backslash is doubled to survive inside quotes.
  const Case cases[] = {
      {"PAGE_TITLE: Jane Doe stats\n",
       "PAGE_TITLE: only the first word \"Jane\" is taken, and \"Doe stats\" after it is not "
       "read; double quotes keep every word: PAGE_TITLE: \"Jane Doe stats\""},
      {"JSON_OUTPUT: my stats.json\n",
       "JSON_OUTPUT: only the first word \"my\" is taken, and \"stats.json\" after it is not "
       "read; double quotes keep every word: JSON_OUTPUT: \"my stats.json\""},
      {"PAGE_TITLE: Jane's, \"best\" page\n",
       "PAGE_TITLE: only the first word \"Jane's\" is taken, and \"best page\" after it is not "
       "read; double quotes keep every word: PAGE_TITLE: \"Jane's best page\""},
      {"PAGE_TITLE: a\\b c\n",
       "PAGE_TITLE: only the first word \"a\\b\" is taken, and \"c\" after it is not read; "
       "double quotes keep every word: PAGE_TITLE: \"a\\\\b c\""},
      {"DAILY_LIST: enabled please\n",
       "DAILY_LIST: only the first word \"enabled\" is taken, and \"please\" after it is not "
       "read; the keyword takes one word"},
      {"PRIOR_REPORTS: 7 days\n",
       "PRIOR_REPORTS: only the first word \"7\" is taken, and \"days\" after it is not read; "
       "the keyword takes one word"},
      {"PAGE_TITLE: \"Jane Doe stats\"\n", ""},
      {"PAGE_TITLE: Jane # her stats\n", ""},
      {"PAGE_TITLE: Jane FULL_LIST: enabled\n", ""},
      {"PAGE_TITLE:\n  Jane\n", ""},
      {"WWW_PAGE_LIST: /~jdoe/cv.html CV /~jdoe/a.html A\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const std::vector<std::string> said = loadWith("USER_ID: jdoe\n", c.extra);
    if (c.warning.empty()) {
      // The text after << is evaluated only when the check fails, so front() is not called on an
      // empty vector. The same holds for the like check on user ids below.
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      EXPECT_EQ(said, std::vector<std::string>{"hitcove: " + cfg() + ":8: " + c.warning + "\n"});
    }
  }
  // The value stays the first word.
  loadWith("USER_ID: jdoe\n", "PAGE_TITLE: Jane Doe stats\n");
  EXPECT_STREQ(page_title, "Jane");
}

// A user id that holds "~", "/" or a blank makes a home page no request
// asks for: the warning shows it and the name to write instead. The value
// is taken as written.
TEST_F(LineWarningTest, UserIdWithPartsOfAnAddressIsNamed) {
  struct Case {
    const char* line;
    const char* id;
    std::string warning;  // after "hitcove: CFG:6: USER_ID: ", or empty for none
  };
  // The page searched for is "/~", the id and "/", so "~jdoe" gives "/~~jdoe/". A name to write is
  // offered when dropping "~" and "/" leaves a plain one, as "jdoe" does; with a blank in the id,
  // or nothing left as for "~", the advice names the form /~NAME/ instead.
  const Case cases[] = {
      {"USER_ID: jdoe\n", "jdoe", ""},
      {"USER_ID: j.doe-2\n", "j.doe-2", ""},
      {"USER_ID: ~jdoe\n", "~jdoe",
       "\"~jdoe\" holds \"~\": the home page searched for is \"/~~jdoe/\"; write the user name "
       "alone (USER_ID: jdoe)"},
      {"USER_ID: /~jdoe/\n", "/~jdoe/",
       "\"/~jdoe/\" holds \"~\" and \"/\": the home page searched for is \"/~/~jdoe//\"; write "
       "the user name alone (USER_ID: jdoe)"},
      {"USER_ID: jdoe/\n", "jdoe/",
       "\"jdoe/\" holds \"/\": the home page searched for is \"/~jdoe//\"; write the user name "
       "alone (USER_ID: jdoe)"},
      {"USER_ID: \"jane doe\"\n", "jane doe",
       "\"jane doe\" holds a blank: the home page searched for is \"/~jane doe/\"; write the "
       "user name alone, as your page's address /~NAME/ has it"},
      {"USER_ID: \"~ jdoe\"\n", "~ jdoe",
       "\"~ jdoe\" holds \"~\" and a blank: the home page searched for is \"/~~ jdoe/\"; write "
       "the user name alone, as your page's address /~NAME/ has it"},
      {"USER_ID: ~\n", "~",
       "\"~\" holds \"~\": the home page searched for is \"/~~/\"; write the user name alone, "
       "as your page's address /~NAME/ has it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::vector<std::string> said = loadWith(c.line, "");
    // The warning does not mend the value: the setting holds the id exactly as the file gave it.
    EXPECT_STREQ(user_name, c.id);
    if (c.warning.empty()) {
      EXPECT_TRUE(said.empty()) << said.front();
    } else {
      EXPECT_EQ(said,
                std::vector<std::string>{"hitcove: " + cfg() + ":6: USER_ID: " + c.warning + "\n"});
    }
  }
}

// The working directory must be a directory before a run reads a log; an
// HTML directory that is none is told and the load goes on.
TEST_F(LineWarningTest, DirectoriesThatAreNoDirectoriesAreNamed) {
  // A plain file serves for two cases: named itself it is no directory, and as a part of the path
  // "file/x" it makes the lookup fail with the system's "Not a directory", which differs from a
  // path that does not exist.
  writeFile(dir.file("file"), "");
  ASSERT_EQ(::mkdir(dir.file("w").c_str(), 0755), 0);
  struct Case {
    std::string work;
    std::string html;
    Int result;
    std::string cause;
    std::vector<std::string> said;
  };
  const std::string at = cfg() + ":2: WORK_DIRECTORY: the working directory ";
  const std::string html_at = "hitcove: " + cfg() + ":3: HTML_DIRECTORY: the HTML directory ";
  // A bad working directory gives -1 and a cause, a bad HTML directory a diagnostic and 0. In the
  // row where both are missing nothing is said about the HTML directory: the check ends at the
  // first failure.
  const Case cases[] = {
      {dir.file("w"), dir.file("w"), 0, "", {}},
      {dir.file("w"), dir.path(), 0, "", {}},
      {dir.file("none"),
       dir.file("none"),
       -1,
       at + dir.file("none") + " does not exist; create it (mkdir -p " + dir.file("none") +
           ") or correct the path",
       {}},
      {dir.file("file"),
       dir.file("w"),
       -1,
       at + dir.file("file") + " is a file, not a directory",
       {}},
      {dir.file("file/x"),
       dir.file("w"),
       -1,
       at + dir.file("file/x") + " cannot be looked up: Not a directory",
       {}},
      {dir.file("w"),
       dir.file("none"),
       0,
       "",
       {html_at + dir.file("none") +
        " does not exist, so the page cannot be copied there; create it (mkdir -p " +
        dir.file("none") + ") or correct the path\n"}},
      {dir.file("w"),
       dir.file("file"),
       0,
       "",
       {html_at + dir.file("file") +
        " is a file, not a directory, so the page cannot be copied there\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.work + " " + c.html);
    std::string text = required();
    text.replace(text.find("WORK_DIRECTORY: work"), 20, "WORK_DIRECTORY: \"" + c.work + "\"");
    text.replace(text.find("HTML_DIRECTORY: html"), 20, "HTML_DIRECTORY: \"" + c.html + "\"");
    text.erase(0, text.find('\n') + 1);
    text = "WWW_LOG_DIRECTORY: \"" + dir.path() + "\"\n" + text;
    resetSettings();
    initLogList();
    initPageList();
    // The load must succeed even with directories that do not exist, as looking them up is left to
    // checkRunDirectories().
    ASSERT_EQ(load(text), 0);
    // Cleared between the two calls, so that the lines compared below come from the check and not
    // from the load.
    diagnostics.clear();
    Status why;
    EXPECT_EQ(checkRunDirectories(&why), c.result);
    EXPECT_EQ(why.message(), c.cause);
    EXPECT_EQ(diagnostics, c.said);
  }
}

// A swapped pair of letters, a missing letter or underscore, and lower case still find the
// keyword. A word that is merely short, such as "C", or one unlike any name must give null and not
// the least distant name.
TEST(ClosestKeywordTest, TyposFindTheirKeywordAndOtherWordsNone) {
  const char* const names[] = {"FULL_LIST", "USER_ID", "DAILY_LIST", "PRIOR_REPORTS"};
  struct Case {
    const char* word;
    const char* closest;
  };
  const Case cases[] = {
      {"FULL_LSIT", "FULL_LIST"},
      {"USERID", "USER_ID"},
      {"user_id", "USER_ID"},
      {"DAILYLIST", "DAILY_LIST"},
      {"PRIOR_REPORT", "PRIOR_REPORTS"},
      {"C", nullptr},
      {"HOSTNAME", nullptr},
  };
  for (const Case& c : cases) {
    // The 4 is the number of entries in names and has to change with that array.
    const char* found = findClosestKeyword(c.word, names, 4);
    if (c.closest == nullptr) {
      EXPECT_EQ(found, nullptr) << c.word;
    } else {
      EXPECT_STREQ(found, c.closest) << c.word;
    }
  }
}

}  // namespace
