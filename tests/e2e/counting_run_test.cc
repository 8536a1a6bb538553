// How REQUEST_RULE and IGNORE_SITES change what a whole run counts: the run
// with the keyword saves the database that a run without it saves from the
// lines it counts alone, and says so on the console.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::RunResult;
using testing_support::writeFile;

// The records a database holds from its first visitor on: the part before
// it names the logs and how far they were read, which differs between logs
// of other lines.
std::string visitorRecords(const Site& site) {
  const std::string db = site.database();
  const std::size_t first = db.find("a.example.de");
  return first == std::string::npos ? std::string() : db.substr(first);
}

// A default-layout line of that site, method, path and status.
std::string requestLine(const std::string& host, const std::string& request,
                        const std::string& status) {
  return host + " - - [22/Dec/2026:10:00:00 +0000] \"" + request + " HTTP/1.1\" " + status +
         " 512 \"-\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
}

TEST(CountingRunTest, RequestRulePagesCountsOnlyAGetOfThePageAnsweredAsAVisit) {
  const std::string counted = requestLine("a.example.de", "GET /~jdoe/?utm_source=x", "200") +
                              requestLine("b.example.de", "GET /%7ejdoe/index.html", "304") +
                              requestLine("c.example.de", "GET /~jdoe/cv.html", "200");
  const std::string passed = requestLine("d.example.de", "HEAD /~jdoe/", "200") +
                             requestLine("e.example.de", "GET /~jdoe/", "404") +
                             requestLine("f.example.de", "GET /~jdoe/", "301") +
                             requestLine("g.example.de", "GET /~alice/?ref=/~jdoe/", "200") +
                             requestLine("h.example.de", "GET /cv.htmlx", "200");
  Site site;
  site.configure({"access.log"}, "WWW_PAGE_LIST: cv.html CV\nREQUEST_RULE: pages\n");
  writeFile(site.log("access.log"), passed + counted);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 8, 3, 3, 3, 3));
  EXPECT_EQ(r.errors, "");

  // The database of the counted lines alone, read by the literal rule:
  // the same three visits on the same day.
  Site alone;
  alone.configure({"access.log"}, "WWW_PAGE_LIST: cv.html CV\n");
  writeFile(alone.log("access.log"), requestLine("a.example.de", "GET /~jdoe/", "200") +
                                         requestLine("b.example.de", "GET /~jdoe/", "304") +
                                         requestLine("c.example.de", "GET /~jdoe/cv.html", "200"));
  RunResult a = alone.run();
  ASSERT_EQ(a.status, 0) << a.output << a.errors;
  EXPECT_EQ(a.output, e2e::fullTranscript(alone, 3, 3, 3, 3, 3));
  EXPECT_EQ(visitorRecords(site), visitorRecords(alone));
  EXPECT_FALSE(visitorRecords(site).empty());

  // Without the keyword the same log counts what names the home page.
  Site literal;
  literal.configure({"access.log"}, "WWW_PAGE_LIST: cv.html CV\n");
  writeFile(literal.log("access.log"), passed + counted);
  RunResult l = literal.run();
  ASSERT_EQ(l.status, 0) << l.output << l.errors;
  EXPECT_EQ(l.output, e2e::fullTranscript(literal, 8, 6, 6, 6, 6));
}

TEST(CountingRunTest, IgnoreSitesLeavesTheOwnersRequestsOut) {
  const std::string others = logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/") +
                             logLine("b.example.de", "22/Dec/2026:10:00:00", "/~jdoe/cv.html");
  const std::string own = logLine("HOME.example.org", "22/Dec/2026:10:00:01", "/~jdoe/") +
                          logLine("dsl-7.owner.example", "22/Dec/2026:10:00:01", "/~jdoe/") +
                          logLine("203.0.113.9", "22/Dec/2026:10:00:01", "/~jdoe/cv.html") +
                          logLine("2001:db8:42::9", "22/Dec/2026:10:00:01", "/~jdoe/") +
                          logLine("::ffff:203.0.113.77", "22/Dec/2026:10:00:01", "/~jdoe/");
  Site site;
  site.configure({"access.log"},
                 "WWW_PAGE_LIST: cv.html CV\n"
                 "IGNORE_SITES: home.example.org \"*.owner.example\" 203.0.113.0/24\n"
                 "  2001:db8:42::/48 300.1.1.1\n");
  writeFile(site.log("access.log"), own + others);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 7, 2, 2, 2, 2));
  EXPECT_EQ(r.errors,
            "hitcove: hitcove.cfg:10: IGNORE_SITES: \"300.1.1.1\" is none of a site name, "
            "\"*.suffix\" or a network (203.0.113.0/24, 2001:db8::/32); it is left "
            "out\n");
  EXPECT_EQ(site.page().find("203.0.113"), std::string::npos);

  Site alone;
  alone.configure({"access.log"}, "WWW_PAGE_LIST: cv.html CV\n");
  writeFile(alone.log("access.log"), others);
  RunResult a = alone.run();
  ASSERT_EQ(a.status, 0) << a.output << a.errors;
  EXPECT_EQ(visitorRecords(site), visitorRecords(alone));
  EXPECT_FALSE(visitorRecords(site).empty());
}

}  // namespace
