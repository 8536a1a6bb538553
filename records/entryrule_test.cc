/*
 * Tests the rule that turns a web log line into a verdict and the recording that follows from it.
 * A line goes through classifyEntry to a verdict, and recordEntry writes that verdict to the site
 * database, the watched pages' day records or the programs' tallies, with the times and counts
 * kept in an EntryTallyBlock; countEntry does both steps. Settings, database, page list and log
 * list are globals, so the fixture resets them around each test and the table loops reset what
 * their cases change. The last part runs generated logs twice, once line by line and once through
 * the sieve fed with listSieveTexts, and expects the same records, because a text missing from the
 * sieve would lose visits without any error.
 */
#include "records/entryrule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "loginput/logsieve.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "records/botfile.h"
#include "records/pagetool.h"
#include "records/recordmemory.h"
#include "records/sitetool.h"
#include "tests/support/loggen.h"
#include "tests/support/sievemodel.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::kGenUser;

// Gives each test fresh settings, an empty site database, page list and log list, and the user
// name the log generator writes. The literals in the tests take that user to be jdoe. A test that
// needs another rule, layout or user sets it itself and need not restore it.
class EntryRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    // Copied after resetSettings, so that the reset cannot overwrite it.
    copyText(user_name, kTextSize, kGenUser);
    initSiteDatabase();
    initPageList();
    initLogList();
  }
  void TearDown() override {
    // Disarms the allocation failure first, in case a test stopped between arming and disarming
    // it; the calls below and the next test then run with working allocation.
    failRecordAllocation(0);
    // The table tests leave the layout of their last case set, which is not always the default
    // one.
    parseSetLogType("default");
    initSiteDatabase();
    initPageList();
    initLogList();
    resetSettings();
  }
  static void watchPages(const std::vector<std::string>& ids) {
    // The ids take the slots in the order given, from 0 on an empty list. The tests rely on this:
    // with three ids watched, page(2) means the third.
    for (const std::string& id : ids) addPageToPageList(id.c_str(), "label");
  }
};

// The second member is the slot of the watched page; -1 stands for none, as for a home-page
// request.
constexpr EntryVerdictEntry kNothing{ENTRYCOUNT_NOTHING, -1};
constexpr EntryVerdictEntry kHome{ENTRYCOUNT_HOME_PAGE, -1};
constexpr EntryVerdictEntry page(Int slot) { return {ENTRYCOUNT_WATCHED_PAGE, slot}; }

// A line judged under a given log layout. The layout decides which part of the line is searched,
// so the same kind of text can count in one layout and not in another.
struct VerdictCase {
  const char* layout;
  const char* line;
  EntryVerdictEntry want;
};

// No request rule is set here, so the verdicts are those of the rule the reset settings hold, and
// they agree with the literal column of the request rule table further down. Matching is by plain
// text including the blank after the path: "/~jdoe/ " is not in "/~jdoe/index.html", and "%7e" is
// not "%7E".
TEST_F(EntryRuleTest, CountsTheHomePageFirstThenTheFirstWatchedPageInTheRequest) {
  watchPages({"/~jdoe/res", "/~jdoe/resume.html", "cv.html"});
  const VerdictCase cases[] = {
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5", kHome},
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /%7Ejdoe/ HTTP/1.1\" 200 5", kHome},
      // Near misses of the home page.
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /%7ejdoe/ HTTP/1.1\" 200 5", kNothing},
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe HTTP/1.1\" 200 5", kNothing},
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe2/ HTTP/1.1\" 200 5", kNothing},
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/index.html HTTP/1.1\" 200 5",
       kNothing},
      // The first slot whose id the request holds, "/~jdoe/res" before
      // "/~jdoe/resume.html".
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/resume.html HTTP/1.1\" 200 5",
       page(0)},
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /cv.html HTTP/1.1\" 200 5", page(2)},
      // The home page wins over a page the same request names.
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ /cv.html HTTP/1.1\" 200 5",
       kHome},
      // Only the request field counts in the default layout: not the
      // referrer, not the user name a client sent.
      {"default",
       "h - - [12/Dec/2026:10:00:00 +0000] \"GET /x HTTP/1.1\" 200 5 \"http://h/~jdoe/ \" \"A\"",
       kNothing},
      {"default",
       "h - - [12/Dec/2026:10:00:00 +0000] \"GET /x HTTP/1.1\" 200 5 \"http://h/cv.html\" \"A\"",
       kNothing},
      {"default", "h - \\\"/~jdoe/ \\\" [12/Dec/2026:10:00:00 +0000] \"GET /x HTTP/1.1\" 200 5",
       kNothing},
      // A line without a request field is searched whole.
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] GET /~jdoe/ HTTP/1.1 200 5", kHome},
      // GN and EMWAC lines are searched whole.
      {"GN", "h:12/Dec/2026:10:00:00 x GET /x \"http://h/~jdoe/ \"", kHome},
      {"EMWAC", "Sat Dec 12 10:00:00 2026 h x GET /cv.html 200", page(2)},
      {"default", "", kNothing},
  };
  for (const VerdictCase& c : cases) {
    // Must succeed before the line is judged. With a refused layout the case would be judged under
    // the layout of the case before it.
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    EXPECT_EQ(classifyEntry(c.line), c.want) << c.layout << ": " << c.line;
  }
}

TEST_F(EntryRuleTest, SieveTextsFollowTheUserAndTheWatchedPages) {
  // Taken before any page is watched, so only the two home-page texts come back. Each ends in a
  // blank, as the literal rule wants the path to end there.
  std::vector<std::string> home = listSieveTexts();
  EXPECT_EQ(home, (std::vector<std::string>{"/~jdoe/ ", "/%7Ejdoe/ "}));
  watchPages({"cv.html", "/~jdoe/res"});
  // The user changes after the first call, and the second call must show it: the texts are built
  // from the current globals. The watched id "/~jdoe/res" stays as it was given, as it does not
  // depend on the user.
  copyText(user_name, kTextSize, "anna");
  EXPECT_EQ(listSieveTexts(),
            (std::vector<std::string>{"/~anna/ ", "/%7Eanna/ ", "cv.html", "/~jdoe/res"}));
}

// A day record as text: "site date count".
std::vector<std::string> visitorDays() {
  // The site list and each site's list of times are walked in their own order, so the expectations
  // check the order of the records too. Numbers are not padded: 10:00:01 on December 12 reads
  // "2026-12-12 10:0:1".
  std::vector<std::string> days;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    for (const TimeStampBlock* d = v->time_list; d != nullptr; d = d->next) {
      const TimeStamp& t = d->access_time;
      days.push_back(std::string(v->site_id) + " " + std::to_string(t.year) + "-" +
                     std::to_string(t.month) + "-" + std::to_string(t.day) + " " +
                     std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
                     std::to_string(t.second) + " x" + std::to_string(d->access_count));
    }
  }
  return days;
}

// The watched pages' day records in slot order, as "id day count", for example "cv.html 13 x1". A
// slot without records adds nothing, so an empty result means that no page got a visit.
std::vector<std::string> pageDays() {
  std::vector<std::string> days;
  for (const PageEntryBlock& slot : page_list) {
    for (const TimeStampBlock* d = slot.time_list; d != nullptr; d = d->next) {
      days.push_back(std::string(slot.page_id) + " " + std::to_string(d->access_time.day) + " x" +
                     std::to_string(d->access_count));
    }
  }
  return days;
}

// A default-layout line of that request and status.
std::string requestLine(const std::string& request, const std::string& status,
                        const std::string& site = "h") {
  // The request goes inside the quotes and the status after them, so a case can break either one
  // alone. The time is fixed at December 12, 2026, 10:00:00.
  return site + " - - [12/Dec/2026:10:00:00 +0000] \"" + request + "\" " + status + " 5";
}

