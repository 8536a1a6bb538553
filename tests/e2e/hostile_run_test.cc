// Log lines written by an attacker, through complete runs of the real binary:
// site names full of HTML, quotes and ampersands, very long names, NUL bytes
// and invalid UTF-8 inside lines, lines of 10,000 characters, user fields
// that forge a date or a home-page request, and dates in the future. The page
// must stay well-formed, show every such name as text and count only what
// the request field and the server's own date say. The browser test opens
// the page in headless chromium and checks that no name turned into markup
// or ran as a script.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/coding.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_check.h"

namespace {

using e2e::escapeHtml;
using e2e::findBrowser;
using e2e::hostileLog;
using e2e::HostileLogBlock;
using e2e::kAmpersands;
using e2e::kImage;
using e2e::kQuoted;
using e2e::kScript;
using e2e::kSvg;
using e2e::logLine;
using e2e::renderedDom;
using e2e::Site;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::writeFile;

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the tag at page[i] ("<", an optional "/", a name, attributes
// of the form name="value", ">"), with its upper-case name; 0 when there is
// no tag there.
std::size_t tagAt(const std::string& page, std::size_t i, std::string* name, bool* closing) {
  std::size_t p = i + 1;
  *closing = p < page.size() && page[p] == '/';
  if (*closing) ++p;
  name->clear();
  while (p < page.size() && isLetter(page[p])) {
    *name += static_cast<char>(std::toupper(static_cast<unsigned char>(page[p])));
    ++p;
  }
  if (name->empty()) return 0;
  for (;;) {
    while (p < page.size() && (page[p] == ' ' || page[p] == '\n')) ++p;
    if (p >= page.size()) return 0;
    if (page[p] == '>') return p + 1 - i;
    std::size_t attribute = p;
    while (p < page.size() && isLetter(page[p])) ++p;
    if (p == attribute || p + 1 >= page.size() || page[p] != '=' || page[p + 1] != '"') return 0;
    std::size_t end = page.find('"', p + 2);
    if (end == std::string::npos || page.find_first_of("<>", p + 2) < end) return 0;
    p = end + 1;
  }
}

bool entityAt(const std::string& page, std::size_t i) {
  for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;"}) {
    if (page.compare(i, std::strlen(entity), entity) == 0) return true;
  }
  return false;
}

// Checks that the page is well-formed: every "<" opens a tag, every "&" an
// entity, no ">" stands in text, and the elements that need an end tag are
// closed in order. Returns the first fault, or an empty string.
std::string pageFault(const std::string& page) {
  const std::vector<std::string> empty_elements = {"BR", "HR", "P", "LI"};
  std::vector<std::string> open;
  for (std::size_t i = 0; i < page.size(); ++i) {
    const char c = page[i];
    if (c == '<') {
      std::string name;
      bool closing = false;
      std::size_t length = tagAt(page, i, &name, &closing);
      if (length == 0) return "stray < at " + std::to_string(i) + ": " + page.substr(i, 60);
      bool empty =
          std::find(empty_elements.begin(), empty_elements.end(), name) != empty_elements.end();
      if (closing && !empty) {
        if (open.empty() || open.back() != name)
          return "unbalanced </" + name + "> at " + std::to_string(i);
        open.pop_back();
      } else if (!closing && !empty) {
        open.push_back(name);
      }
      i += length - 1;
    } else if (c == '&') {
      if (!entityAt(page, i)) return "stray & at " + std::to_string(i) + ": " + page.substr(i, 60);
    } else if (c == '>') {
      return "stray > at " + std::to_string(i);
    }
  }
  if (!open.empty()) return "unclosed <" + open.back() + ">";
  return "";
}

// The checker finds the faults it is meant to find.
TEST(PageFaultTest, FindsStrayMarkupAndUnbalancedElements) {
  EXPECT_EQ(pageFault("<HTML><B>a &amp; b</B><BR></HTML>\n"), "");
  for (const char* bad : {"<B>a < b</B>", "<B>a & b</B>", "<B>a > b</B>", "<B><UL></B></UL>",
                          "<B>open", "<A HREF=x>y</A>", "<B>\"</B><script>x</script><B>"}) {
    EXPECT_NE(pageFault(bad), "") << bad;
  }
}

class HostileRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.configure({"access.log"},
                    "DAILY_LIST: enabled\nFULL_LIST: enabled\nCOUNTRY_NAMES: enabled\n");
    writeFile(site_.work() + "/country.txt", "DE Germany\n\n");
    log_ = hostileLog();
    writeFile(site_.log("access.log"), log_.text);
    result_ = site_.run();
    page_ = site_.page();
  }

  Site site_;
  HostileLogBlock log_;
  RunResult result_;
  std::string page_;
};

