// End-to-end runs with ROBOTS: separated on the traffic a small home page
// gets: search engines over IPv4 and IPv6, an AI crawler, an uptime monitor
// every five minutes, a curl monitor, a scanner, an empty agent, and a few
// people with real browsers. The people are the visits; the programs are
// tallied in hitcove.bots, once each however often the runs read the logs,
// and the modern page and the JSON report show them apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/page_check.h"

namespace {

using e2e::shellQuoted;
using e2e::Site;
using testing_support::listDir;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

using Names = std::vector<std::string>;

const char* const kGooglebot =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)";
const char* const kGooglebotMobile =
    "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
    "Gecko) Chrome/131.0.6778.139 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
    "+http://www.google.com/bot.html)";
const char* const kBingbot =
    "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)";
const char* const kGptbot =
    "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
    "+https://openai.com/gptbot)";
const char* const kUptimeRobot =
    "Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)";
const char* const kCurl = "curl/8.5.0";
const char* const kScanner =
    "Mozilla/5.0 (compatible; CensysInspect/1.1; +https://about.censys.io/)";
const char* const kChrome =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36";
const char* const kSafariPhone =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/18.1 Mobile/15E148 Safari/604.1";
const char* const kFirefoxAndroid =
    "Mozilla/5.0 (Android 14; Mobile; rv:133.0) Gecko/133.0 Firefox/133.0";
const char* const kFirefox =
    "Mozilla/5.0 (X11; Linux x86_64; rv:133.0) Gecko/20100101 Firefox/133.0";

// A combined line: host - - [day/Dec/2026:hh:mm:ss +0000] "method path HTTP/1.1" 200 512 "-"
// "agent"
std::string line(const std::string& host, int day, int hour, int minute, const char* agent,
                 const char* method = "GET", const char* path = "/~jdoe/") {
  char when[32];
  std::snprintf(when, sizeof when, "%02d/Dec/2026:%02d:%02d:00", day, hour, minute);
  return host + " - - [" + when + " +0000] \"" + method + " " + path +
         " HTTP/1.1\" 200 512 \"-\" \"" + agent + "\"\n";
}

// December 21 and the morning of December 22 up to noon, the runs' clock.
std::string traffic() {
  std::string log;
  log += line("66.249.66.1", 21, 3, 0, kGooglebot);
  log += line("c.example.fr", 21, 18, 0, kFirefoxAndroid);
  log += line("157.55.39.1", 21, 20, 0, kBingbot);
  for (int minute = 0; minute < 12 * 60; minute += 5) {
    log += line("69.162.124.226", 22, minute / 60, minute % 60, kUptimeRobot, "HEAD");
    if (minute % 60 == 0) log += line("198.51.100.4", 22, minute / 60, 1, kCurl);
  }
  log += line("66.249.66.1", 22, 1, 2, kGooglebot);
  log += line("2001:4860:4801:10::1", 22, 1, 3, kGooglebotMobile);
  log += line("66.249.66.1", 22, 6, 2, kGooglebot);
  log += line("157.55.39.1", 22, 2, 10, kBingbot);
  log += line("20.171.207.1", 22, 3, 20, kGptbot);
  log += line("20.171.207.2", 22, 3, 21, kGptbot, "GET", "/~jdoe/cv.html");
  log += line("162.142.125.1", 22, 4, 30, kScanner);
  log += line("45.148.10.1", 22, 4, 31, "-");
  log += line("192.0.2.10", 22, 8, 0, kFirefox);  // the owner
  log += line("192.0.2.10", 22, 8, 30, kFirefox);
  log += line("a.example.de", 22, 9, 0, kChrome);
  log += line("a.example.de", 22, 9, 5, kChrome, "GET", "/~jdoe/cv.html");
  log += line("2001:db8:7::5", 22, 10, 0, kSafariPhone);
  log += line("c.example.fr", 22, 10, 30, kFirefoxAndroid);
  log += line("a.example.de", 22, 11, 0, kChrome, "GET", "/~other/");  // another user's page
  return log;
}