// One request with the verdict expected under each of the two request rules, so that the table
// shows side by side where they differ.
struct RequestRuleCase {
  const char* request;
  const char* status;
  EntryVerdictEntry literal;
  EntryVerdictEntry pages;
};

// The literal rule looks for the text anywhere in the request and ignores method and status, so it
// counts a HEAD, a 404 and "/~alice/?ref=/~jdoe/". The pages rule wants a GET, a status such as
// 200, 206 or 304, and a path that is the page itself. It is also wider in places: it takes "%7e",
// a query and index.html, which the literal rule misses.
TEST_F(EntryRuleTest, RequestRulesTellARequestForAPageFromOneThatNamesIt) {
  watchPages({"/~jdoe/resume.html", "cv.html"});
  const RequestRuleCase cases[] = {
      {"GET /~jdoe/ HTTP/1.1", "200", kHome, kHome},
      {"GET /%7Ejdoe/ HTTP/1.1", "200", kHome, kHome},
      {"GET /%7ejdoe/ HTTP/1.1", "200", kNothing, kHome},
      {"GET /~jdoe/?utm_source=x HTTP/1.1", "200", kNothing, kHome},
      // A fragment is never sent: a request that holds one is no view.
      {"GET /~jdoe/#top HTTP/1.1", "200", kNothing, kNothing},
      {"GET /~jdoe/index.html HTTP/1.1", "200", kNothing, kHome},
      {"GET /~jdoe/index.htm HTTP/1.1", "304", kNothing, kHome},
      {"GET /~jdoe/ HTTP/1.1", "206", kHome, kHome},
      // Near misses: method, status, path.
      {"HEAD /~jdoe/ HTTP/1.1", "200", kHome, kNothing},
      {"POST /~jdoe/ HTTP/1.1", "200", kHome, kNothing},
      {"get /~jdoe/ HTTP/1.1", "200", kHome, kNothing},
      {"GET /~jdoe/ HTTP/1.1", "404", kHome, kNothing},
      {"GET /~jdoe/ HTTP/1.1", "301", kHome, kNothing},
      {"GET /~jdoe/ HTTP/1.1", "500", kHome, kNothing},
      {"GET /~jdoe/ HTTP/1.1", "2000", kHome, kNothing},
      {"GET /~jdoe/ HTTP/1.1", "-", kHome, kNothing},
      {"GET /~alice/?ref=/~jdoe/ HTTP/1.1", "200", kHome, kNothing},
      {"GET /~jdoe/index.html5 HTTP/1.1", "200", kNothing, kNothing},
      {"GET /~jdoe/other.html HTTP/1.1", "200", kNothing, kNothing},
      {"GET /~jdoe HTTP/1.1", "200", kNothing, kNothing},
      {"GET /x/~jdoe/ HTTP/1.1", "200", kHome, kNothing},
      {"GET /~jdoe/", "200", kNothing, kNothing},  // no protocol
      {"GET /~jdoe/?x", "200", kNothing, kNothing},
      // Watched pages: a text with "/" is the whole path, another the
      // path's end after a "/".
      {"GET /~jdoe/resume.html HTTP/1.1", "200", page(0), page(0)},
      {"GET /%7Ejdoe/resume.html?x=1 HTTP/1.1", "200", kNothing, page(0)},
      {"GET /a/~jdoe/resume.html HTTP/1.1", "200", page(0), kNothing},
      {"GET /cv.html HTTP/1.1", "200", page(1), page(1)},
      {"GET /~jdoe/cv.html HTTP/1.1", "304", page(1), page(1)},
      {"GET /cv.htmlx HTTP/1.1", "200", page(1), kNothing},
      {"GET /mycv.html HTTP/1.1", "200", page(1), kNothing},
      {"GET /cv.html HTTP/1.1", "404", page(1), kNothing},
      {"GET /?to=/cv.html HTTP/1.1", "200", page(1), kNothing},
  };
  for (RequestRule rule : {REQUESTRULE_LITERAL, REQUESTRULE_PAGES}) {
    // Changes only the rule; user, watched pages and layout stay the same for both passes, so a
    // differing verdict comes from the rule alone.
    request_rule = rule;
    for (const RequestRuleCase& c : cases) {
      const std::string line = requestLine(c.request, c.status);
      EXPECT_EQ(classifyEntry(line.c_str()), rule == REQUESTRULE_PAGES ? c.pages : c.literal)
          << (rule == REQUESTRULE_PAGES ? "pages: " : "literal: ") << line;
    }
  }
}

// The pages rule applies the checks the layout has fields for. In GN a HEAD counts and in EMWAC a
// 404 counts, while vhost_combined has both method and status and refuses its 404. The path rule
// holds in all of them, so "/cv.htmlx" and a home page in the referrer count for nothing, although
// a GN line is searched whole under the literal rule.
TEST_F(EntryRuleTest, PagesRuleKeepsThePathRuleInLayoutsWithoutMethodOrStatus) {
  request_rule = REQUESTRULE_PAGES;
  watchPages({"cv.html"});
  const VerdictCase cases[] = {
      {"GN", "h:12/Dec/2026:10:00:00 x GET /~jdoe/?a=b HTTP/1.0", kHome},
      {"GN", "h:12/Dec/2026:10:00:00 x HEAD /%7ejdoe/index.html", kHome},
      {"GN", "h:12/Dec/2026:10:00:00 x GET /x \"http://h/~jdoe/\"", kNothing},
      {"EMWAC", "Sat Dec 12 10:00:00 2026 h x GET /cv.html 404", page(0)},
      {"EMWAC", "Sat Dec 12 10:00:00 2026 h x GET /cv.htmlx 200", kNothing},
      {"vhost_combined", "v:80 h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5",
       kHome},
      {"vhost_combined", "v:80 h - - [12/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 404 5",
       kNothing},
      // A default line without a request field has no method to tell.
      {"default", "h - - [12/Dec/2026:10:00:00 +0000] GET /~jdoe/ HTTP/1.1 200 5", kNothing},
  };
  for (const VerdictCase& c : cases) {
    // Stops the test if the layout is refused, since the verdict below means something only under
    // the layout named.
    ASSERT_EQ(parseSetLogType(c.layout), 0);
    EXPECT_EQ(classifyEntry(c.line), c.want) << c.layout << ": " << c.line;
  }
}

// The sieve passes on lines that hold one of these texts, so each raw spelling the pages rule
// accepts must contain at least one of them. A text too many costs time; a text too few loses
// visits.
TEST_F(EntryRuleTest, PagesSieveTextsHoldEveryRawFormOfThePages) {
  request_rule = REQUESTRULE_PAGES;
  watchPages({"cv.html", "/~jdoe/projects/index.html", "/~a/~b"});
  std::vector<std::string> want;
  // Three spellings of the tilde times three ends of the path make nine texts. The order of the
  // loops matters, because the whole vector is compared.
  for (const char* lead : {"/~", "/%7E", "/%7e"}) {
    // A blank ends a bare path and "?" starts a query; "index.htm" is also the start of
    // "index.html", so one text serves both names.
    for (const char* end : {" ", "?", "index.htm"}) {
      want.push_back(std::string(lead) + "jdoe/" + end);
    }
  }
  // A tilde may arrive in the log as "%7E" or "%7e", so a text must not contain one.
  // "/~jdoe/projects/index.html" keeps what follows its tilde, and "/~a/~b" keeps only "a/", the
  // part between its two.
  for (const char* id : {"cv.html", "jdoe/projects/index.html", "a/"}) want.emplace_back(id);
  EXPECT_EQ(listSieveTexts(), want);
  EXPECT_EQ(describeHomePage(), "/~jdoe/");
  // A line searched whole may end with the path.
  ASSERT_EQ(parseSetLogType("GN"), 0);
  // With no certain character after the path, the home-page texts lose their three ends, and nine
  // texts shrink to one for each spelling of the tilde. The texts thus depend on the layout as
  // well as on the rule, and must be listed again after either changes.
  EXPECT_EQ(listSieveTexts(),
            (std::vector<std::string>{"/~jdoe/", "/%7Ejdoe/", "/%7ejdoe/", "cv.html",
                                      "jdoe/projects/index.html", "a/"}));
}

