// A log of another layout than WWW_LOG_TYPE says is not read: its first
// lines decide before anything of it is recorded, its position stays for the
// next run, and standard error names the layout its lines seem to be in. Once
// the layout is corrected, the next run counts those lines exactly as a run
// that had the right layout from the start. A log that fits, odd lines and
// all, is read as it always was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::Site;
using testing_support::appendFile;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// One home-page request of host on 22 December 2026 at 10:mm:ss, written
// in a layout.
using LineMaker = std::function<std::string(const std::string& host, int mm, int ss)>;

std::string clock(int mm, int ss) {
  char text[16];
  std::snprintf(text, sizeof text, "10:%02d:%02d", mm, ss);
  return text;
}

std::string combinedLine(const std::string& host, int mm, int ss) {
  return e2e::logLine(host, "22/Dec/2026:" + clock(mm, ss), "/~jdoe/");
}

std::string vhostLine(const std::string& host, int mm, int ss) {
  return "www.example.org:443 " + combinedLine(host, mm, ss);
}

std::string gnLine(const std::string& host, int mm, int ss) {
  return host + ": Tue Dec 22 " + clock(mm, ss) + " 2026 GET /~jdoe/ HTTP/1.0\n";
}

std::string emwacLine(const std::string& host, int mm, int ss) {
  return "Tue Dec 22 " + clock(mm, ss) + " 2026 " + host + " GET /~jdoe/ HTTP/1.0 200 512\n";
}

// A line of no layout, with the home page in it.
std::string oddLine(const std::string& host, int mm, int ss) {
  return "odd " + host + " " + clock(mm, ss) + " /~jdoe/ \n";
}

// Sets WWW_LOG_TYPE in the site's configuration.
void setLayout(const Site& site, const std::string& layout) {
  std::string path = site.work() + "/hitcove.cfg";
  std::string text = readFile(path);
  std::size_t at = text.find("WWW_LOG_TYPE: ");
  ASSERT_NE(at, std::string::npos);
  std::size_t end = text.find('\n', at);
  text.replace(at, end + 1 - at, "WWW_LOG_TYPE: " + layout + "\n");
  writeFile(path, text);
}

// The site list on the page shows whose visits were counted.
void configureSite(Site& site, const std::vector<std::string>& logs, const std::string& layout) {
  site.configure(logs, "FULL_LIST: enabled\n");
  setLayout(site, layout);
}

const char* const kHosts[] = {"a.example.de", "b.example.de", "203.0.113.9", "d.example.de",
                              "c.example.de"};

// Lines first to last - 1 of a log, each of one of five sites, a second
// apart, except that line `shared` (when above 0) has the second of the
// line before it.
std::string linesOf(const LineMaker& line, int first, int last, int shared = 0) {
  std::string text;
  for (int i = first; i < last; ++i) {
    int second = shared > 0 && i >= shared ? i - 1 : i;
    text += line(kHosts[i % 5], second / 60, second % 60);
  }
  return text;
}

std::string refusal(const Site& site, int lines, const std::string& wrong,
                    const std::string& seeming) {
  return "hitcove: " + site.log("access.log") + ": none of the first " + std::to_string(lines) +
         " lines read fits the \"" + wrong +
         "\" layout of WWW_LOG_TYPE (no site or time can be taken from them); the lines seem to "
         "be in the \"" +
         seeming +
         "\" layout; the log is not read and its position is kept, so the next run reads these "
         "lines again\n";
}

struct LayoutFixCase {
  const char* name;
  const char* wrong;  // the layout the log is read in by mistake
  const char* right;  // the log's own layout
  LineMaker line;
  int read_before;  // lines counted in the right layout before the mistake
  int added;        // lines written while the layout is wrong
};

class LayoutFixRunTest : public ::testing::TestWithParam<LayoutFixCase> {};

