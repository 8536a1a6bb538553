// Faults injected into complete runs of the real binary: a disk that fills up
// or a directory that cannot be written while the database is saved, the page
// is written or the page is copied; logs that disappear or shrink between
// runs; a log larger than 2 GiB. Every failing run must say so, end with 255,
// leave no lock and leave the database as the old or the new complete file.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::appendFile;
using testing_support::listDir;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

using Names = std::vector<std::string>;

bool has(const RunResult& r, const std::string& text) {
  return r.output.find(text) != std::string::npos;
}

bool said(const RunResult& r, const std::string& text) {
  return r.errors.find(text) != std::string::npos;
}

std::string overall(unsigned long unique, unsigned long total) {
  return "   Unique visits: " + std::to_string(unique) + " (" + std::to_string(total) + " total)\n";
}

std::string foundLine(unsigned long n) {
  return "Processing new logfile entries..." + std::to_string(n) + " found - Done!\n";
}

// count home-page visits of distinct sites, first numbered from, at one time.
std::string visits(int from, int count, const std::string& when) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    text += logLine("host" + std::to_string(i) + ".example.de", when, "/~jdoe/");
  }
  return text;
}

RunOptions optionsFor(const Site& site) {
  RunOptions o;
  o.cwd = site.work();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.fake_time = e2e::kNow;
  return o;
}

RunResult runLimited(const Site& site, long long file_size_limit) {
  RunOptions o = optionsFor(site);
  o.file_size_limit = file_size_limit;
  return site.runWith(o);
}