// Every raw form of the home page and the watched pages without their "~"
// share their pairs, so that the pages rule's texts keep the scan on as few
// pairs as the literal rule's, whatever the user and the pages.
TEST_F(EntryRuleTest, PagesSieveTextsNeedNoMorePairsThanTheLiteralOnes) {
  // A user and the pages watched for that user. The one-letter user gives the shortest texts, and
  // "/~a/~b" the watched id with two tildes.
  struct PairsCase {
    const char* user;
    std::vector<std::string> pages;
  };
  const std::vector<PairsCase> cases = {
      {"jdoe", {}},
      {"jdoe", {"/~jdoe/resume.html", "/~jdoe/projects/index.html", "/~jdoe/papers/thesis.pdf"}},
      {"anna", {"/~anna/cv.html", "/~anna/notes/"}},
      {"a", {"/~a/x/index.html", "/~a/~b"}},
  };
  for (const PairsCase& c : cases) {
    // Watching adds to the list, so without this each case would also hold the pages of the cases
    // before it.
    initPageList();
    copyText(user_name, kTextSize, c.user);
    watchPages(c.pages);
    LogSieve literal;
    // Set before listSieveTexts, which reads the rule when it is called; the same holds for the
    // pages rule below.
    request_rule = REQUESTRULE_LITERAL;
    literal.setTexts(listSieveTexts());
    LogSieve pages;
    request_rule = REQUESTRULE_PAGES;
    pages.setTexts(listSieveTexts());
    // A sieve without pairs would meet the next check with 0, so that case is ruled out first.
    EXPECT_GT(pages.countPairs(), 0U) << c.user;
    EXPECT_LE(pages.countPairs(), literal.countPairs()) << c.user << " " << c.pages.size();
  }
}

// Replaces the whole list of ignored sites: the count goes back to 0 and the entries are copied in
// from the front. Called with no entries it clears the list, which the differential test uses
// between rounds.
void ignoreSites(const std::vector<std::string>& entries) {
  ignored_site_count = 0;
  for (const std::string& entry : entries) {
    copyText(ignored_sites[ignored_site_count++], kTextSize, entry.c_str());
  }
}

TEST_F(EntryRuleTest, OwnSitesAreHeldByNameSuffixAndNetwork) {
  watchPages({"cv.html"});
  ignoreSites({"Home.Example.org", "*.owner.example", "203.0.113.0/24", "198.51.100.7",
               "2001:db8:42::/48", "::1"});
  const EntryVerdictEntry kHeld{ENTRYCOUNT_OWN_SITE, -1};
  // The verdict for an own site keeps the slot of the page it would have counted for; for the home
  // page it is -1.
  const EntryVerdictEntry kPageHeld{ENTRYCOUNT_OWN_SITE, 0};
  struct SiteCase {
    const char* site;
    EntryVerdictEntry want;
  } cases[] = {
      {"home.example.org", kHeld},
      {"HOME.EXAMPLE.ORG", kHeld},
      {"xhome.example.org", kHome},
      {"home.example.org.evil", kHome},
      {"dsl-1.owner.example", kHeld},
      {"a.b.OWNER.example", kHeld},
      {"owner.example", kHome},
      {"notowner.example", kHome},
      {"203.0.113.9", kHeld},
      {"203.0.113.255", kHeld},
      {"203.0.114.1", kHome},
      {"198.51.100.7", kHeld},
      {"198.51.100.8", kHome},
      {"::ffff:203.0.113.9", kHeld},
      {"::FFFF:198.51.100.7", kHeld},
      {"::ffff:203.0.114.1", kHome},
      {"2001:db8:42::1", kHeld},
      {"2001:DB8:42:ffff:1:2:3:4", kHeld},
      {"2001:db8:43::1", kHome},
      {"::1", kHeld},
      {"::2", kHome},
      {"203.0.113", kHome},
  };
  for (const SiteCase& c : cases) {
    // The request is a good home-page request in each case, so only the site decides between held
    // and counted.
    std::string line = requestLine("GET /~jdoe/ HTTP/1.1", "200", c.site);
    EXPECT_EQ(classifyEntry(line.c_str()), c.want) << c.site;
  }
  std::string watched = requestLine("GET /cv.html HTTP/1.1", "200", "203.0.113.1");
  EXPECT_EQ(classifyEntry(watched.c_str()), kPageHeld);
  // A request that counts for nothing stays so even from an own site: the site matters only once
  // the request would count.
  std::string passed = requestLine("GET /x HTTP/1.1", "200", "203.0.113.1");
  EXPECT_EQ(classifyEntry(passed.c_str()), kNothing);
}

// The check for a configured entry. It accepts a host name, "*." followed by a name, or an address
// with an optional prefix length.
TEST_F(EntryRuleTest, OwnSiteEntriesAreNamesSuffixesOrNetworks) {
  // Covers the limits that are still allowed: the lengths /0 for both address families, eight full
  // groups, and an IPv4-mapped network, where /120 is 96 bits of lead plus the 24 of the IPv4
  // part.
  for (const char* good : {"home.example.org", "localhost", "*.example.org", "203.0.113.0/24",
                           "203.0.113.9", "0.0.0.0/0", "2001:db8::/32", "::1", "::/0",
                           "::ffff:203.0.113.0/120", "1:2:3:4:5:6:7:8", "fe80::1:2/64"}) {
    EXPECT_TRUE(isOwnSiteEntry(good)) << good;
  }
  // Just past each limit: /33 and /129, a part of 256, nine groups, a group of five digits, and
  // "::" used twice. "203.0.113" is refused though its characters could form a name, and "host/24"
  // because a length belongs to an address.
  for (const char* bad :
       {"", "*", "*.", "*example.org", "203.0.113.0/33", "203.0.113.256", "203.0.113", "10.0.0.0/",
        "10.0.0.0/x", "2001:db8::/129", "2001:db8:::1", "1:2:3:4:5:6:7:8:9", "12345::1", "a..b",
        "host/24", "a b", ".example.org", "2001:db8::1::2"}) {
    EXPECT_FALSE(isOwnSiteEntry(bad)) << bad;
  }
}

TEST_F(EntryRuleTest, AnOwnSitesRequestIsNotRecordedButIsAHomePageRequest) {
  ignoreSites({"203.0.113.0/24"});
  EntryTallyBlock tally;
  // Has to be set before the first entry is counted, since an entry later than it is held back
  // instead of recorded.
  tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  EXPECT_EQ(
      countEntry(requestLine("GET /~jdoe/ HTTP/1.1", "200", "203.0.113.5").c_str(), 0, &tally), 0);
  // The own site's request shows that the configured user name fits the log, so it is counted here
  // although the next check finds no visit.
  EXPECT_EQ(tally.home_page_requests, 1u);
  EXPECT_TRUE(visitorDays().empty());
  EXPECT_EQ(countEntry(requestLine("GET /~jdoe/ HTTP/1.1", "200", "a.example").c_str(), 0, &tally),
            0);
  EXPECT_EQ(visitorDays(), (std::vector<std::string>{"a.example 2026-12-12 10:0:0 x1"}));
}

// One entry with the records expected of it, in the texts that visitorDays and pageDays give.
struct RecordCase {
  const char* name;
  const char* time;  // of the entry, as the default layout writes it
  Int page;          // -1: a home-page request
  std::vector<std::string> visitors;
  std::vector<std::string> pages;
  // Entries refused as too late. Those dropped as too old are not counted here: both of their
  // cases expect 0.
  Ulong held_back;
};