// The entries of a log as the run counts them: a line of more than 255
// characters is two.
std::size_t entriesOf(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    n += (end - start + 254) / 255;
    start = end + 1;
  }
  return n;
}

const char* const kExtra =
    "ROBOTS: separated\nJSON_OUTPUT: stats.json\nFULL_LIST: enabled\nPRIOR_REPORTS: 3\n"
    "WWW_PAGE_LIST: /~jdoe/cv.html CV\n";

// The programs' figures of both days and every agent, as the report gives
// them after the traffic above.
const char* const kAutomated =
    "day 2026-12-21 2 2 search=2\n"
    "day 2026-12-22 164 9 search=4 ai-crawler=2 monitor=144 tool=13 other=1\n"
    "agent 'UptimeRobot' monitor 144 1\n"
    "agent 'curl' tool 12 1\n"
    "agent 'Googlebot' search 4 3\n"
    "agent 'bingbot' search 2 2\n"
    "agent 'GPTBot' ai-crawler 2 2\n"
    "agent 'CensysInspect' tool 1 1\n"
    "agent '-' other 1 1\n";

class RobotsRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (e2e::jsonCheckPython().empty()) {
      if (e2e::jsonschemaRequired()) FAIL() << "python3 with jsonschema is not installed";
      GTEST_SKIP() << "python3 with jsonschema is not installed (python3-jsonschema)";
    }
  }

  static std::string json(const Site& site) { return site.work() + "/stats.json"; }

  static std::string check(const std::string& what, const Site& site) {
    e2e::CommandResult r = e2e::runJsonCheck(what + " " + shellQuoted(json(site)));
    EXPECT_EQ(r.status, 0) << what << ": " << r.out;
    return r.out;
  }

  static void expectValid(const Site& site) {
    std::string args = "validate " + shellQuoted(e2e::schemaPath());
    args += ' ';
    args += shellQuoted(json(site));
    EXPECT_EQ(e2e::runJsonCheck(args).status, 0);
  }

  // The visitors of the report: the people alone.
  static std::string visitors(const Site& site) {
    std::string figures = check("figures", site);
    std::string names;
    for (std::size_t at = figures.find("\nvisitor '"); at != std::string::npos;
         at = figures.find("\nvisitor '", at + 1)) {
      std::size_t start = at + 10;
      names += figures.substr(start, figures.find('\'', start) - start) + " ";
    }
    return names;
  }

  Site site_;
};