// A tmpfs mounted over a directory for the life of the object (root only);
// what the directory held is hidden while it is mounted.
class ScratchMount {
 public:
  ScratchMount(const std::string& dir, const std::string& options) : dir_(dir) {
    mounted_ = ::geteuid() == 0 && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~ScratchMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  ScratchMount(const ScratchMount&) = delete;
  ScratchMount& operator=(const ScratchMount&) = delete;
  bool mounted() const { return mounted_; }
  // Makes the file system read-only, keeping what it holds.
  bool makeReadOnly() {
    return ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills the file system up until fewer than `left` bytes are free.
  void fill(std::size_t left) {
    std::string path = dir_ + "/filler";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    std::size_t written = 0;
    for (;;) {
      ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(errno, ENOSPC);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(written > left ? written - left : 0)), 0);
    ::close(fd);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// A directory that the run cannot write into: read-only mode for a user, a
// read-only tmpfs for root (whom modes do not stop).
class UnwritableDir {
 public:
  explicit UnwritableDir(const std::string& dir) : dir_(dir) {
    if (::geteuid() != 0) {
      ok_ = ::chmod(dir.c_str(), 0555) == 0;
      return;
    }
    // Carry the files over to a tmpfs mounted on top, then freeze it.
    Names names = listDir(dir);
    std::vector<std::string> contents;
    for (const std::string& n : names) contents.push_back(readFile(dir + "/" + n));
    mount_ = std::make_unique<ScratchMount>(dir, "size=16m,mode=0755");
    if (!mount_->mounted()) return;
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(dir + "/" + names[i], contents[i]);
    ok_ = mount_->makeReadOnly();
  }
  ~UnwritableDir() {
    if (::geteuid() != 0) ::chmod(dir_.c_str(), 0755);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  std::unique_ptr<ScratchMount> mount_;
  bool ok_ = false;
};

// Site names and totals on the page, as the summary shows them.
void expectCounts(const RunResult& r, unsigned long unique, unsigned long total) {
  EXPECT_TRUE(has(r, overall(unique, total))) << r.output;
}

// An opening fragment of 20 kB makes the page much larger than the database.
// style is added to the configuration: empty for the classic page.
void configureWithLargePage(Site& site, const std::string& style = "") {
  site.configure({"access.log"}, "OPENING_FILE: top.html\nFULL_LIST: enabled\n" + style);
  std::string top;
  while (top.size() < 20000) top += "<P>Welcome to the statistics of my home page.\n";
  writeFile(site.work() + "/top.html", top);
}

class FaultRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureWithLargePage(site_, style_);
    writeFile(site_.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
    RunResult first = site_.run();
    ASSERT_EQ(first.status, 0) << first.output;
    old_db_ = site_.database();
    old_page_ = site_.page();
    // The next run finds many new sites, so that its database and page are
    // larger than the first run's.
    appendFile(site_.log("access.log"), visits(100, 40, "22/Dec/2026:09:00:00"));
  }

  void expectNoLockAndNoTemporaryFile() {
    EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
    EXPECT_EQ(listDir(site_.work()),
              (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html", "top.html"}));
    EXPECT_EQ(listDir(site_.html()), (Names{"stats.html"}));
  }

  // The run after the fault, without it, counts every visit exactly once.
  void expectNextRunCountsEverything() {
    RunResult next = site_.run();
    ASSERT_EQ(next.status, 0) << next.output;
    expectCounts(next, 43, 43);
    EXPECT_EQ(readFile(site_.html() + "/stats.html"), site_.page());
  }

  Site site_;
  std::string style_;
  std::string old_db_;
  std::string old_page_;
};

// The configuration line of each page style: the page is written completely
// or not at all, whichever style it has.
const char* const kPageStyles[] = {"", "PAGE_STYLE: modern\n"};

// Whether the page is of the style its configuration line asks for.
bool isOfStyle(const std::string& page, const char* style) {
  return page.rfind(style[0] == '\0' ? "<HTML>\n" : "<!DOCTYPE html>\n", 0) == 0;
}

std::string styleName(const ::testing::TestParamInfo<const char*>& info) {
  return info.param[0] == '\0' ? "classic" : "modern";
}

class PageStyleFaultRunTest : public FaultRunTest,
                              public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    style_ = GetParam();
    FaultRunTest::SetUp();
    ASSERT_TRUE(isOfStyle(old_page_, GetParam())) << old_page_.substr(0, 100);
  }
};

INSTANTIATE_TEST_SUITE_P(Styles, PageStyleFaultRunTest, ::testing::ValuesIn(kPageStyles),
                         styleName);

TEST_F(FaultRunTest, DiskFullWhileSavingFailsAndKeepsTheOldDatabase) {
  // Room for the lock and for a file of the old database's size, not for
  // the new one.
  RunResult r = runLimited(site_, static_cast<long long>(old_db_.size()));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(
      r, foundLine(40) +
             "Saving the new site database...\n***** Unable to save the site database file...\n"))
      << r.output;
  EXPECT_EQ(r.errors, "hitcove: cannot save the site database: " + site_.work() +
                          "/hitcove.db: File too large\n");
  EXPECT_EQ(site_.database(), old_db_);
  EXPECT_FALSE(pathExists(site_.work() + "/_hitcove.db"));
  EXPECT_EQ(site_.page(), old_page_);
  expectNoLockAndNoTemporaryFile();
  expectNextRunCountsEverything();
}

TEST_P(PageStyleFaultRunTest, DiskFullWhileWritingThePageFailsAfterTheSave) {
  // The new database fits, the page does not: learn both sizes from a twin
  // installation that runs without the fault.
  Site twin;
  configureWithLargePage(twin, style_);
  writeFile(twin.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
  ASSERT_EQ(twin.run().status, 0);
  appendFile(twin.log("access.log"), visits(100, 40, "22/Dec/2026:09:00:00"));
  ASSERT_EQ(twin.run().status, 0);
  std::size_t db_size = twin.database().size();
  std::size_t page_size = twin.page().size();
  ASSERT_LT(db_size + 64, page_size);

  RunResult r = runLimited(site_, static_cast<long long>(db_size + 32));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r,
                  "Saving the new site database...Done!\nBuilding HTML page...\n***** Unable to "
                  "create the HTML page...\n"))
      << r.output;
  EXPECT_EQ(r.errors,
            "hitcove: cannot write the page: " + site_.work() + "/stats.html: File too large\n");
  // The new database is complete; the published page is the previous one.
  EXPECT_EQ(site_.database().size(), db_size);
  EXPECT_EQ(readFile(site_.work() + "/_hitcove.db"), old_db_);
  EXPECT_EQ(site_.page(), old_page_);
  EXPECT_EQ(readFile(site_.html() + "/stats.html"), old_page_);
  EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
  EXPECT_EQ(listDir(site_.work()), (Names{"_hitcove.db", "hitcove.cfg", "hitcove.db", "hitcove.pos",
                                          "stats.html", "top.html"}));
  EXPECT_EQ(listDir(site_.html()), (Names{"stats.html"}));
  // The saved counts are published by the next run, nothing counted twice.
  RunResult next = site_.run();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_TRUE(has(next, foundLine(0))) << next.output;
  expectCounts(next, 43, 43);
  EXPECT_EQ(site_.page(), twin.page());
}

class PageFaultRunTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Styles, PageFaultRunTest, ::testing::ValuesIn(kPageStyles), styleName);