// The lower limit is exclusive and the upper one inclusive. With a newest visit at 10:00:00 an
// entry of 10:00:00 is dropped and one of 10:00:01 recorded; at latest_allowed itself an entry is
// still recorded, and one second later it is held back.
TEST_F(EntryRuleTest, RecordsAVisitAfterTheNewestCountedAndNoLaterThanADayAhead) {
  // The newest visit counted: December 12, 10:00:00; the clock a day before
  // latest_allowed: December 20, 10:00:00.
  const RecordCase cases[] = {
      {"LaterThanTheNewest", "12/Dec/2026:10:00:01", -1, {"h 2026-12-12 10:0:1 x1"}, {}, 0},
      {"AWatchedPageForItsSiteToo",
       "13/Dec/2026:08:00:00",
       0,
       {"h 2026-12-13 8:0:0 x1"},
       {"cv.html 13 x1"},
       0},
      {"AsOldAsTheNewestIsDropped", "12/Dec/2026:10:00:00", -1, {}, {}, 0},
      {"OlderIsDropped", "01/Dec/2026:10:00:00", 0, {}, {}, 0},
      {"AtTheLatestAllowed", "21/Dec/2026:10:00:00", -1, {"h 2026-12-21 10:0:0 x1"}, {}, 0},
      {"LaterIsHeldBack", "21/Dec/2026:10:00:01", 0, {}, {}, 1},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before recorded, since each case expects only its own records. The
    // newest visit is set after this, as the database is set up anew here.
    initSiteDatabase();
    initPageList();
    watchPages({"cv.html"});
    site_db.last_access = makeTimeStamp(2026, 12, 12, 10, 0, 0);
    EntryTallyBlock tally;
    tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
    // The request "/x" would count for nothing by itself. The entry is recorded nonetheless,
    // because recordEntry goes by the verdict handed to it and takes site and time from the line.
    std::string line = std::string("h - - [") + c.time + " +0000] \"GET /x HTTP/1.1\" 200 5";
    EntryVerdictEntry verdict = c.page < 0 ? kHome : page(c.page);
    // Slot 3 is only a mark that can be told from the default: it must come back as
    // first_held_back_slot when the entry is held back, and -1 must stay there when it is not.
    EXPECT_EQ(recordEntry(line.c_str(), verdict, 3, &tally), 0);
    EXPECT_EQ(visitorDays(), c.visitors);
    EXPECT_EQ(pageDays(), c.pages);
    EXPECT_EQ(tally.held_back, c.held_back);
    EXPECT_EQ(tally.first_held_back_slot, c.held_back > 0 ? 3 : -1);
  }
}

TEST_F(EntryRuleTest, TalliesTheEntriesHeldBackAndRemembersTheFirst) {
  EntryTallyBlock tally;
  tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  const char* lines[] = {
      "h - - [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5",
      "h - - [20/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5",
      "h - - [23/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5",
      "h - - [23/Dec/2026:10:00:00 +0000] \"GET /x HTTP/1.1\" 200 5",  // counts for nothing
  };
  // Each line gets a slot of its own, so the slot remembered tells which line was the first held
  // back.
  Int slot = 0;
  for (const char* line : lines) EXPECT_EQ(countEntry(line, slot++, &tally), 0);
  // The lines of December 22 and 23 for the home page. The second line of December 23 is later
  // than the limit too, but its request counts for nothing, so its time does not matter.
  EXPECT_EQ(tally.held_back, 2u);
  TimeStamp first = makeTimeStamp(2026, 12, 22, 10, 0, 0);
  EXPECT_EQ(compareTimeStamps(&tally.first_held_back, &first), 0);
  EXPECT_EQ(tally.first_held_back_slot, 0);
  EXPECT_EQ(visitorDays(), (std::vector<std::string>{"h 2026-12-20 10:0:0 x1"}));
}

// Every tally as "date kind agent requests sites".
std::vector<std::string> botTallies() {
  // Takes the tallies in the order listBotTallies gives them, and only the day of the date, which
  // is enough as these tests stay within one month.
  std::vector<std::string> out;
  for (const BotTallyEntry& t : listBotTallies()) {
    out.push_back(std::to_string(t.date.day) + " " + agentKindName(t.kind) + " " + t.agent + " " +
                  std::to_string(t.requests) + " " + std::to_string(t.sites));
  }
  return out;
}

// The owner's site is left out before the programs' step: its program's
// request is neither a visit nor tallied.
TEST_F(EntryRuleTest, AnOwnSitesProgramIsNotTallied) {
  // The fixture has no call that clears the programs' tallies, so the tests that use them clear
  // them at the start or before each phase, and again at the end.
  clearBotTallies();
  // Set before startEntryTally, which gives the tally a classifier only under this setting.
  robots_rule = ROBOTS_SEPARATED;
  ignoreSites({"203.0.113.0/24"});
  site_db.last_access = makeTimeStamp(2026, 12, 12, 10, 0, 0);
  EntryTallyBlock tally;
  startEntryTally(&tally);
  // Without a classifier the curl request would be recorded as a visit and the checks below would
  // fail for a misleading reason.
  ASSERT_NE(tally.agents, nullptr);
  tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  for (const char* site : {"203.0.113.8", "198.51.100.8"}) {
    const std::string line = std::string(site) +
                             " - - [13/Dec/2026:08:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5 "
                             "\"-\" \"curl/8.5.0\"";
    // This form takes the entry and the whole line; here they are the same text, as the line is
    // short.
    EXPECT_EQ(countEntry(line.c_str(), line, 0, &tally), 0) << site;
  }
  EXPECT_EQ(tally.programs, 1u);
  EXPECT_EQ(tally.home_page_requests, 2u);
  const std::vector<BotTallyEntry> bots = listBotTallies();
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].sites, 1u);
  EXPECT_TRUE(visitorDays().empty());
  clearBotTallies();
}