// The mistake costs nothing: the run with the wrong layout records nothing
// of the log and keeps its position (in the database and in hitcove.pos,
// which must place the log exactly: the first line written after the mistake
// shares its second with the newest visit counted, which only a confirmed
// position counts); the run after the fix leaves the database byte for byte
// as one clean run in the right layout over the whole log.
TEST_P(LayoutFixRunTest, MistakenLayoutReadsNothingAndTheFixCountsEveryLineOnce) {
  const LayoutFixCase& c = GetParam();
  Site site;
  configureSite(site, {"access.log"}, c.right);
  writeFile(site.log("access.log"), linesOf(c.line, 0, c.read_before, c.read_before));
  unsigned long before_sites = static_cast<unsigned long>(c.read_before < 5 ? c.read_before : 5);
  if (c.read_before > 0) {
    RunResult r = site.run();
    ASSERT_EQ(r.status, 0) << r.errors;
    ASSERT_EQ(r.errors, "");
  }
  const std::string database_before = c.read_before > 0 ? site.database() : "";

  setLayout(site, c.wrong);
  appendFile(site.log("access.log"),
             linesOf(c.line, c.read_before, c.read_before + c.added, c.read_before));
  RunResult mistaken = site.run();
  EXPECT_EQ(mistaken.status, 0);
  unsigned long before = static_cast<unsigned long>(c.read_before);
  EXPECT_EQ(mistaken.output,
            e2e::fullTranscript(site, 0, before_sites, before, before_sites, before));
  int looked = c.added < 64 ? c.added : 64;
  EXPECT_EQ(mistaken.errors, refusal(site, looked, c.wrong, c.right));
  if (c.read_before > 0) {
    EXPECT_EQ(site.database(), database_before);
  }

  setLayout(site, c.right);
  RunResult fixed = site.run();
  EXPECT_EQ(fixed.status, 0);
  EXPECT_EQ(fixed.errors, "");
  unsigned long all = static_cast<unsigned long>(c.read_before + c.added);
  EXPECT_EQ(fixed.output,
            e2e::fullTranscript(site, static_cast<unsigned long>(c.added), 5, all, 5, all));
  const std::string database_fixed = site.database();

  for (const char* name : {"hitcove.db", "_hitcove.db", "hitcove.pos"}) {
    ::unlink((site.work() + "/" + name).c_str());
  }
  RunResult clean = site.run();
  EXPECT_EQ(clean.status, 0);
  EXPECT_EQ(clean.errors, "");
  EXPECT_EQ(clean.output, e2e::fullTranscript(site, all, 5, all, 5, all));
  EXPECT_EQ(database_fixed, site.database());
  // The sites are the clients, never the virtual host or a piece of a line.
  const std::string page = site.page();
  for (const char* host : kHosts) EXPECT_NE(page.find(host), std::string::npos) << host;
  EXPECT_EQ(page.find("www.example.org"), std::string::npos);
  EXPECT_EQ(page.find("[22/Dec"), std::string::npos);
}

const LayoutFixCase kFixes[] = {
    {"CombinedReadAsGnInAFreshStart", "GN", "default", combinedLine, 0, 42},
    {"CombinedReadAsGn", "GN", "default", combinedLine, 3, 42},
    {"CombinedReadAsEmwac", "EMWAC", "default", combinedLine, 3, 10},
    {"CombinedReadAsVhostCombined", "vhost_combined", "default", combinedLine, 3, 10},
    {"VhostCombinedReadAsDefault", "default", "vhost_combined", vhostLine, 3, 10},
    {"VhostCombinedReadAsDefaultInAFreshStart", "default", "vhost_combined", vhostLine, 0, 100},
    {"GnReadAsDefault", "default", "GN", gnLine, 3, 8},
    // A quiet server: each run reads only a line or two.
    {"VhostCombinedReadAsDefaultOnAQuietServer", "default", "vhost_combined", vhostLine, 3, 2},
    {"CombinedReadAsGnOneLine", "GN", "default", combinedLine, 4, 1},
    {"GnReadAsEmwac", "EMWAC", "GN", gnLine, 3, 10},
    {"EmwacReadAsDefault", "default", "EMWAC", emwacLine, 3, 10},
    {"EmwacReadAsGn", "GN", "EMWAC", emwacLine, 3, 10},
};

std::string fixName(const ::testing::TestParamInfo<LayoutFixCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutFixRunTest, ::testing::ValuesIn(kFixes), fixName);

