// End-to-end runs of the real binary: the page, its copy into the HTML
// directory and the console summary.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::fileMode;
using testing_support::listDir;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// Four log lines over two days: three ask for the page of ~jdoe, one of them with the tilde
// written as %7E, and one asks for another user's page. The site a.example.de comes back on the
// second day, which makes two visits by one site.
std::string twoDays() {
  return logLine("a.example.de", "21/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("b.example.co.uk", "22/Dec/2026:09:00:00", "/%7Ejdoe/") +
         logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("c.example.com", "22/Dec/2026:11:00:00", "/~other/");
}

TEST(ReportRunTest, CompleteRunPrintsTheWholeTranscriptAndCopiesThePage) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), twoDays());
  // The run inherits the umask; pinning it to 022 keeps the 0644 expected below from depending on
  // the shell that starts the tests. The old value is put back before the first check, so a failed
  // ASSERT cannot leave it changed.
  mode_t old = ::umask(022);
  RunResult r = site.run();
  ::umask(old);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 4, 2, 2, 2, 3));
  std::string page = site.page();
  EXPECT_EQ(readFile(site.html() + "/stats.html"), page);
  EXPECT_EQ(fileMode(site.html() + "/stats.html"), 0644);
  // The exact listing also shows that the copy leaves no temporary file behind in the HTML
  // directory.
  EXPECT_EQ(listDir(site.html()), std::vector<std::string>{"stats.html"});
  EXPECT_NE(page.find("These statistics last updated on: <B>Dec 22, 2026 - 12:00:00</B>\n"),
            std::string::npos)
      << page;
}

TEST(ReportRunTest, EqualDirectoriesCopyNothingAndSayNothing) {
  Site site;
  site.configure({"access.log"}, "HTML_DIRECTORY: \"" + site.work() + "\"\n");
  // The configuration's first HTML_DIRECTORY wins, so write a fresh one.
  std::string cfg = readFile(site.work() + "/hitcove.cfg");
  // Only the first occurrence of the HTML directory's path is replaced. The configuration must
  // contain that path: otherwise find() gives npos and replace() throws.
  cfg.replace(cfg.find(site.html()), site.html().size(), site.work());
  writeFile(site.work() + "/hitcove.cfg", cfg);
  writeFile(site.log("access.log"), twoDays());
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Copying"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Building HTML page...Done!\n\nPage Statistics Summary:\n"),
            std::string::npos);
  EXPECT_TRUE(listDir(site.html()).empty());
}

TEST(ReportRunTest, MissingHtmlDirectoryFailsTheCopyButKeepsTheDatabase) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), twoDays());
  ASSERT_EQ(::rmdir(site.html().c_str()), 0);
  RunResult r = site.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("Copying HTML page to " + site.html() +
                          "/stats.html...\n***** Unable to copy the HTML page...\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Summary"), std::string::npos);
  // The visits are saved although the copy failed, the pid file is removed on this path too, and
  // the run does not create the missing directory.
  EXPECT_TRUE(pathExists(site.work() + "/hitcove.db"));
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  EXPECT_FALSE(pathExists(site.html()));
}

TEST(ReportRunTest, PageThatCannotBeWrittenKeepsThePublishedPage) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), twoDays());
  ASSERT_EQ(site.run().status, 0);
  std::string page = site.page();
  testing_support::appendFile(site.log("access.log"),
                              logLine("d.example.de", "22/Dec/2026:11:30:00", "/~jdoe/"));
  // A directory in the way of the page's temporary file.
  ASSERT_EQ(::mkdir((site.work() + "/stats.html.tmp").c_str(), 0755), 0);
  // With a new visit and a later clock, a rebuilt page would differ from the one held in page, so
  // the equalities below show that neither the work copy nor the published copy was touched.
  RunResult r = site.run("2026-12-22 12:30:00");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("Building HTML page...\n***** Unable to create the HTML page...\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(site.page(), page);
  EXPECT_EQ(readFile(site.html() + "/stats.html"), page);
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  // The database was saved before the page: the visit is kept.
  ASSERT_EQ(::rmdir((site.work() + "/stats.html.tmp").c_str()), 0);
  r = site.run("2026-12-22 12:30:00");
  ASSERT_EQ(r.status, 0) << r.output;
  // Counted are a.example.de on both days and b.example.co.uk and d.example.de once each: four
  // visits, three sites. A total of 3 would mean that the failed run lost its visit, 5 that this
  // run counted it again.
  EXPECT_NE(r.output.find("   Unique visits: 3 (4 total)\n"), std::string::npos) << r.output;
}

TEST(ReportRunTest, HostileSiteNameIsEscapedOnThePage) {
  Site site;
  site.configure({"access.log"}, "FULL_LIST: enabled\n");
  // The markup stands in the host field of the log line and holds no space, which would end that
  // field early.
  writeFile(site.log("access.log"),
            logLine("<b>x&y</b><script>alert(1)</script>", "22/Dec/2026:10:00:00", "/~jdoe/"));
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  std::string page = site.page();
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Matching the whole escaped entry rules out a page that passes the check above merely by
  // leaving the name out.
  EXPECT_NE(page.find("<LI><B>&lt;b&gt;x&amp;y&lt;/b&gt;&lt;script&gt;alert(1)&lt;/script&gt;:</B> "
                      "First Visit Today\n"),
            std::string::npos)
      << page;
}

}  // namespace