// With ROBOTS separated a program's request that would count is tallied
// instead, by the visits' time rules, and is no visit of its site nor of a
// page; people, and lines without a user agent, count as before.
TEST_F(EntryRuleTest, ProgramsRequestsAreTalliedInsteadOfRecorded) {
  clearBotTallies();
  robots_rule = ROBOTS_SEPARATED;
  watchPages({"cv.html"});
  site_db.last_access = makeTimeStamp(2026, 12, 12, 10, 0, 0);
  EntryTallyBlock tally;
  // Compiled meanwhile on a thread of its own, taken by the log phase.
  prepareEntryTally();
  // Hands over the classifier prepared above; the tally must have it before the first entry is
  // counted.
  startEntryTally(&tally);
  ASSERT_NE(tally.agents, nullptr);
  EXPECT_TRUE(tally.agents_failure.isOk()) << tally.agents_failure.message();
  tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  const std::string google_agent =
      "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/131.0.6778.139 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html)";
  // Nine lines, each with its own outcome: recorded as a visit, tallied as a program, too old, too
  // late, or of no interest. Sites and times differ, so that each line can be traced in the
  // results.
  const std::string lines[] = {
      // Longer than a first piece: the agent stands past it.
      "2001:4860:4801:10::1 - - [13/Dec/2026:08:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512 "
      "\"-\" \"" +
          google_agent + "\"",
      "66.249.66.1 - - [13/Dec/2026:08:00:01 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512 \"-\" \"" +
          google_agent + "\"",
      "157.55.39.1 - - [13/Dec/2026:09:00:00 +0000] \"GET /~jdoe/cv.html HTTP/1.1\" 200 9 \"-\" "
      "\"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)\"",
      "p.example.org - - [13/Dec/2026:09:30:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512 "
      "\"https://example.org/\" \"Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 "
      "Firefox/133.0\"",
      // The common format has no user agent: a person's, as before.
      "q.example.org - - [13/Dec/2026:09:40:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512",
      // Older than the newest visit counted, from a log not confirmed.
      "198.51.100.4 - - [11/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5 \"-\" "
      "\"curl/8.5.0\"",
      // Later than a day ahead.
      "69.162.124.226 - - [22/Dec/2026:10:00:00 +0000] \"HEAD /~jdoe/ HTTP/1.1\" 200 0 \"-\" "
      "\"Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)\"",
      // Counts for nothing, so it is not even classified.
      "20.15.240.1 - - [13/Dec/2026:09:00:00 +0000] \"GET /robots.txt HTTP/1.1\" 200 9 \"-\" "
      "\"GPTBot/1.2\"",
      "198.51.100.4 - - [14/Dec/2026:10:00:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5 \"-\" \"-\"",
  };
  // Guards the case itself: if the first line fitted into 255 characters, its agent would stand in
  // the entry and the test would not show that the whole line is used.
  ASSERT_GT(lines[0].size(), 255u);
  for (const std::string& line : lines) {
    // The entry is the line's first piece, the whole line beside it.
    const std::string entry = line.substr(0, 255);
    EXPECT_EQ(countEntry(entry.c_str(), line, 0, &tally), 0) << line;
  }
  // Only the browser and the line without a user agent leave visits. The agent "-" is different
  // from none at all: it is tallied below as "other".
  EXPECT_EQ(visitorDays(), (std::vector<std::string>{"p.example.org 2026-12-13 9:30:0 x1",
                                                     "q.example.org 2026-12-13 9:40:0 x1"}));
  EXPECT_TRUE(pageDays().empty());
  // Googlebot came from two addresses, so it has 2 requests and 2 sites. The curl request of
  // December 11 is missing because it is older than the newest visit, and UptimeRobot because it
  // is later than the limit.
  EXPECT_EQ(botTallies(), (std::vector<std::string>{"13 search Googlebot 2 2",
                                                    "13 search bingbot 1 1", "14 other - 1 1"}));
  // The sum of the tallied requests, 2 + 1 + 1. The home-page count below is larger, 7 of the nine
  // lines: it leaves out only the requests for cv.html and robots.txt, and includes the one too
  // old and the one held back.
  EXPECT_EQ(tally.programs, 4u);
  EXPECT_EQ(tally.held_back, 1u);
  // The programs' home-page requests too show that USER_ID names the page.
  EXPECT_EQ(tally.home_page_requests, 7u);
  clearBotTallies();
}

// What a log phase recorded, as text, for comparing two phases.
struct RecordedPhase {
  std::vector<std::string> visitors, pages, tallies;
  Ulong programs = 0, held_back = 0, home_page_requests = 0;
  std::string first_held_back;  // "day hour"
  // Compares all members in turn, so a member added later takes part without a change here.
  bool operator==(const RecordedPhase&) const = default;
};

// Reads the global database and tallies as well as the tally passed in, so it has to be called
// before the next phase clears them.
RecordedPhase recordedPhase(const EntryTallyBlock& tally) {
  return {
      visitorDays(),
      pageDays(),
      botTallies(),
      tally.programs,
      tally.held_back,
      tally.home_page_requests,
      std::to_string(tally.first_held_back.day) + " " + std::to_string(tally.first_held_back.hour)};
}

// A log phase begun while the classifier is still being compiled records
// what one that had it from the start records, in the same order: the
// entries counted meanwhile wait for it.
TEST_F(EntryRuleTest, EntriesCountedBeforeTheClassifierIsReadyAreRecordedInTheirOrder) {
  robots_rule = ROBOTS_SEPARATED;
  const std::string google =
      "\"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/131.0.6778.139 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html)\"";
  const std::string firefox =
      "\"Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0\"";
  // The agent is passed with its quotes, so that the same helper can write "-" and a full agent
  // text.
  auto line = [](const std::string& site, const std::string& time, const std::string& path,
                 const std::string& agent) {
    return site + " - - [" + time + " +0000] \"GET " + path + " HTTP/1.1\" 200 5 \"-\" " + agent;
  };
  // Mixes people, programs, two entries past the limit, a page of no interest and a line without
  // an agent, in both halves where possible. If the waiting entries were recorded after later
  // ones, the lists would come out in another order.
  const std::vector<std::string> lines = {
      line("66.249.66.1", "13/Dec/2026:08:00:00", "/~jdoe/", google),
      line("p.example.org", "13/Dec/2026:08:30:00", "/~jdoe/", firefox),
      line("q.example.org", "13/Dec/2026:08:40:00", "/~jdoe/cv.html", firefox),
      line("198.51.100.4", "13/Dec/2026:08:50:00", "/~jdoe/", "\"curl/8.5.0\""),
      line("late.example.org", "23/Dec/2026:09:00:00", "/~jdoe/", firefox),
      line("r.example.org", "13/Dec/2026:09:10:00", "/~jdoe/other.html", firefox),
      "s.example.org - - [13/Dec/2026:09:20:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5",
      // The second half comes after the classifier may be ready.
      line("q.example.org", "13/Dec/2026:09:30:00", "/~jdoe/", firefox),
      line("66.249.66.2", "13/Dec/2026:09:40:00", "/~jdoe/cv.html", google),
      line("later.example.org", "24/Dec/2026:09:00:00", "/~jdoe/", firefox),
      line("p.example.org", "13/Dec/2026:09:50:00", "/~jdoe/", firefox),
      line("198.51.100.4", "13/Dec/2026:09:55:00", "/~jdoe/", "\"-\""),
  };
  // The first seven lines are counted while the classifier is held back, and the other five after
  // it is let go.
  const std::size_t half = 7;
  // Counts a part of the lines in order, so that the same lines can be given in one go or in two
  // halves.
  auto count = [&](EntryTallyBlock* tally, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const std::string entry = lines[i].substr(0, 255);
      EXPECT_EQ(countEntry(entry.c_str(), lines[i], 0, tally), 0) << lines[i];
    }
  };
  // Brings the globals to the same state for both phases; without it the second would start from
  // the records of the first. The newest visit is set after the database is initialised, so that
  // it stays.
  auto startPhase = [](EntryTallyBlock* tally) {
    initSiteDatabase();
    initPageList();
    watchPages({"cv.html"});
    clearBotTallies();
    site_db.last_access = makeTimeStamp(2026, 12, 12, 10, 0, 0);
    tally->latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  };

  // The reference: the classifier is there before the first entry, so no entry has to wait.
  EntryTallyBlock ready;
  prepareEntryTally();
  startEntryTally(&ready);
  startPhase(&ready);
  count(&ready, 0, lines.size());
  ASSERT_EQ(finishEntryTally(&ready), 0);
  const RecordedPhase want = recordedPhase(ready);
  // Googlebot, curl and the "-" agent make three tallies, and two entries lie past the limit.
  // These checks make sure that the comparison at the end is not one of two empty phases.
  ASSERT_EQ(want.tallies.size(), 3u);
  ASSERT_EQ(want.held_back, 2u);

  EntryTallyBlock waiting;
  // Held before the compiling is asked for, so it cannot finish before the first half is counted,
  // however fast the machine is.
  holdEntryTallyCompiling(true);
  prepareEntryTally();
  // Starts the phase without waiting for the classifier, unlike startEntryTally above, so the
  // tally is still marked as compiling.
  beginEntryTally(&waiting);
  ASSERT_TRUE(waiting.compiling);
  startPhase(&waiting);
  count(&waiting, 0, half);
  // Nothing may be written yet, not even the visits of people: recording them ahead of the waiting
  // entries would change the order.
  EXPECT_TRUE(visitorDays().empty());
  EXPECT_TRUE(listBotTallies().empty());
  EXPECT_EQ(waiting.waiting.size(), 6u);  // all but the page no row takes
  // From here the classifier can become ready at any moment of the second half. The result must be
  // the same whichever entry is the first to find it.
  holdEntryTallyCompiling(false);
  count(&waiting, half, lines.size());
  // After this call no entry waits and the classifier is in place, even if it was not ready when
  // the last line was counted. The records are complete only now.
  ASSERT_EQ(finishEntryTally(&waiting), 0);
  EXPECT_FALSE(waiting.compiling);
  EXPECT_TRUE(waiting.waiting.empty());
  EXPECT_NE(waiting.agents, nullptr);
  const RecordedPhase got = recordedPhase(waiting);
  // The lists are compared one by one first, so that a failure names the part that differs; the
  // whole comparison below adds the counts and the first entry held back.
  EXPECT_EQ(got.visitors, want.visitors);
  EXPECT_EQ(got.pages, want.pages);
  EXPECT_EQ(got.tallies, want.tallies);
  EXPECT_TRUE(got == want);
  clearBotTallies();
}