TEST_P(PageFaultRunTest, PageServedFromTheWorkDirectoryStaysThePreviousOneOnAFullDisk) {
  // The web server reads the page where it is built: a page that cannot be
  // written completely must not replace the published one.
  Site site;
  site.configure({"access.log"}, std::string("OPENING_FILE: top.html\n") + GetParam());
  std::string config = readFile(site.work() + "/hitcove.cfg");
  config.replace(config.find("HTML_DIRECTORY: \"" + site.html()), 17 + site.html().size(),
                 "HTML_DIRECTORY: \"" + site.work());
  writeFile(site.work() + "/hitcove.cfg", config);
  writeFile(site.work() + "/top.html", std::string(30000, 'w') + "\n");
  writeFile(site.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
  RunResult first = site.run();
  ASSERT_EQ(first.status, 0) << first.output;
  ASSERT_FALSE(has(first, "Copying")) << first.output;
  const std::string published = site.page();
  ASSERT_TRUE(isOfStyle(published, GetParam())) << published.substr(0, 100);
  appendFile(site.log("access.log"), visits(10, 2, "22/Dec/2026:09:00:00"));
  RunResult r = runLimited(site, 20000);
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r, "Building HTML page...\n***** Unable to create the HTML page...\n"))
      << r.output;
  EXPECT_EQ(site.page(), published);
  EXPECT_EQ(listDir(site.work()), (Names{"_hitcove.db", "hitcove.cfg", "hitcove.db", "hitcove.pos",
                                         "stats.html", "top.html"}));
  RunResult next = site.run();
  ASSERT_EQ(next.status, 0) << next.output;
  expectCounts(next, 5, 5);
}

TEST_P(PageStyleFaultRunTest, DiskFullInTheHtmlDirectoryFailsTheCopy) {
  ScratchMount full(site_.html(), "size=256k,mode=0755");
  if (!full.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  writeFile(site_.html() + "/stats.html", old_page_);
  full.fill(0);
  RunResult r = site_.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r, "Building HTML page...Done!\nCopying HTML page to " + site_.html() +
                         "/stats.html...\n***** Unable to copy the HTML page...\n"))
      << r.output;
  EXPECT_EQ(r.errors, "hitcove: cannot copy the page: " + site_.html() +
                          "/stats.html: No space left on device\n");
  EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
  EXPECT_EQ(readFile(site_.html() + "/stats.html"), old_page_);
  EXPECT_EQ(listDir(site_.html()), (Names{"filler", "stats.html"}));
  EXPECT_EQ(readFile(site_.work() + "/_hitcove.db"), old_db_);
  EXPECT_NE(site_.page(), old_page_);
  // The database was saved: the next run has nothing new and copies the page.
  ::unlink((site_.html() + "/filler").c_str());
  RunResult next = site_.run();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_TRUE(has(next, foundLine(0))) << next.output;
  expectCounts(next, 43, 43);
  EXPECT_EQ(readFile(site_.html() + "/stats.html"), site_.page());
}

TEST_F(FaultRunTest, UnwritableHtmlDirectoryFailsTheCopy) {
  writeFile(site_.html() + "/stats.html", old_page_);
  {
    UnwritableDir frozen(site_.html());
    if (!frozen.ok()) GTEST_SKIP() << "the directory cannot be made unwritable here";
    RunResult r = site_.run();
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(has(r, "/stats.html...\n***** Unable to copy the HTML page...\n")) << r.output;
    EXPECT_TRUE(said(r, "hitcove: cannot copy the page: " + site_.html() + "/stats.html.tmp: "))
        << r.errors;
    EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
    EXPECT_EQ(readFile(site_.html() + "/stats.html"), old_page_);
    EXPECT_EQ(listDir(site_.html()), (Names{"stats.html"}));
  }
  RunResult next = site_.run();
  ASSERT_EQ(next.status, 0) << next.output;
  EXPECT_TRUE(has(next, foundLine(0))) << next.output;
  expectCounts(next, 43, 43);
}