TEST_F(HostileRunTest, PageIsWellFormedAndShowsEveryNameEscaped) {
  ASSERT_EQ(result_.status, 0) << result_.output;
  EXPECT_EQ(pageFault(page_), "");
  for (const std::string& name : log_.counted) {
    // Once in today's list and once in the comprehensive list.
    const std::string shown = "<LI><B>" + escapeHtml(name);
    std::size_t first = page_.find(shown);
    ASSERT_NE(first, std::string::npos) << name;
    EXPECT_NE(page_.find(shown, first + 1), std::string::npos) << name;
  }
  for (const std::string& raw : {kScript, kSvg, kImage, std::string("\"quote")}) {
    EXPECT_EQ(page_.find(raw), std::string::npos) << raw;
  }
  for (const std::string& name : log_.not_counted)
    EXPECT_EQ(page_.find(name), std::string::npos) << name;
}

TEST_F(HostileRunTest, OnlyRequestFieldsAndServerDatesCount) {
  ASSERT_EQ(result_.status, 0) << result_.output;
  const unsigned long unique = log_.counted.size();
  EXPECT_NE(result_.output.find("   Unique visits: " + std::to_string(unique) + " (" +
                                std::to_string(log_.visits) + " total)\n"),
            std::string::npos)
      << result_.output;
  // The latest request recorded is the last real one, not a forged date.
  std::string db = site_.database();
  ASSERT_GE(db.size(), 56u);
  const auto* header = reinterpret_cast<const unsigned char*>(db.data());
  EXPECT_EQ(decodeFixed16(header + 32), 2026);
  EXPECT_EQ(decodeFixed16(header + 34), 12);
  EXPECT_EQ(decodeFixed16(header + 36), 22);
  EXPECT_EQ(decodeFixed16(header + 38), 10);
  EXPECT_EQ(decodeFixed16(header + 40), 30);
  // So a later request is still counted.
  testing_support::appendFile(site_.log("access.log"),
                              logLine("late.example.de", "22/Dec/2026:11:00:00", "/~jdoe/"));
  RunResult next = site_.run();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_NE(next.output.find("1 found - Done!\n"), std::string::npos) << next.output;
  EXPECT_NE(next.output.find("   Unique visits: " + std::to_string(unique + 1) + " (" +
                             std::to_string(log_.visits + 1) + " total)\n"),
            std::string::npos)
      << next.output;
}

// The same log with the JSON report: every name a log can hold survives a
// strict JSON parser, in the run's report and in the dump's, as the text its
// bytes read as (UTF-8, each other byte as the code point of its number).
class HostileJsonRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::jsonCheckPython().empty()) {
      if (e2e::jsonschemaRequired()) FAIL() << "python3 with jsonschema is not installed";
      GTEST_SKIP() << "python3 with jsonschema is not installed (python3-jsonschema)";
    }
    site_.configure({"access.log"},
                    "JSON_OUTPUT: stats.json\nFULL_LIST: enabled\n"
                    "COUNTRY_NAMES: enabled\n");
    writeFile(site_.work() + "/country.txt", "DE Germany\n\n");
    log_ = hostileLog();
    writeFile(site_.log("access.log"), log_.text);
    result_ = site_.run();
  }

  Site site_;
  HostileLogBlock log_;
  RunResult result_;
};

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (char c : bytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 0xf];
  }
  return hex;
}

TEST_F(HostileJsonRunTest, EveryNameSurvivesAStrictParserInTheReportAndTheDump) {
  ASSERT_EQ(result_.status, 0) << result_.output;
  const std::string report = site_.work() + "/stats.json";
  const std::string dumped = site_.root() + "/dump.json";
  ASSERT_EQ(e2e::dumpJson(site_.work() + "/hitcove.db", dumped), 0);
  std::string names;
  for (const std::string& name : log_.counted) names += hexOf(name) + "\n";
  const std::string names_file = site_.root() + "/names.hex";
  writeFile(names_file, names);
  for (const std::string& file : {report, dumped}) {
    e2e::CommandResult valid = e2e::runJsonCheck("validate " + e2e::shellQuoted(e2e::schemaPath()) +
                                                 " " + e2e::shellQuoted(file));
    EXPECT_EQ(valid.status, 0) << file;
    e2e::CommandResult sites =
        e2e::runJsonCheck("sites " + e2e::shellQuoted(file) + " " + e2e::shellQuoted(names_file));
    EXPECT_EQ(sites.status, 0) << file;
    const std::string text = testing_support::readFile(file);
    // Nothing raw that a page or a terminal would take for markup or control.
    for (char c : text) {
      ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << file;
    }
    for (const std::string& raw : {kScript, kSvg, kImage, std::string("\xff\xfe")}) {
      EXPECT_EQ(text.find(raw), std::string::npos) << raw << " in " << file;
    }
    for (const std::string& name : log_.not_counted) {
      EXPECT_EQ(text.find(name), std::string::npos) << name << " in " << file;
    }
  }
}