// A log read again (its position not confirmed) holds programs' requests
// tallied before: the tally file's newest request is their cut-off, so none
// is tallied twice, while a person's keeps the newest visit's. From a
// confirmed position every entry is new.
TEST_F(EntryRuleTest, AProgramsRequestReadAgainIsNotTalliedTwice) {
  testing_support::TempDir dir;
  // Logs and working files go to a temporary directory of this test.
  copyText(wwwlog_dir, kTextSize, dir.path().c_str());
  copyText(work_dir, kTextSize, dir.path().c_str());
  // Slot 0 read on from its mark, slot 1 from its start.
  testing_support::writeFile(dir.file("confirmed.log"), "a1\n");
  ASSERT_EQ(addLogToLogList("confirmed.log", LOGTYPE_WWW), LOGADD_ADDED);
  // Reads the log to its end, so that the mark taken next lies behind "a1".
  while (getLogEntry(LOGTYPE_WWW) != nullptr) {
  }
  const std::vector<LogMarkEntry> marks = getLogMarks();
  // Empties the list so that the logs can be added again as a new run would, with only the saved
  // marks to tell how far the first one was read.
  initLogList();
  // The log grows after its mark, so its beginning still agrees with the mark and reading can go
  // on from there.
  testing_support::appendFile(dir.file("confirmed.log"), "a2\n");
  testing_support::writeFile(dir.file("unconfirmed.log"), "b1\n");
  // The order fixes the slots that the cases name: 0 for the confirmed log and 1 for the other.
  ASSERT_EQ(addLogToLogList("confirmed.log", LOGTYPE_WWW), LOGADD_ADDED);
  ASSERT_EQ(addLogToLogList("unconfirmed.log", LOGTYPE_WWW), LOGADD_ADDED);
  placeLogsByMarks(marks);
  ASSERT_EQ(isLogSlotConfirmed(0), 1);
  ASSERT_EQ(isLogSlotConfirmed(1), 0);
  // The previous runs tallied curl up to 13 Dec 08:00.
  constexpr std::uint64_t kKey = 0x5eed;
  clearBotTallies();
  // The site is "h", the same as in the lines of the cases. A second request from it therefore
  // gives 2 requests but still 1 site, "13 tool curl 2 1".
  ASSERT_EQ(tallyBotRequest(makeTimeStamp(2026, 12, 13, 8, 0, 0), AGENT_TOOL, "curl", "h"), 0);
  ASSERT_TRUE(saveBotsFile(kKey).isOk());

  constexpr TimeStamp kBefore = makeTimeStamp(2026, 12, 12, 10, 0, 0);  // the newest visit
  // Later than the newest tallied request, so that a request between the two shows which of them
  // is the cut-off for programs.
  constexpr TimeStamp kAfter = makeTimeStamp(2026, 12, 14, 10, 0, 0);
  constexpr EntryVerdictEntry kCurl{ENTRYCOUNT_PROGRAM, -1, AGENT_TOOL, "curl"};
  constexpr const char* kAsLoaded = "13 tool curl 1 1";
  constexpr std::uint64_t kOther = kKey + 1;  // a database the file is not of
  // A request with the state it meets: the slot of its log, its verdict, the newest visit and the
  // key the tally file is loaded with. The expected texts hold the tallies and visits after it,
  // those loaded included.
  struct {
    const char* name;
    const char* time;
    Int slot;
    EntryVerdictEntry verdict;
    TimeStamp last_access;
    std::uint64_t key;
    const char* tallies;  // joined by "; "
    const char* visitors;
  } cases[] = {
      {"at the newest tallied", "13/Dec/2026:08:00:00", 1, kCurl, kBefore, kKey, kAsLoaded, ""},
      {"later than the newest visit only", "12/Dec/2026:11:00:00", 1, kCurl, kBefore, kKey,
       kAsLoaded, ""},
      {"later than the newest tallied", "13/Dec/2026:08:00:01", 1, kCurl, kBefore, kKey,
       "13 tool curl 2 1", ""},
      {"later than the newest tallied only", "13/Dec/2026:09:00:00", 1, kCurl, kAfter, kKey,
       "13 tool curl 2 1", ""},
      {"confirmed, before the newest tallied", "13/Dec/2026:07:00:00", 0, kCurl, kBefore, kKey,
       "13 tool curl 2 1", ""},
      {"confirmed, before the newest visit", "11/Dec/2026:07:00:00", 0, kCurl, kBefore, kKey,
       "11 tool curl 1 1; 13 tool curl 1 1", ""},
      {"no file of the database", "12/Dec/2026:11:00:00", 1, kCurl, kBefore, kOther,
       "12 tool curl 1 1", ""},
      {"no file of the database, at the newest visit", "12/Dec/2026:10:00:00", 1, kCurl, kBefore,
       kOther, "", ""},
      {"a person before the newest tallied", "12/Dec/2026:11:00:00", 1, kHome, kBefore, kKey,
       kAsLoaded, "h 2026-12-12 11:0:0 x1"},
      {"a person at the newest visit", "12/Dec/2026:10:00:00", 1, kHome, kBefore, kKey, kAsLoaded,
       ""},
  };
  // Puts a list into one text, so that the table can hold plain strings; an empty list gives an
  // empty text.
  auto joined = [](const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : "; ") + item;
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    initSiteDatabase();
    site_db.last_access = c.last_access;
    // Loading anew undoes what the case before tallied. With kOther it succeeds too but leaves no
    // tallies, and the cut-off falls back to the newest visit: curl at 11:00 on December 12 is
    // tallied, at 10:00 it is not.
    ASSERT_TRUE(loadBotsFile(c.key).isOk());
    EntryTallyBlock tally;
    tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
    // The line names no agent; the verdict passed in is what makes the request a program's.
    const std::string line =
        std::string("h - - [") + c.time + " +0000] \"GET /~jdoe/ HTTP/1.1\" 200 5";
    EXPECT_EQ(recordEntry(line.c_str(), c.verdict, c.slot, &tally), 0);
    EXPECT_EQ(joined(botTallies()), c.tallies);
    EXPECT_EQ(joined(visitorDays()), c.visitors);
  }
  clearBotTallies();
}