TEST_F(FaultRunTest, UnwritableWorkDirectoryFailsTheSaveAndChangesNothing) {
  {
    UnwritableDir frozen(site_.work());
    if (!frozen.ok()) GTEST_SKIP() << "the directory cannot be made unwritable here";
    RunResult r = site_.run();
    EXPECT_EQ(r.status, 255);
    // No lock can be created either: the run goes on without one, and says so.
    EXPECT_TRUE(has(r, "Checking for another running copy...Done!\nLoading the site database..."))
        << r.output;
    EXPECT_TRUE(said(r, "hitcove: " + site_.work() + "/hitcove.pid: ")) << r.errors;
    EXPECT_TRUE(said(r, "; the run goes on without a lock\n")) << r.errors;
    EXPECT_TRUE(
        has(r, "Saving the new site database...\n***** Unable to save the site database file...\n"))
        << r.output;
    EXPECT_TRUE(
        said(r, "hitcove: cannot save the site database: " + site_.work() + "/hitcove.db.tmp: "))
        << r.errors;
    EXPECT_EQ(site_.database(), old_db_);
    EXPECT_EQ(site_.page(), old_page_);
    EXPECT_EQ(listDir(site_.work()),
              (Names{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html", "top.html"}));
  }
  expectNextRunCountsEverything();
}

TEST_F(FaultRunTest, WorkDirectoryOnAFullFileSystemFailsTheSave) {
  // The working directory moves onto a small tmpfs that is then filled.
  Names names = listDir(site_.work());
  std::vector<std::string> contents;
  for (const std::string& n : names) contents.push_back(readFile(site_.work() + "/" + n));
  {
    ScratchMount small(site_.work(), "size=1m,mode=0755");
    if (!small.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    for (std::size_t i = 0; i < names.size(); ++i)
      writeFile(site_.work() + "/" + names[i], contents[i]);
    small.fill(0);
    RunResult r = site_.run();
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(
        has(r, "Saving the new site database...\n***** Unable to save the site database file...\n"))
        << r.output;
    EXPECT_EQ(r.errors, "hitcove: cannot save the site database: " + site_.work() +
                            "/hitcove.db: No space left on device\n");
    EXPECT_EQ(site_.database(), old_db_);
    EXPECT_EQ(site_.page(), old_page_);
    EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
    EXPECT_EQ(listDir(site_.work()), (Names{"filler", "hitcove.cfg", "hitcove.db", "hitcove.pos",
                                            "stats.html", "top.html"}));
  }
  expectNextRunCountsEverything();
}

// The JSON report with the page: a full disk while it is written or copied
// keeps the previous page and the previous report in both directories.

void configureWithReport(Site& site) {
  configureWithLargePage(site);
  testing_support::appendFile(site.work() + "/hitcove.cfg", "JSON_OUTPUT: stats.json\n");
}

class JsonFaultRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    configureWithReport(site_);
    writeFile(site_.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
    RunResult first = site_.run();
    ASSERT_EQ(first.status, 0) << first.output;
    old_db_ = site_.database();
    old_page_ = site_.page();
    old_json_ = json();
    ASSERT_EQ(readFile(site_.html() + "/stats.json"), old_json_);
    appendFile(site_.log("access.log"), visits(100, 40, "22/Dec/2026:09:00:00"));
    // A twin that runs without faults tells the sizes of the new files.
    configureWithReport(twin_);
    writeFile(twin_.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
    ASSERT_EQ(twin_.run().status, 0);
    appendFile(twin_.log("access.log"), visits(100, 40, "22/Dec/2026:09:00:00"));
    ASSERT_EQ(twin_.run().status, 0);
  }

  std::string json() const { return readFile(site_.work() + "/stats.json"); }
  std::string twinJson() const { return readFile(twin_.work() + "/stats.json"); }

  void expectPreviousFilesPublished() const {
    EXPECT_EQ(readFile(site_.html() + "/stats.html"), old_page_);
    EXPECT_EQ(readFile(site_.html() + "/stats.json"), old_json_);
    EXPECT_FALSE(pathExists(site_.work() + "/hitcove.pid"));
  }

  // The next run without the fault publishes every count, counted once.
  void expectNextRunPublishesEverything() {
    RunResult next = site_.run();
    ASSERT_EQ(next.status, 0) << next.output;
    expectCounts(next, 43, 43);
    EXPECT_EQ(site_.page(), twin_.page());
    EXPECT_EQ(readFile(site_.html() + "/stats.html"), site_.page());
    EXPECT_EQ(readFile(site_.html() + "/stats.json"), json());
    EXPECT_EQ(listDir(site_.html()), (Names{"stats.html", "stats.json"}));
  }

  Site site_;
  Site twin_;
  std::string old_db_;
  std::string old_page_;
  std::string old_json_;
};

TEST_F(JsonFaultRunTest, DiskFullWhileWritingTheReportKeepsThePreviousPageAndReportEverywhere) {
  // The new database fits, the new report does not.
  std::size_t db_size = twin_.database().size();
  ASSERT_LT(db_size + 64, twinJson().size());
  RunResult r = runLimited(site_, static_cast<long long>(db_size + 32));
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r,
                  "Saving the new site database...Done!\nBuilding HTML page...\n***** Unable to "
                  "create the HTML page...\n"))
      << r.output;
  EXPECT_EQ(r.errors, "hitcove: cannot write the JSON report: " + site_.work() +
                          "/stats.json: File too large\n");
  EXPECT_EQ(site_.database().size(), db_size);
  EXPECT_EQ(readFile(site_.work() + "/_hitcove.db"), old_db_);
  EXPECT_EQ(site_.page(), old_page_);
  EXPECT_EQ(json(), old_json_);
  expectPreviousFilesPublished();
  EXPECT_EQ(listDir(site_.work()), (Names{"_hitcove.db", "hitcove.cfg", "hitcove.db", "hitcove.pos",
                                          "stats.html", "stats.json", "top.html"}));
  EXPECT_EQ(listDir(site_.html()), (Names{"stats.html", "stats.json"}));
  expectNextRunPublishesEverything();
}

TEST_F(JsonFaultRunTest, DiskFullWhileCopyingTheReportKeepsThePreviousPageAndReport) {
  ScratchMount full(site_.html(), "size=256k,mode=0755");
  if (!full.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  writeFile(site_.html() + "/stats.html", old_page_);
  writeFile(site_.html() + "/stats.json", old_json_);
  full.fill(0);
  RunResult r = site_.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r, "Building HTML page...Done!\nCopying HTML page to " + site_.html() +
                         "/stats.html...\n***** Unable to copy the HTML page...\n"))
      << r.output;
  EXPECT_EQ(r.errors, "hitcove: cannot copy the JSON report: " + site_.html() +
                          "/stats.json: No space left on device\n");
  expectPreviousFilesPublished();
  EXPECT_EQ(listDir(site_.html()), (Names{"filler", "stats.html", "stats.json"}));
  // Both are complete in the working directory; the database was saved.
  EXPECT_EQ(site_.page(), twin_.page());
  EXPECT_EQ(json().size(), twinJson().size());
  ::unlink((site_.html() + "/filler").c_str());
  expectNextRunPublishesEverything();
}

TEST_F(JsonFaultRunTest, RoomForTheReportButNotForThePageKeepsThePreviousReportToo) {
  ScratchMount full(site_.html(), "size=256k,mode=0755");
  if (!full.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
  writeFile(site_.html() + "/stats.html", old_page_);
  writeFile(site_.html() + "/stats.json", old_json_);
  // A page much larger than the report, here and in the twin.
  const std::string top(60000, 't');
  for (const Site* s : {&site_, &twin_}) writeFile(s->work() + "/top.html", top + "\n");
  ASSERT_EQ(twin_.run().status, 0);
  const std::size_t room = (twinJson().size() + 4095) / 4096 * 4096 + 4096;
  ASSERT_GT(twin_.page().size(), room + 8192);
  full.fill(room);
  RunResult r = site_.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(r, "/stats.html...\n***** Unable to copy the HTML page...\n")) << r.output;
  EXPECT_EQ(r.errors, "hitcove: cannot copy the page: " + site_.html() +
                          "/stats.html: No space left on device\n");
  expectPreviousFilesPublished();
  EXPECT_EQ(listDir(site_.html()), (Names{"filler", "stats.html", "stats.json"}));
  ::unlink((site_.html() + "/filler").c_str());
  expectNextRunPublishesEverything();
}

// Logs that change between runs.

TEST(LogChangeRunTest, LogThatDisappearsIsForgottenAndReadFromItsStartWhenItReturns) {
  Site site;
  site.configure({"access.log", "other.log"});
  writeFile(site.log("access.log"), visits(0, 3, "22/Dec/2026:08:00:00"));
  writeFile(site.log("other.log"), visits(50, 1, "22/Dec/2026:08:30:00"));
  ASSERT_EQ(site.run().status, 0);
  std::string rotated = readFile(site.log("access.log"));
  ASSERT_EQ(::unlink(site.log("access.log").c_str()), 0);

  RunResult gone = site.run();
  ASSERT_EQ(gone.status, 0) << gone.output;
  EXPECT_TRUE(has(gone, foundLine(0))) << gone.output;
  expectCounts(gone, 4, 4);

  // It comes back with its old lines and two new ones: read from its start,
  // the old lines are not counted again.
  writeFile(site.log("access.log"), rotated + visits(10, 2, "22/Dec/2026:09:00:00"));
  RunResult back = site.run();
  ASSERT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(has(back, foundLine(5))) << back.output;
  expectCounts(back, 6, 6);
}

TEST(LogChangeRunTest, LogThatShrinksIsReadAgainFromItsStart) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), visits(0, 5, "22/Dec/2026:08:00:00"));
  ASSERT_EQ(site.run().status, 0);
  // Cut back to its first two lines (already counted)...
  std::string all = readFile(site.log("access.log"));
  std::string two = visits(0, 2, "22/Dec/2026:08:00:00");
  writeFile(site.log("access.log"), two);
  RunResult cut = site.run();
  ASSERT_EQ(cut.status, 0) << cut.output;
  EXPECT_TRUE(has(cut, foundLine(2))) << cut.output;
  expectCounts(cut, 5, 5);
  // ...then emptied: an empty log is not read at all and keeps no position.
  writeFile(site.log("access.log"), "");
  RunResult empty = site.run();
  ASSERT_EQ(empty.status, 0) << empty.output;
  EXPECT_TRUE(has(empty, foundLine(0))) << empty.output;
  expectCounts(empty, 5, 5);
  // ...then written anew with one line.
  writeFile(site.log("access.log"), visits(7, 1, "22/Dec/2026:10:00:00"));
  RunResult fresh = site.run();
  ASSERT_EQ(fresh.status, 0) << fresh.output;
  EXPECT_TRUE(has(fresh, foundLine(1))) << fresh.output;
  expectCounts(fresh, 6, 6);
}