// How a text node holding text is serialized: & < > escaped, quotes not.
std::string asDomText(const std::string& text) { return escapeHtml(text, false); }

class BrowserRunTest : public HostileRunTest {
 protected:
  void SetUp() override {
    browser_ = findBrowser();
    if (browser_.empty()) {
      if (std::getenv("HITCOVE_REQUIRE_BROWSER") != nullptr) FAIL() << "chromium is not installed";
      GTEST_SKIP() << "chromium is not installed (.ci/browser installs it)";
    }
    HostileRunTest::SetUp();
  }
  std::string browser_;
};

TEST_F(BrowserRunTest, RenderedPageHoldsTheNamesAsTextAndRunsNoScript) {
  ASSERT_EQ(result_.status, 0) << result_.output;
  // The check can see a script run: a page with a real one changes its title.
  TempDir control;
  writeFile(control.file("control.html"),
            "<HTML><HEAD><TITLE>before</TITLE></HEAD><BODY><SCRIPT>document.title='RAN';"
            "document.body.appendChild(document.createElement('hacked'))</SCRIPT></BODY></HTML>\n");
  std::string control_dom = renderedDom(browser_, control.file("control.html"));
  ASSERT_NE(control_dom.find("<title>RAN</title>"), std::string::npos) << control_dom;
  ASSERT_NE(control_dom.find("<hacked>"), std::string::npos) << control_dom;

  std::string dom = renderedDom(browser_, site_.work() + "/stats.html");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("<title>Page Statistics</title>"), std::string::npos) << dom.substr(0, 400);
  EXPECT_EQ(dom.find("<hacked"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<svg"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  for (const std::string& name : {kScript, kSvg, kImage, kAmpersands, kQuoted}) {
    EXPECT_NE(dom.find("<li><b>" + asDomText(name)), std::string::npos) << name << "\n" << dom;
  }
}

// In the GN layout a site name runs up to the first colon, so it can hold
// blanks and double quotes: a whole tag with quoted attributes.
TEST(GnHostileRunTest, NamesWithBlanksAndQuotesStayText) {
  Site site;
  site.configure({"gn.log"}, "FULL_LIST: enabled\n");
  std::string config = testing_support::readFile(site.work() + "/hitcove.cfg");
  config.replace(config.find("WWW_LOG_TYPE: default"), 21, "WWW_LOG_TYPE: GN");
  writeFile(site.work() + "/hitcove.cfg", config);
  const std::vector<std::string> hosts = {"<img src=\"x\" onerror=\"document.title='IMG'\">",
                                          "\"><script>document.title='GN'</script>",
                                          "a & b \"c\" <d>"};
  std::string text;
  for (const std::string& host : hosts)
    text += host + ": Tue Dec 22 10:00:00 2026 GET /~jdoe/ HTTP/1.0\n";
  writeFile(site.log("gn.log"), text);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("   Unique visits: 3 (3 total)\n"), std::string::npos) << r.output;
  const std::string page = site.page();
  EXPECT_EQ(pageFault(page), "");
  for (const std::string& host : hosts) {
    EXPECT_NE(page.find("<LI><B>" + escapeHtml(host) + ":</B> First Visit Today"),
              std::string::npos)
        << host;
  }
  const std::string browser = findBrowser();
  if (browser.empty()) return;  // the browser test proper is BrowserRunTest
  std::string dom = renderedDom(browser, site.work() + "/stats.html");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom;
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_NE(dom.find("<title>Page Statistics</title>"), std::string::npos);
  for (const std::string& host : hosts) {
    EXPECT_NE(dom.find("<li><b>" + asDomText(host) + ":</b>"), std::string::npos) << host << "\n"
                                                                                  << dom;
  }
}

}  // namespace