// Without ROBOTS separated there is no classifier, and a program's request
// is a visit as before.
TEST_F(EntryRuleTest, ProgramsRequestsAreVisitsWhenCounted) {
  clearBotTallies();
  EntryTallyBlock tally;
  prepareEntryTally();
  startEntryTally(&tally);
  EXPECT_EQ(tally.agents, nullptr);
  // Nor does a classifier prepared for another configuration stay.
  robots_rule = ROBOTS_SEPARATED;
  // Prepared while programs are separated and started after the setting has changed.
  // startEntryTally must go by the setting at its own time and leave the tally without a
  // classifier.
  prepareEntryTally();
  robots_rule = ROBOTS_COUNTED;
  startEntryTally(&tally);
  EXPECT_EQ(tally.agents, nullptr);
  const char* line =
      "66.249.66.1 - - [13/Dec/2026:08:00:01 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512 \"-\" "
      "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"";
  // The whole line names a well-known crawler, but with no classifier in the tally the verdict is
  // that of a plain home-page request.
  EXPECT_EQ(classifyEntry(line, line, &tally), kHome);
  EXPECT_EQ(countEntry(line, line, 0, &tally), 0);
  EXPECT_EQ(visitorDays(), (std::vector<std::string>{"66.249.66.1 2026-12-13 8:0:1 x1"}));
  EXPECT_TRUE(listBotTallies().empty());
}

// A watched page's visit needs a record for its site and one for the page. When memory for the
// page's record is lacking, neither may stay, or the two counts would disagree.
TEST_F(EntryRuleTest, NoMemoryForThePagesDayRecordRecordsNothing) {
  watchPages({"cv.html"});
  EntryTallyBlock tally;
  tally.latest_allowed = makeTimeStamp(2026, 12, 21, 10, 0, 0);
  failRecordAllocation(1, true);
  // A failure is reported as -1, where the entries in the other tests give 0 whether they are
  // recorded, dropped or held back.
  EXPECT_EQ(
      countEntry("h - - [12/Dec/2026:10:00:00 +0000] \"GET /cv.html HTTP/1.1\" 200 5", 0, &tally),
      -1);
  // Disarmed before the results are read, so that the checks run with working allocation.
  failRecordAllocation(0);
  EXPECT_TRUE(visitorDays().empty());
  EXPECT_TRUE(pageDays().empty());
}

// What a log phase recorded: every counted entry with its verdict, the
// database's day records and the tally.
struct RecordedBlock {
  // One text for each entry with a verdict other than nothing, in the order met. This includes own
  // sites and entries dropped for their time, which the day records do not show.
  std::vector<std::string> counted;
  // The number of log entries passed, whether or not the rule was asked about them, so a walk that
  // loses or repeats lines shows here.
  std::uint64_t entries = 0;
  std::vector<std::string> visitors;
  std::vector<std::string> pages;
  Ulong held_back = 0;
};

// Puts slot, kind and page before the entry, so that two ways that count the same line for
// different reasons still differ.
std::string describeCounted(const char* entry, const EntryVerdictEntry& verdict, Int slot) {
  return std::to_string(slot) + " " + std::to_string(verdict.count) + " " +
         std::to_string(verdict.page) + " " + entry;
}

// The entry rule on one entry as the log phase runs it, noting what it
// counted.
void handle(const char* entry, Int slot, EntryTallyBlock* tally, RecordedBlock* r) {
  // Both ways of the differential test go through this function, so they can differ only in which
  // entries reach it and in what order.
  EntryVerdictEntry verdict = classifyEntry(entry);
  if (verdict.count != ENTRYCOUNT_NOTHING)
    r->counted.push_back(describeCounted(entry, verdict, slot));
  // An ASSERT returns from this function only, which is why it is void and fills r; the failure is
  // still noted for the test.
  ASSERT_EQ(recordEntry(entry, verdict, slot, tally), 0);
}

// The real walk: the sieve with the rule's texts, every line of a log handed
// out as long as the first every_line of it have not been.
class RuleHandler : public LogEntryHandler {
 public:
  RuleHandler(EntryTallyBlock* tally, RecordedBlock* r, Ulong every_line)
      : tally_(tally), r_(r), every_line_(every_line) {}
  // The sieve skips entries without handing them out, so their number comes through here and not
  // through handleEntry.
  void countEntries(std::uint64_t n) override { r_->entries += n; }
  // Counts for each slot on its own: with every_line 64 the first 64 entries of each log come
  // unsieved, and with 0 the sieve works from the first line.
  bool wantsEveryLine(Int slot) override { return sampled_[slot] < every_line_; }
  Int handleEntry(const char* entry) override {
    // The entry comes without its slot, so the reader is asked for the one it was last read from.
    Int slot = getLogEntrySlot(LOGTYPE_WWW);
    ++sampled_[slot];
    handle(entry, slot, tally_, r_);
    return 0;
  }

 private:
  // The tally and the record belong to the caller and must outlive the handler.
  EntryTallyBlock* tally_;
  RecordedBlock* r_;
  Ulong every_line_;
  Ulong sampled_[kLogSlots] = {};
};

// One round of the differential test: the logs, the watched pages and the
// limits of the recording.
struct RoundBlock {
  std::vector<std::string> logs;  // contents, listed in this order
  std::vector<std::string> pages;
  TimeStamp last_access;
  TimeStamp latest_allowed;
  // How many entries of each log are handed out before the sieve decides; 0 for none.
  Ulong every_line;
};

// Runs one round's logs both ways. Each way starts from startRound and ends in finish, as both
// write to the same global database.
class EntryRuleDifferentialTest : public EntryRuleTest {
 protected:
  void startRound(const RoundBlock& round) {
    initSiteDatabase();
    initPageList();
    watchPages(round.pages);
    // Set after the database is initialised, so that both ways drop the same old entries.
    site_db.last_access = round.last_access;
  }
  // Copies the results out of the globals, so it has to run before the next startRound clears
  // them.
  RecordedBlock finish(const EntryTallyBlock& tally, RecordedBlock r) {
    r.visitors = visitorDays();
    r.pages = pageDays();
    r.held_back = tally.held_back;
    return r;
  }

  // The oracle: every whole line of every log, in list order, its first
  // piece judged by the rule.
  RecordedBlock recordLineByLine(const RoundBlock& round) {
    startRound(round);
    EntryTallyBlock tally;
    tally.latest_allowed = round.latest_allowed;
    RecordedBlock r;
    for (std::size_t slot = 0; slot < round.logs.size(); ++slot) {
      const std::string& log = round.logs[slot];
      std::uint64_t pieces = 0;
      for (const testing_support::ModelLineEntry& line :
           testing_support::modelLines(log, &pieces)) {
        // Kept in a variable, because handle gets a pointer into it.
        std::string entry = testing_support::modelEntry(log, line);
        handle(entry.c_str(), static_cast<Int>(slot), &tally, &r);
      }
      // Adds the model's count of pieces, not of lines, to compare with what the walk reports.
      r.entries += pieces;
    }
    return finish(tally, r);
  }

  // The log phase's way: the logs read from files, the sieve given the
  // rule's texts.
  RecordedBlock recordBySieve(const RoundBlock& round) {
    startRound(round);
    // Takes out the logs of the round before, so that the names added below get the slots from 0
    // on, the same numbers the oracle uses.
    initLogList();
    copyText(wwwlog_dir, kTextSize, dir_.path().c_str());
    for (std::size_t i = 0; i < round.logs.size(); ++i) {
      std::string name = testing_support::numbered("access", static_cast<long>(i));
      testing_support::writeFile(dir_.file(name), round.logs[i]);
      EXPECT_EQ(addLogToLogList(name.c_str(), LOGTYPE_WWW), LOGADD_ADDED);
    }
    EntryTallyBlock tally;
    tally.latest_allowed = round.latest_allowed;
    RecordedBlock r;
    LogSieve sieve;
    // Listed after startRound, since the texts follow the pages watched in this round.
    sieve.setTexts(listSieveTexts());
    RuleHandler handler(&tally, &r, round.every_line);
    EXPECT_EQ(walkLogEntries(LOGTYPE_WWW, &sieve, &handler), 0);
    // Leaves no log of this round in the list when the next one writes files with the same names.
    initLogList();
    return finish(tally, r);
  }

  testing_support::TempDir dir_;
};