// The log record's stored position: the first log record follows the 56-byte
// header; its offset field follows the 256-byte name.
constexpr std::size_t kFirstOffsetField = 56 + 256;

std::uint32_t storedOffset(const std::string& db) {
  return decodeFixed32(reinterpret_cast<const unsigned char*>(db.data()) + kFirstOffsetField);
}

TEST(LogChangeRunTest, LogLargerThan2GiBIsReadPastItsEndAndThenFromItsStart) {
  Site site;
  site.configure({"access.log"});
  const std::string log = site.log("access.log");
  // A sparse hole of 2 GiB and a little more, then the lines.
  const off_t hole = (off_t{1} << 31) + 1000;
  {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, hole), 0);
    ::close(fd);
  }
  appendFile(log, "\n" + visits(0, 3, "22/Dec/2026:08:00:00"));

  // Read from its start past 2 GiB: the lines at its end are counted. The
  // position reached does not fit the file's field and is kept as 0.
  RunResult first = site.run();
  ASSERT_EQ(first.status, 0) << first.output.substr(0, 2000);
  expectCounts(first, 3, 3);
  std::string db = site.database();
  ASSERT_GE(db.size(), kFirstOffsetField + 4);
  EXPECT_EQ(storedOffset(db), 0u);

  // So the next run reads it from its start again; what was counted stays
  // counted once.
  appendFile(log, visits(10, 2, "22/Dec/2026:09:00:00"));
  RunResult second = site.run();
  ASSERT_EQ(second.status, 0) << second.output.substr(0, 2000);
  expectCounts(second, 5, 5);

  // A position past 2 GiB written as 32 bits reads back negative: it counts
  // as 0, never as a place to seek to (here: the end, past the new line).
  appendFile(log, visits(20, 1, "22/Dec/2026:10:00:00"));
  db = site.database();
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  encodeFixed32(reinterpret_cast<unsigned char*>(db.data()) + kFirstOffsetField,
                static_cast<std::uint32_t>(st.st_size));
  writeFile(site.work() + "/hitcove.db", db);
  RunResult third = site.run();
  ASSERT_EQ(third.status, 0) << third.output.substr(0, 2000);
  expectCounts(third, 6, 6);
  EXPECT_EQ(storedOffset(site.database()), 0u);
}

}  // namespace