TEST_F(RobotsRunTest, ThePeopleAreTheVisitsAndTheProgramsAreTalliedOnce) {
  site_.configure({"access.log"}, kExtra + std::string("PAGE_STYLE: modern\n"));
  const std::string log = traffic();
  writeFile(site_.log("access.log"), log);
  RunResult first = site_.run();
  ASSERT_EQ(first.status, 0) << first.output << first.errors;
  // Today: the owner (2), a.example.de (2, one of them the watched page),
  // the phone (1), c.example.fr (1); c.example.fr once more yesterday.
  EXPECT_EQ(first.output, e2e::fullTranscript(site_, entriesOf(log), 4, 6, 4, 7));
  EXPECT_EQ(first.errors, "");
  EXPECT_EQ(listDir(site_.work()), (Names{"hitcove.bots", "hitcove.cfg", "hitcove.db",
                                          "hitcove.pos", "stats.html", "stats.json"}));
  expectValid(site_);
  EXPECT_EQ(readFile(json(site_)).find("  \"schema_version\": 3,\n"), 2u);
  EXPECT_EQ(visitors(site_), "c.example.fr 192.0.2.10 a.example.de 2001:db8:7::5 ");
  EXPECT_EQ(check("automated", site_), kAutomated);
  const std::string page = site_.page();
  EXPECT_NE(page.find("<p class=\"counting\">A visit is a request whose line names the home "
                      "page, by one site on one day; 164 requests by programs today are counted "
                      "apart.</p>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr><th scope=\"row\">monitor</th><td>144</td><td>144</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("<tr><td>UptimeRobot</td><td>monitor</td><td>144</td><td>1</td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("Dec 22: 4 unique, 6 total, 164 by programs."), std::string::npos);
  // The programs' section and series are as well-formed as the rest.
  const std::string tidy = e2e::findTidy();
  if (!tidy.empty()) {
    e2e::TidyResult checked = e2e::runTidy(tidy, site_.work() + "/stats.html");
    EXPECT_EQ(checked.status, 0) << checked.messages;
    EXPECT_EQ(checked.messages, "");
  }

  // A run with no new lines changes no tally; one with new lines adds them.
  RunResult again = site_.run("2026-12-22 12:10:00");
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(again.errors, "");
  EXPECT_EQ(check("automated", site_), kAutomated);
  std::string more = line("69.162.124.226", 22, 12, 0, kUptimeRobot, "HEAD") +
                     line("69.162.124.226", 22, 12, 5, kUptimeRobot, "HEAD") +
                     line("d.example.nl", 22, 12, 6, kChrome);
  writeFile(site_.log("access.log"), log + more);
  RunResult third = site_.run("2026-12-22 12:15:00");
  ASSERT_EQ(third.status, 0) << third.errors;
  EXPECT_EQ(third.errors, "");
  std::string automated = kAutomated;
  automated.replace(automated.find("164 9"), 5, "166 9");
  automated.replace(automated.find("monitor=144"), 11, "monitor=146");
  automated.replace(automated.find("monitor 144"), 11, "monitor 146");
  EXPECT_EQ(check("automated", site_), automated);
  EXPECT_EQ(visitors(site_), "c.example.fr 192.0.2.10 a.example.de 2001:db8:7::5 d.example.nl ");
  expectValid(site_);
}

// Without hitcove.pos the log is placed by its size, and read from its start
// when it is cut back: the programs' requests already tallied, those later
// than the newest visit too, are not tallied again, and the visits are as
// they were.
TEST_F(RobotsRunTest, ALogReadAgainWithoutItsPositionsTalliesNothingTwice) {
  site_.configure({"access.log"}, kExtra);
  const std::string log = traffic();
  writeFile(site_.log("access.log"), log);
  RunResult first = site_.run();
  ASSERT_EQ(first.status, 0) << first.errors;
  const std::string tallies = readFile(site_.work() + "/hitcove.bots");
  const std::string people = visitors(site_);
  EXPECT_EQ(check("automated", site_), kAutomated);
  for (const char* clock : {"2026-12-22 12:10:00", "2026-12-22 12:20:00"}) {
    SCOPED_TRACE(clock);
    ASSERT_EQ(::unlink((site_.work() + "/hitcove.pos").c_str()), 0);
    RunResult again = site_.run(clock);
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_EQ(again.errors, "");
    EXPECT_EQ(check("automated", site_), kAutomated);
    EXPECT_EQ(readFile(site_.work() + "/hitcove.bots"), tallies);
    EXPECT_EQ(visitors(site_), people);
  }
  // A log cut back to its last hours, with a line after the runs: only that
  // one is tallied.
  ASSERT_EQ(::unlink((site_.work() + "/hitcove.pos").c_str()), 0);
  const std::string tail = log.substr(log.find("69.162.124.226 - - [22/Dec/2026:10:00"));
  const std::string more = line("69.162.124.226", 22, 12, 25, kUptimeRobot, "HEAD");
  writeFile(site_.log("access.log"), tail.substr(0, tail.find('\n', tail.size() / 2) + 1) + more);
  RunResult cut = site_.run("2026-12-22 12:30:00");
  ASSERT_EQ(cut.status, 0) << cut.errors;
  std::string automated = kAutomated;
  automated.replace(automated.find("164 9"), 5, "165 9");
  automated.replace(automated.find("monitor=144"), 11, "monitor=145");
  automated.replace(automated.find("monitor 144"), 11, "monitor 145");
  EXPECT_EQ(check("automated", site_), automated);
  EXPECT_EQ(visitors(site_), people);
}

// With the owner's address left out and only real page requests counted,
// the sentence names all three rules; the monitor's HEAD requests are no
// page requests, so neither visits nor tallied.
TEST_F(RobotsRunTest, AllThreeRulesLeaveThePeopleOtherThanTheOwner) {
  site_.configure({"access.log"}, kExtra + std::string("PAGE_STYLE: modern\n"
                                                       "IGNORE_SITES: 192.0.2.0/24\n"
                                                       "REQUEST_RULE: pages\n"));
  const std::string log = traffic();
  writeFile(site_.log("access.log"), log);
  RunResult r = site_.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(r.output, e2e::fullTranscript(site_, entriesOf(log), 3, 4, 3, 5));
  EXPECT_EQ(visitors(site_), "c.example.fr a.example.de 2001:db8:7::5 ");
  EXPECT_EQ(check("automated", site_),
            "day 2026-12-21 2 2 search=2\n"
            "day 2026-12-22 20 8 search=4 ai-crawler=2 tool=13 other=1\n"
            "agent 'curl' tool 12 1\n"
            "agent 'Googlebot' search 4 3\n"
            "agent 'bingbot' search 2 2\n"
            "agent 'GPTBot' ai-crawler 2 2\n"
            "agent 'CensysInspect' tool 1 1\n"
            "agent '-' other 1 1\n");
  EXPECT_NE(site_.page().find("<p class=\"counting\">A visit is a GET of the home page answered "
                              "2xx or 304, by one site on one day; 20 requests by programs today "
                              "are counted apart; your own addresses are left out.</p>"),
            std::string::npos)
      << site_.page();
  expectValid(site_);
}

// The classic page gets no new section: its figures are the people's.
TEST_F(RobotsRunTest, TheClassicPagesFiguresAreThePeoples) {
  site_.configure({"access.log"}, kExtra);
  writeFile(site_.log("access.log"), traffic());
  RunResult r = site_.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string page = site_.page();
  EXPECT_NE(page.find("Unique web site visits today: <B>4</B>"), std::string::npos) << page;
  EXPECT_NE(page.find("Total web site visits today: <B>6</B>"), std::string::npos);
  EXPECT_NE(page.find("<LI>CV: <B>1</B> Visits Today (1 Total)"), std::string::npos);
  EXPECT_EQ(page.find("program"), std::string::npos);
  EXPECT_EQ(page.find("UptimeRobot"), std::string::npos);
  e2e::CommandResult lines = e2e::runJsonCheck("page-lines " + shellQuoted(json(site_)) + " 3");
  ASSERT_EQ(lines.status, 0);
  std::size_t start = 0;
  while (start < lines.out.size()) {
    std::size_t end = lines.out.find('\n', start);
    const std::string wanted = lines.out.substr(start, end - start);
    EXPECT_NE(page.find(wanted), std::string::npos) << wanted;
    start = end + 1;
  }
}

// Without the keyword the same traffic counts every request, and no tally
// file is written.
TEST_F(RobotsRunTest, WithoutTheKeywordEveryRequestIsAVisit) {
  site_.configure({"access.log"}, "JSON_OUTPUT: stats.json\n");
  const std::string log = traffic();
  writeFile(site_.log("access.log"), log);
  RunResult r = site_.run();
  ASSERT_EQ(r.status, 0) << r.errors;
  // Every line that names "/~jdoe/ ": today 162 programs' requests (not
  // GPTBot's of cv.html, no watched page here) and 6 of people, from 12
  // sites; yesterday 3 of sites also seen today.
  EXPECT_EQ(r.output, e2e::fullTranscript(site_, entriesOf(log), 12, 168, 12, 171));
  EXPECT_EQ(listDir(site_.work()),
            (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html", "stats.json"}));
  EXPECT_EQ(readFile(json(site_)).find("\"automated\""), std::string::npos);
  expectValid(site_);
}

}  // namespace