// Lines of generateLog, and lines whose request ends around the first
// piece's end, mixed.
std::string generateRuleLog(std::mt19937* rng, int lines) {
  std::string log;
  // The last run may go past the number asked for, by up to 39 lines, and the lines at the piece's
  // end come on top of it, so the number is a minimum.
  while (lines > 0) {
    int run = std::uniform_int_distribution<int>(1, 40)(*rng);
    log += testing_support::generateLog(rng, run, false);
    for (int i = std::uniform_int_distribution<int>(0, 6)(*rng); i > 0; --i) {
      log += testing_support::generateLineAtPieceEnd(rng) + "\n";
    }
    lines -= run;
  }
  // One log in four ends in the middle of a line, without a newline, as a log does while it is
  // being written. Neither way may count that line.
  if (std::uniform_int_distribution<int>(0, 3)(*rng) == 0) log += "a.example.de - - [12/Dec/2026";
  return log;
}

// The first entry that one way counted and the other did not.
void expectSameCounted(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // Finds the first place where the two lists part and shows only that, as whole lists would be
  // unreadable. If one list is just the beginning of the other, the missing side reads "none".
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  EXPECT_TRUE(i == got.size() && i == want.size())
      << "counted entry " << i << " differs (slot, kind, page, entry)\n  by the sieve: "
      << (i < got.size() ? got[i] : "none")
      << "\n  line by line: " << (i < want.size() ? want[i] : "none");
}

// Each round draws new logs and changes layout, pages, time limits and sampling by its number, so
// that many combinations are met without listing them.
TEST_F(EntryRuleDifferentialTest, SieveAndRuleRecordWhatTheRuleRecordsOfEveryLine) {
  const char* layouts[] = {"default", "GN", "EMWAC"};
  const std::vector<std::string> ids = testing_support::generatedPageIds();
  std::size_t counted = 0;
  for (int round = 0; round < 36; ++round) {
    // Each round has a seed of its own, shown on failure, so a failing round's logs do not depend
    // on the rounds before it.
    const std::uint32_t seed = 20270104u + static_cast<std::uint32_t>(round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ASSERT_EQ(parseSetLogType(layouts[round % 3]), 0);
    RoundBlock r;
    for (int logs = 1 + round % 2; logs > 0; --logs) {
      // Long enough for many reads of the reader's buffer in some rounds.
      r.logs.push_back(generateRuleLog(&rng, round % 4 == 1 ? 3000 : 300));
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The bits of round / 3 choose the pages left out, and three rounds in a row, one for each
      // layout, share a choice. Rounds 0 to 2 watch all ids, 3 to 5 leave out the first, and 6 to
      // 8 the second.
      if ((static_cast<unsigned>(round / 3) >> i) % 2 == 0) r.pages.push_back(ids[i]);
    }
    // Even rounds accept entries of any age the generator writes after the earliest time; odd ones
    // drop those up to noon of December 14.
    r.last_access = round % 2 == 0 ? kEarliestAccess : makeTimeStamp(2026, 12, 14, 12, 0, 0);
    // The near limit in every fifth round lets entries be held back; the far one keeps the limit
    // out of the way.
    r.latest_allowed = round % 5 == 0 ? makeTimeStamp(2026, 12, 24, 0, 0, 0)
                                      : makeTimeStamp(2099, 12, 31, 0, 0, 0);
    // As the layout also goes by round % 3, the default layout is sieved from the first line,
    // while GN and EMWAC start with 64 unsieved entries.
    r.every_line = static_cast<Ulong>(round % 3 == 0 ? 0 : 64);

    // Either way could come first, as each sets up the database for itself.
    RecordedBlock want = recordLineByLine(r);
    RecordedBlock got = recordBySieve(r);
    EXPECT_EQ(got.entries, want.entries);
    expectSameCounted(got.counted, want.counted);
    EXPECT_EQ(got.visitors, want.visitors);
    EXPECT_EQ(got.pages, want.pages);
    EXPECT_EQ(got.held_back, want.held_back);
    counted += want.counted.size();
  }
  // The rounds count many entries of every kind.
  EXPECT_GT(counted, 2000u);
}

// generateRuleLog's lines, and lines of every method, status and raw form
// of a path that the "pages" rule tells apart.
std::string generatePagesLog(std::mt19937* rng, int lines) {
  // Picks evenly from the choices, so a choice listed twice comes twice as often: "GET " makes up
  // half of the methods.
  auto pick = [rng](std::initializer_list<const char*> choices) {
    std::size_t i = std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(*rng);
    return std::string(choices.begin()[i]);
  };
  // If this half ends in its unfinished line, the first line added below runs on from it, and the
  // two make one line for both ways alike.
  std::string log = generateRuleLog(rng, lines / 2);
  for (int i = lines / 2; i > 0; --i) {
    // The parts are picked independently, so most lines miss the rule in one point or another. The
    // minute runs from 00 to 09 with i.
    log += pick({"a.example.de", "203.0.113.9", "gw.example.us"}) + " - - [12/Dec/2026:10:0" +
           std::to_string(i % 10) + ":33 +0000] \"" + pick({"GET ", "GET ", "HEAD ", "POST "}) +
           pick({"/~jdoe/", "/%7ejdoe/", "/%7Ejdoe/", "/~jdoe", "/x/~jdoe/"}) +
           pick({"", "", "index.html", "index.htm", "?utm_source=x", "#top", "resume.html", "res?x",
                 "projects/index.html", "cv.html", "cv.htmlx"}) +
           pick({" HTTP/1.1\" ", "\" ", " HTTP/1.0\"  "}) +
           pick({"200", "304", "206", "404", "301", "-"}) + pick({" 5", "", " 5 \"-\" \"A\""}) +
           "\n";
  }
  return log;
}

TEST_F(EntryRuleDifferentialTest, SieveAndPagesRuleRecordWhatTheRuleRecordsOfEveryLine) {
  // Set before any text is listed, since the sieve's texts differ between the two rules.
  request_rule = REQUESTRULE_PAGES;
  const char* layouts[] = {"default", "GN", "EMWAC", "vhost_combined"};
  const std::vector<std::string> ids = testing_support::generatedPageIds();
  std::size_t counted = 0;
  for (int round = 0; round < 24; ++round) {
    const std::uint32_t seed = 20270105u + static_cast<std::uint32_t>(round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ASSERT_EQ(parseSetLogType(layouts[round % 4]), 0);
    RoundBlock r;
    r.logs.push_back(generatePagesLog(&rng, 600));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // As in the test above, with four rounds to a choice because there are four layouts; round 4
      // is the first to leave out a page.
      if ((static_cast<unsigned>(round / 4) >> i) % 2 == 0) r.pages.push_back(ids[i]);
    }
    // One of the three sites that generatePagesLog writes lies in this network. Its requests still
    // appear among the counted entries, as own-site verdicts, but leave no visit.
    if (round % 3 == 0) ignoreSites({"203.0.113.0/24"});
    r.last_access = kEarliestAccess;
    r.latest_allowed = makeTimeStamp(2099, 12, 31, 0, 0, 0);
    // Even rounds, which have the default and EMWAC layouts, sieve from the first line; odd ones,
    // with GN and vhost_combined, start with 64 unsieved entries.
    r.every_line = static_cast<Ulong>(round % 2 == 0 ? 0 : 64);

    RecordedBlock want = recordLineByLine(r);
    RecordedBlock got = recordBySieve(r);
    EXPECT_EQ(got.entries, want.entries);
    expectSameCounted(got.counted, want.counted);
    EXPECT_EQ(got.visitors, want.visitors);
    EXPECT_EQ(got.pages, want.pages);
    counted += want.counted.size();
    // The fixture resets only between tests, so without this the network would stay ignored in the
    // rounds that are meant to run without it.
    ignoreSites({});
  }
  EXPECT_GT(counted, 1000u);
}

}  // namespace