struct FittingLogCase {
  const char* name;
  const char* layout;
  std::string log;
  unsigned long found;
  std::vector<std::string> sites;  // on the page afterwards
};

class FittingLogRunTest : public ::testing::TestWithParam<FittingLogCase> {};

// A log whose first lines fit its layout is read whole, its odd lines with
// it, their values taken as they stand; so is a log with fewer new lines
// than the check needs when they fit no layout. Nothing is said.
TEST_P(FittingLogRunTest, IsReadAsItAlwaysWas) {
  const FittingLogCase& c = GetParam();
  Site site;
  configureSite(site, {"access.log"}, c.layout);
  writeFile(site.log("access.log"), c.log);
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(r.output.find("entries..." + std::to_string(c.found) + " found - Done!\n"),
            std::string::npos)
      << r.output;
  const std::string page = site.page();
  for (const std::string& s : c.sites) EXPECT_NE(page.find(s), std::string::npos) << s;
}

const FittingLogCase kFitting[] = {
    {"OddLinesAmongCombinedOnes",
     "default",
     "garbage /~jdoe/ \n" + combinedLine("a.example.de", 0, 0) +
         // A month name no server writes: read as December, as always.
         "odd.example.de - - [22/Dez/2026:10:00:01 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512\n" +
         gnLine("gn.example.de", 0, 2) + combinedLine("b.example.de", 0, 3) +
         linesOf(combinedLine, 0, 9),
     14,
     {"a.example.de", "odd.example.de", "b.example.de", "203.0.113.9"}},
    {"OneFittingLineAmongManyOddOnes",
     "default",
     linesOf(vhostLine, 0, 30) + combinedLine("a.example.de", 1, 0),
     31,
     {"a.example.de"}},
    {"OddLinesAmongGnOnes",
     "GN",
     combinedLine("x.example.de", 0, 0) + linesOf(gnLine, 0, 10),
     11,
     {"a.example.de", "c.example.de"}},
    {"FewerOddLinesThanTheCheckNeeds", "GN", linesOf(oddLine, 0, 7), 7, {}},
};

std::string fittingName(const ::testing::TestParamInfo<FittingLogCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, FittingLogRunTest, ::testing::ValuesIn(kFitting), fittingName);

// One layout holds for every log: a log of another is passed over, the
// logs before and after it are read.
TEST(LayoutRunTest, OnlyTheLogThatDoesNotFitIsPassedOver) {
  Site site;
  configureSite(site, {"old.log", "access.log", "new.log"}, "default");
  writeFile(site.log("old.log"), linesOf(combinedLine, 0, 2));
  writeFile(site.log("access.log"), linesOf(vhostLine, 0, 12));
  writeFile(site.log("new.log"), linesOf(combinedLine, 2, 5));
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 5, 5, 5, 5, 5));
  EXPECT_EQ(r.errors, refusal(site, 12, "default", "vhost_combined"));
  // Still not read while the layout stays, the same lines looked at again.
  appendFile(site.log("new.log"), combinedLine("e.example.de", 30, 0));
  r = site.run();
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 1, 6, 6, 6, 6));
  EXPECT_EQ(r.errors, refusal(site, 12, "default", "vhost_combined"));
}

// Lines of no layout the program knows: the warning asks instead of naming
// one.
TEST(LayoutRunTest, LinesOfNoKnownLayoutAreNotReadAndNotNamed) {
  Site site;
  configureSite(site, {"access.log"}, "default");
  std::string lines;
  for (int i = 0; i < 9; ++i) {
    lines += "{\"time\":\"2026-12-22T10:00:0" + std::to_string(i) +
             "Z\",\"remote\":\"203.0.113.9\",\"request\":\"GET /~jdoe/ HTTP/1.1\"}\n";
  }
  writeFile(site.log("access.log"), lines);
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 0, 0, 0, 0, 0));
  EXPECT_EQ(r.errors, "hitcove: " + site.log("access.log") +
                          ": none of the first 9 lines read fits the \"default\" layout of "
                          "WWW_LOG_TYPE (no site or time can be taken from them); is it a log of "
                          "another layout? The log is not read and its position is kept, so the "
                          "next run reads these lines again\n");
}

}  // namespace
