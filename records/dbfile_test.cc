#include "records/dbfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "loginput/logtools.h"
#include "records/pagetool.h"
#include "records/recordmemory.h"
#include "records/sitetool.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::listDir;
using testing_support::numbered;
using testing_support::Op;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// Little-endian bytes written out by hand, independent of the program's
// own encoders, so that a fault there cannot hide in both.
std::string le16(unsigned v) {
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}
std::string le32(unsigned long v) { return le16(v & 0xffff) + le16(v >> 16 & 0xffff); }
std::string field(const std::string& text, std::size_t size, char fill = '\0') {
  std::string out = text;
  if (out.size() < size) {
    out += '\0';
    out.resize(size, fill);
  }
  return out.substr(0, size);
}
std::string stamp(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
  return le16(y) + le16(mo) + le16(d) + le16(h) + le16(mi) + le16(s);
}
std::string header(const std::string& version, const std::string& last, unsigned long logs,
                   unsigned long pages, unsigned long visitors) {
  return field(version, 32) + last + le32(logs) + le32(pages) + le32(visitors);
}
std::string logRecord(const std::string& name, unsigned long offset, char fill = '\0') {
  return field(name, 256, fill) + le32(offset) + le16(0);
}
std::string pageRecord(const std::string& id, const std::string& label, unsigned long days,
                       unsigned long link = 0, char fill = '\0') {
  return field(id, 256, fill) + field(label, 256, fill) + le32(days) + le32(link);
}
std::string visitorRecord(const std::string& site, unsigned long days, unsigned long link = 0,
                          char fill = '\0') {
  return le32(link) + field(site, 80, fill) + le32(days) + le32(link);
}
std::string dayRecord(const std::string& when, unsigned count, unsigned long link = 0) {
  return le32(link) + when + le16(count);
}

class DatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    copyText(work_dir, kTextSize, dir_.path().c_str());
    ::mkdir(dir_.file("logs").c_str(), 0700);
    copyText(wwwlog_dir, kTextSize, dir_.file("logs").c_str());
    writeFile(dir_.file("logs/access.log"), std::string(1000, 'x'));
    startRun({"/~jdoe/cv.html"});
  }
  void TearDown() override { failRecordAllocation(0); }

  // What a run does before it loads the database: every list emptied, the
  // configured log and pages added.
  void startRun(const std::vector<std::string>& pages) {
    initSiteDatabase();
    initLogList();
    initPageList();
    addLogToLogList("access.log", LOGTYPE_WWW);
    for (const std::string& p : pages) addPageToPageList(p.c_str(), ("label of " + p).c_str());
  }

  std::string db() const { return dir_.file("hitcove.db"); }
  std::string previous() const { return dir_.file("_hitcove.db"); }
  std::string logPath() const { return dir_.file("logs/access.log"); }

  static void visit(const char* site, TimeStamp t) {
    ASSERT_EQ(addSiteToSiteDatabase(site, &t), 0);
  }

  // One log, one page with two day records, one visitor with one day record.
  void fillSmallDatabase() {
    log_list[0].offset = 517;
    TimeStamp p1 = makeTimeStamp(2026, 12, 20, 10, 11, 12);
    TimeStamp p2 = makeTimeStamp(2026, 12, 21, 8, 9, 10);
    updatePageInPageList("/~jdoe/cv.html", &p1);
    updatePageInPageList("/~jdoe/cv.html", &p2);
    updatePageInPageList("/~jdoe/cv.html", &p2);
    visit("a.example.de", makeTimeStamp(2026, 12, 21, 9, 30, 0));
  }

  std::string smallDatabaseBytes(const std::string& version = "2.3.0 (Beta)") const {
    return header(version, stamp(2026, 12, 21, 9, 30, 0), 1, 1, 1) + logRecord(logPath(), 517) +
           pageRecord("/~jdoe/cv.html", "label of /~jdoe/cv.html", 2) +
           dayRecord(stamp(2026, 12, 20, 10, 11, 12), 1) +
           dayRecord(stamp(2026, 12, 21, 8, 9, 10), 2) + visitorRecord("a.example.de", 1) +
           dayRecord(stamp(2026, 12, 21, 9, 30, 0), 1);
  }

  // Everything that a load restores, as text.
  static std::string state() {
    std::ostringstream out;
    auto day = [&out](const TimeStampBlock* d) {
      for (; d != nullptr; d = d->next) {
        const TimeStamp& t = d->access_time;
        out << " " << t.year << "-" << t.month << "-" << t.day << "T" << t.hour << ":" << t.minute
            << ":" << t.second << "x" << d->access_count;
      }
    };
    const TimeStamp& l = site_db.last_access;
    out << "last " << l.year << "-" << l.month << "-" << l.day << "T" << l.hour << ":" << l.minute
        << ":" << l.second << "\n";
    for (const LogEntryBlock& log : log_list) {
      if (log.logname[0] != '\0') out << "log " << log.logname << " @" << log.offset << "\n";
    }
    for (const PageEntryBlock& page : page_list) {
      if (page.page_id[0] == '\0') continue;
      out << "page " << page.page_id << ":";
      day(page.time_list);
      out << "\n";
    }
    for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
      out << "site " << v->site_id << ":";
      day(v->time_list);
      out << "\n";
    }
    return out.str();
  }

  TempDir dir_;
};

TEST_F(DatabaseFileTest, SmallDatabaseIs984BytesWithEveryFieldAtItsOffset) {
  fillSmallDatabase();
  ASSERT_EQ(saveSiteDatabase(), 0);
  std::string got = readFile(db());
  ASSERT_EQ(got.size(), 984u);
  EXPECT_EQ(got, smallDatabaseBytes());
  // A few fields by their offsets, as a reader of the format would find them.
  EXPECT_EQ(got.substr(0, 13), std::string("2.3.0 (Beta)\0", 13));
  EXPECT_EQ(got.substr(32, 2), le16(2026));
  EXPECT_EQ(got.substr(44, 12), le32(1) + le32(1) + le32(1));
  EXPECT_EQ(got.substr(56 + 256, 4), le32(517));
  EXPECT_EQ(got.substr(318 + 512, 4), le32(2));
  EXPECT_EQ(got.substr(838 + 16, 2), le16(1));
  EXPECT_EQ(got.substr(874 + 4, 12), field("a.example.de", 12));
  EXPECT_EQ(got.substr(874 + 84, 4), le32(1));
  EXPECT_EQ(got.substr(966 + 4, 2), le16(2026));
  EXPECT_EQ(site_db.visitor_entries, 1u);
  EXPECT_EQ(page_list[0].time_entries, 2u);
  EXPECT_EQ(site_visitors->time_entries, 1u);
}

TEST_F(DatabaseFileTest, SaveThenLoadGivesBackEveryListInOrder) {
  startRun({"/~jdoe/cv.html", "/~jdoe/links.html", "/~jdoe/none.html"});
  log_list[0].offset = 999;
  const char* sites[] = {"c.example", "a.example", "B.example", "a.example ", "d.example"};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 5; ++i) {
      // Days out of order on purpose: 12, 3, 7.
      Ushort day = static_cast<Ushort>(round == 0 ? 12 : round == 1 ? 3 : 7);
      visit(sites[(i + round) % 5], makeTimeStamp(2026, 11, day, static_cast<Ushort>(i), 5, 6));
    }
  }
  TimeStamp t = makeTimeStamp(2026, 11, 9, 1, 2, 3);
  for (int i = 0; i < 70000; ++i) updatePageInPageList("/~jdoe/links.html", &t);
  ASSERT_EQ(saveSiteDatabase(), 0);
  std::string before = state();
  ASSERT_NE(before.find("last 2026-11-12T4:5:6\n"), std::string::npos);
  std::string first = readFile(db());

  startRun({"/~jdoe/cv.html", "/~jdoe/links.html", "/~jdoe/none.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(state(), before);
  // A run that records nothing saves the same file again.
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(readFile(db()), first);
  EXPECT_EQ(readFile(previous()), first);
}

TEST_F(DatabaseFileTest, HeaderIsRecomputedFromTheVisitorsOnSave) {
  TimeStamp page_time = makeTimeStamp(2027, 1, 1, 0, 0, 0);
  updatePageInPageList("/~jdoe/cv.html", &page_time);  // pages do not move the cut-off
  ASSERT_EQ(saveSiteDatabase(), 0);
  std::string got = readFile(db());
  EXPECT_EQ(got.substr(32, 24), stamp(1990, 1, 1, 0, 0, 0) + le32(1) + le32(1) + le32(0));

  visit("x", makeTimeStamp(2026, 5, 2, 23, 0, 0));
  visit("y", makeTimeStamp(2026, 5, 3, 1, 0, 0));
  visit("x", makeTimeStamp(2026, 5, 1, 0, 0, 0));
  initLogList();  // no log configured any more
  ASSERT_EQ(saveSiteDatabase(), 0);
  got = readFile(db());
  EXPECT_EQ(got.substr(32, 24), stamp(2026, 5, 3, 1, 0, 0) + le32(0) + le32(1) + le32(2));
  // With no log record the page record follows the header directly.
  EXPECT_EQ(got.substr(56, 14), std::string("/~jdoe/cv.html"));
}

TEST_F(DatabaseFileTest, NoDatabaseIsAFreshStartAndTheFirstSaveLeavesOneFile) {
  EXPECT_EQ(loadSiteDatabase(), 1);
  EXPECT_EQ(site_visitors, nullptr);
  EXPECT_EQ(log_list[0].offset, 0);
  fillSmallDatabase();
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"hitcove.db", "logs"}));
  std::string first = readFile(db());
  visit("b.example", makeTimeStamp(2026, 12, 22));
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"_hitcove.db", "hitcove.db", "logs"}));
  EXPECT_EQ(readFile(previous()), first);
}

TEST_F(DatabaseFileTest, OnlyThePreviousGenerationIsLoadedAndKept) {
  writeFile(previous(), smallDatabaseBytes());
  ASSERT_EQ(loadSiteDatabase(), 0);
  ASSERT_NE(site_visitors, nullptr);
  EXPECT_STREQ(site_visitors->site_id, "a.example.de");
  visit("b.example", makeTimeStamp(2026, 12, 22));
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(readFile(previous()), smallDatabaseBytes());
  startRun({"/~jdoe/cv.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_STREQ(site_visitors->next->site_id, "b.example");
}

TEST_F(DatabaseFileTest, ADanglingLinkIsAFreshStart) {
  ASSERT_EQ(::symlink(dir_.file("gone").c_str(), db().c_str()), 0);
  EXPECT_EQ(loadSiteDatabase(), 1);
}

TEST_F(DatabaseFileTest, ADatabaseThatCannotBeOpenedFailsWithMinus1) {
  writeFile(db(), smallDatabaseBytes());
  writeFile(previous(), smallDatabaseBytes());
  for (int err : {EACCES, EIO, EMFILE}) {
    FaultEnv fault;
    ScopedEnv scoped(&fault);
    fault.failAlways(Op::kOpen, err, "hitcove.db");
    Status why;
    EXPECT_EQ(loadSiteDatabase(&why), -1) << err;
    EXPECT_EQ(why.message(), db() + ": " + std::strerror(err));
    EXPECT_EQ(why.code(), Status::codeOfErrno(err)) << err;
  }
  EXPECT_EQ(readFile(db()), smallDatabaseBytes());
  EXPECT_EQ(readFile(previous()), smallDatabaseBytes());
}

TEST_F(DatabaseFileTest, GarbageInLinkSlotsAndAfterTerminatorsChangesNothing) {
  writeFile(db(), smallDatabaseBytes());
  ASSERT_EQ(loadSiteDatabase(), 0);
  const std::string clean = state();

  const std::string dirty = field("2.3.0 (Beta)", 32, '#') + stamp(2026, 12, 21, 9, 30, 0) +
                            le32(1) + le32(1) + le32(1) + logRecord(logPath(), 517, '@') +
                            pageRecord("/~jdoe/cv.html", "label", 2, 0xdeadbeef, '%') +
                            dayRecord(stamp(2026, 12, 20, 10, 11, 12), 1, 0xffffffff) +
                            dayRecord(stamp(2026, 12, 21, 8, 9, 10), 2, 0x12345678) +
                            visitorRecord("a.example.de", 1, 0xcafebabe, '!') +
                            dayRecord(stamp(2026, 12, 21, 9, 30, 0), 1, 1);
  ASSERT_EQ(dirty.size(), 984u);
  writeFile(db(), dirty);
  startRun({"/~jdoe/cv.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(state(), clean);
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(readFile(db()), smallDatabaseBytes());  // the label comes from the configuration
}

TEST_F(DatabaseFileTest, AForeignVersionLoadsAndIsRewritten) {
  writeFile(db(), smallDatabaseBytes("1.9 (some other writer)"));
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_STREQ(site_db.version, "1.9 (some other writer)");
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_EQ(readFile(db()), smallDatabaseBytes());
}

TEST_F(DatabaseFileTest, StringsWithoutTerminatorEndAtTheirField) {
  const std::string long_site(80, 's');
  const std::string long_id(256, 'p');
  writeFile(db(), header(std::string(32, 'v'), stamp(2026, 1, 1, 0, 0, 0), 1, 1, 1) +
                      logRecord(std::string(256, 'l'), 5) +
                      pageRecord(long_id, std::string(256, 'q'), 0) + visitorRecord(long_site, 1) +
                      dayRecord(stamp(2026, 1, 1, 0, 0, 0), 3));
  startRun({long_id.substr(0, 255)});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(std::strlen(site_db.version), 31u);
  ASSERT_NE(site_visitors, nullptr);
  EXPECT_EQ(std::string(site_visitors->site_id), long_site.substr(0, 79));
  // The cut name is the one the visitor is found by.
  visit(long_site.c_str(), makeTimeStamp(2026, 1, 1, 1, 0, 0));
  EXPECT_EQ(site_visitors->next, nullptr);
  EXPECT_EQ(site_visitors->time_list->access_count, 4);
}

TEST_F(DatabaseFileTest, AVisitorWithoutDayRecordsIsDropped) {
  writeFile(db(), header("x", stamp(2026, 1, 2, 0, 0, 0), 0, 0, 3) + visitorRecord("empty", 0) +
                      visitorRecord("kept", 1) + dayRecord(stamp(2026, 1, 2, 0, 0, 0), 2) +
                      visitorRecord("empty", 0));
  ASSERT_EQ(loadSiteDatabase(), 0);
  ASSERT_NE(site_visitors, nullptr);
  EXPECT_STREQ(site_visitors->site_id, "kept");
  EXPECT_EQ(site_visitors->next, nullptr);
  visit("empty", makeTimeStamp(2026, 1, 3));
  EXPECT_STREQ(site_visitors->next->site_id, "empty");
}

// The loaded visitors are indexed in one batch; names that repeat far apart
// in the file still count for their first visitor, and a new name after them
// becomes a new visitor at the end.
TEST_F(DatabaseFileTest, ManyLoadedVisitorsAreFoundByTheirFirstRecord) {
  const int kNames = 40;
  std::string file = header("x", stamp(2026, 1, 2, 0, 0, 0), 0, 0, 2 * kNames);
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kNames; ++i) {
      file += visitorRecord(numbered("s", i).c_str(), 1) +
              dayRecord(stamp(2026, 1, 1, 0, 0, 0), static_cast<Ushort>(round + 1));
    }
  }
  writeFile(db(), file);
  ASSERT_EQ(loadSiteDatabase(), 0);
  for (int i = 0; i < kNames; ++i) {
    visit(numbered("s", i).c_str(), makeTimeStamp(2026, 1, 1, 1, 0, 0));
  }
  visit("new", makeTimeStamp(2026, 1, 3));
  int n = 0;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next, ++n) {
    std::string expected = n < 2 * kNames ? numbered("s", n % kNames) : "new";
    ASSERT_EQ(v->site_id, expected) << n;
    // The first of each name: stored 1 and the visit; the second: stored 2.
    Ushort count = n < 2 * kNames ? 2 : 1;
    EXPECT_EQ(v->time_list->access_count, count) << v->site_id << " at " << n;
  }
  EXPECT_EQ(n, 2 * kNames + 1);
}

// A visitor's block is as long as its name: names of every length, loaded
// and recorded side by side, each keep their own characters and counts
// through a visit, a save and a second load.
TEST_F(DatabaseFileTest, NamesOfEveryLengthKeepTheirBlocksApart) {
  auto nameOf = [](int length, char fill) {
    return std::string(static_cast<std::size_t>(length), fill);
  };
  std::string file = header("x", stamp(2026, 1, 2, 0, 0, 0), 0, 0, 80);
  for (int length = 1; length <= 80; ++length) {
    // Two day records: the first one's link, right after the block, is not 0.
    file += visitorRecord(nameOf(length, static_cast<char>('a' + length % 26)), 2) +
            dayRecord(stamp(2026, 1, 1, 0, 0, 0), static_cast<Ushort>(length)) +
            dayRecord(stamp(2025, 12, 31, 0, 0, 0), 1);
  }
  writeFile(db(), file);
  ASSERT_EQ(loadSiteDatabase(), 0);
  for (int length = 1; length <= 79; ++length) {
    visit(nameOf(length, static_cast<char>('a' + length % 26)).c_str(),
          makeTimeStamp(2026, 1, 1, 1, 0, 0));
    visit(nameOf(length, static_cast<char>('A' + length % 26)).c_str(),
          makeTimeStamp(2026, 1, 2, 1, 0, 0));
  }
  auto expectNames = [&]() {
    const VisitorEntryBlock* v = site_visitors;
    // The stored 80-character name is cut to 79 and is the second of that name.
    for (int length = 1; length <= 80; ++length, v = v->next) {
      ASSERT_NE(v, nullptr);
      const int cut = length == 80 ? 79 : length;
      ASSERT_EQ(v->site_id, nameOf(cut, static_cast<char>('a' + length % 26))) << length;
      const int visits = length == 80 ? 0 : 1;
      EXPECT_EQ(v->time_list->access_count, length + visits) << length;
    }
    for (int length = 1; length <= 79; ++length, v = v->next) {
      ASSERT_NE(v, nullptr);
      ASSERT_EQ(v->site_id, nameOf(length, static_cast<char>('A' + length % 26))) << length;
      EXPECT_EQ(v->time_list->access_count, 1) << length;
    }
    EXPECT_EQ(v, nullptr);
  };
  expectNames();
  ASSERT_EQ(saveSiteDatabase(), 0);
  const std::string saved = readFile(db());
  startRun({"/~jdoe/cv.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  expectNames();
  ASSERT_EQ(saveSiteDatabase(), 0);
  EXPECT_TRUE(readFile(db()) == saved);
}

TEST_F(DatabaseFileTest, AStoredNameTwiceKeepsBothVisitorsAndCountsForTheFirst) {
  writeFile(db(), header("x", stamp(2026, 1, 2, 0, 0, 0), 0, 0, 2) + visitorRecord("twice", 1) +
                      dayRecord(stamp(2026, 1, 1, 0, 0, 0), 1) + visitorRecord("twice", 1) +
                      dayRecord(stamp(2026, 1, 2, 0, 0, 0), 5));
  ASSERT_EQ(loadSiteDatabase(), 0);
  visit("twice", makeTimeStamp(2026, 1, 2, 1, 0, 0));
  EXPECT_EQ(state(),
            "last 2026-1-2T0:0:0\n"
            "log " +
                logPath() +
                " @0\n"
                "page /~jdoe/cv.html:\n"
                "site twice: 2026-1-1T0:0:0x1 2026-1-2T1:0:0x1\n"
                "site twice: 2026-1-2T0:0:0x5\n");
}

// Where a file is cut, and what the status of each cut is, the walk's tests
// show (records/dbreader_test.cc); the loader adds the cause.
TEST_F(DatabaseFileTest, AReadErrorCountsAsAnIncompleteRecordAndNamesTheSystemsReason) {
  writeFile(db(), smallDatabaseBytes());
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  fault.failNth(Op::kRead, 1, EIO, "hitcove.db");
  Status why;
  EXPECT_EQ(loadSiteDatabase(&why), -1);
  EXPECT_EQ(why.message(), db() + ": " + std::strerror(EIO));
  EXPECT_EQ(why.code(), Status::codeOfErrno(EIO));
}

// A cut in each part of the small file: the loader's status is the walk's
// (records/dbreader_test.cc cuts a file at every length), and its cause
// names the part and calls the file corrupt.
TEST_F(DatabaseFileTest, ACutFileNamesThePartThatIsCutAndIsCorrupt) {
  const std::string full = smallDatabaseBytes();
  struct Case {
    std::size_t length;
    Int status;
    const char* what;
  };
  // header, log, page, two page days, visitor, visitor day
  const Case cases[] = {{30, -1, "header incomplete, or the file cannot be read"},
                        {100, -2, "a log record is incomplete"},
                        {500, -3, "a page record is incomplete"},
                        {850, -5, "a page's day record is incomplete"},
                        {900, -7, "a visitor record is incomplete"},
                        {970, -9, "a visitor's day record is incomplete"}};
  for (const Case& c : cases) {
    writeFile(db(), full.substr(0, c.length));
    startRun({"/~jdoe/cv.html"});
    Status why;
    ASSERT_EQ(loadSiteDatabase(&why), c.status) << "cut at " << c.length;
    EXPECT_EQ(why.message(), db() + ": " + c.what);
    EXPECT_EQ(why.code(), StatusCode::kCorrupt) << "cut at " << c.length;
  }
  writeFile(db(), full + "anything after the last record");
  startRun({"/~jdoe/cv.html"});
  Status why;
  EXPECT_EQ(loadSiteDatabase(&why), 0);
  EXPECT_EQ(why.code(), StatusCode::kOk);
}

TEST_F(DatabaseFileTest, CountsThatPromiseMoreThanTheFileHoldsFailCleanly) {
  const std::string day = dayRecord(stamp(2026, 1, 1, 0, 0, 0), 1);
  struct Case {
    std::string bytes;
    Int status;
  };
  const Case cases[] = {
      {header("x", stamp(2026, 1, 1, 0, 0, 0), 0xffffffff, 0, 0), -2},
      {header("x", stamp(2026, 1, 1, 0, 0, 0), 0, 0xffffffff, 0), -3},
      {header("x", stamp(2026, 1, 1, 0, 0, 0), 0, 1, 0) +
           pageRecord("/~jdoe/cv.html", "", 0xffffffff) + day,
       -5},
      {header("x", stamp(2026, 1, 1, 0, 0, 0), 0, 0, 0xffffffff) + visitorRecord("v", 1) + day, -7},
      {header("x", stamp(2026, 1, 1, 0, 0, 0), 0, 0, 1) + visitorRecord("v", 0xffffffff) + day, -9},
  };
  for (const Case& c : cases) {
    writeFile(db(), c.bytes);
    startRun({"/~jdoe/cv.html"});
    EXPECT_EQ(loadSiteDatabase(), c.status);
  }
}

TEST_F(DatabaseFileTest, StoredLogPositionsReachTheLogList) {
  struct Case {
    unsigned long stored;
    std::int64_t restored;
  };
  // 1000 bytes in the log: a position beyond it or a negative one restarts at 0.
  const Case cases[] = {{0, 0},    {517, 517},        {1000, 1000},
                        {1001, 0}, {0x80000000UL, 0}, {0xffffffffUL, 0}};
  for (const Case& c : cases) {
    writeFile(db(), header("x", stamp(2026, 1, 1, 0, 0, 0), 2, 0, 0) +
                        logRecord(logPath(), c.stored) +
                        logRecord(dir_.file("logs/unconfigured.log"), 3));
    startRun({});
    ASSERT_EQ(loadSiteDatabase(), 0);
    EXPECT_EQ(log_list[0].offset, c.restored) << c.stored;
    EXPECT_EQ(log_list[1].logname[0], '\0');
  }
}

// Files of older versions may hold another kind in a log record: the record
// is a web server log's all the same, and the save stores the kind as 0.
TEST_F(DatabaseFileTest, ALogRecordOfAnyKindRestoresItsPositionAndIsSavedAsAWebLog) {
  for (unsigned kind : {0u, 1u, 2u, 0xffffu}) {
    writeFile(db(), header("x", stamp(2026, 1, 1, 0, 0, 0), 1, 0, 0) + field(logPath(), 256) +
                        le32(517) + le16(kind));
    startRun({});
    ASSERT_EQ(loadSiteDatabase(), 0) << kind;
    EXPECT_EQ(log_list[0].offset, 517) << kind;
    ASSERT_EQ(saveSiteDatabase(), 0);
    EXPECT_EQ(readFile(db()).substr(56, 262), logRecord(logPath(), 517)) << kind;
  }
}

TEST_F(DatabaseFileTest, PositionsBeyondTheFieldAreSavedAsZero) {
  struct Case {
    std::int64_t offset;
    unsigned long stored;
  };
  const Case cases[] = {
      {2147483647LL, 2147483647UL}, {2147483648LL, 0}, {5000000000LL, 0}, {-1, 0}};
  for (const Case& c : cases) {
    log_list[0].offset = c.offset;
    ASSERT_EQ(saveSiteDatabase(), 0);
    EXPECT_EQ(readFile(db()).substr(56 + 256, 4), le32(c.stored)) << c.offset;
  }
}

// Each configured page keeps its own stored counts over repeated runs, even
// when it is configured twice or its id is part of another configured id.
TEST_F(DatabaseFileTest, EveryPageKeepsItsOwnCountsOverThreeRuns) {
  const std::vector<std::string> config = {"page.html", "mypage.html", "page.html", "cv.html"};
  auto days = [](unsigned day_of_month, unsigned count) {
    return dayRecord(stamp(2026, 3, day_of_month, 0, 0, 0), count);
  };
  writeFile(db(), header("x", stamp(2026, 3, 9, 0, 0, 0), 0, 5, 1) +
                      pageRecord("mypage.html", "", 1) + days(2, 2) +     // B
                      pageRecord("page.html", "", 1) + days(1, 1) +       // A
                      pageRecord("old.html", "", 1) + days(9, 9) +        // not configured
                      pageRecord("page.html", "", 1) + days(3, 3) +       // C
                      pageRecord("/~jdoe/cv.html", "", 1) + days(4, 4) +  // shortened id
                      visitorRecord("v", 1) + days(9, 1));
  const std::string want =
      "page page.html: 2026-3-1T0:0:0x1\n"
      "page mypage.html: 2026-3-2T0:0:0x2\n"
      "page page.html: 2026-3-3T0:0:0x3\n"
      "page cv.html: 2026-3-4T0:0:0x4\n"
      "site v: 2026-3-9T0:0:0x1\n";
  for (int run = 0; run < 3; ++run) {
    startRun(config);
    initLogList();
    ASSERT_EQ(loadSiteDatabase(), 0) << run;
    EXPECT_EQ(state(), "last 2026-3-9T0:0:0\n" + want) << run;
    ASSERT_EQ(saveSiteDatabase(), 0);
  }
  // The page no longer configured is gone from the file.
  EXPECT_EQ(readFile(db()).find("old.html"), std::string::npos);
}

TEST_F(DatabaseFileTest, AConfiguredPageWithoutAStoredRecordIsSavedWithoutDays) {
  writeFile(db(), smallDatabaseBytes());
  startRun({"/~jdoe/cv.html", "/~jdoe/new.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(page_list[1].time_list, nullptr);
  ASSERT_EQ(saveSiteDatabase(), 0);
  std::string got = readFile(db());
  ASSERT_EQ(got.size(), 984u + 520u);
  EXPECT_EQ(got.substr(874, 520), pageRecord("/~jdoe/new.html", "label of /~jdoe/new.html", 0));
}

TEST_F(DatabaseFileTest, LoadedDaysKeepCountingWhereTheyLeftOff) {
  writeFile(db(), header("x", stamp(2026, 1, 3, 0, 0, 0), 0, 1, 1) +
                      pageRecord("/~jdoe/cv.html", "", 2) +
                      dayRecord(stamp(2026, 1, 3, 5, 0, 0), 7) +
                      dayRecord(stamp(2026, 1, 1, 5, 0, 0), 1) + visitorRecord("v", 2) +
                      dayRecord(stamp(2026, 1, 3, 5, 0, 0), 7) +
                      dayRecord(stamp(2026, 1, 1, 5, 0, 0), 1));
  ASSERT_EQ(loadSiteDatabase(), 0);
  TimeStamp t = makeTimeStamp(2026, 1, 3, 6, 0, 0);
  visit("v", t);
  updatePageInPageList("/~jdoe/cv.html", &t);
  EXPECT_EQ(state(),
            "last 2026-1-3T0:0:0\n"
            "log " +
                logPath() +
                " @0\n"
                "page /~jdoe/cv.html: 2026-1-3T6:0:0x8 2026-1-1T5:0:0x1\n"
                "site v: 2026-1-3T6:0:0x8 2026-1-1T5:0:0x1\n");
}

TEST_F(DatabaseFileTest, OutOfMemoryWhileLoadingGivesTheStatusOfTheBlock) {
  fillSmallDatabase();
  for (int i = 0; i < 300; ++i) visit(numbered("s", i).c_str(), makeTimeStamp(2026, 12, 1));
  ASSERT_EQ(saveSiteDatabase(), 0);
  std::set<Int> seen;
  for (long nth = 1;; ++nth) {
    startRun({"/~jdoe/cv.html"});
    failRecordAllocation(nth);
    Status why;
    Int status = loadSiteDatabase(&why);
    failRecordAllocation(0);
    if (status == 0) break;
    ASSERT_TRUE(status == -4 || status == -6 || status == -8) << nth << ": " << status;
    EXPECT_TRUE(why.isNoMemory()) << nth << ": " << why.message();
    seen.insert(status);
  }
  EXPECT_EQ(seen, (std::set<Int>{-4, -6, -8}));
}

// A save over two existing generations, made to fail at one step.
class SaveFaultTest : public DatabaseFileTest {
 protected:
  void SetUp() override {
    DatabaseFileTest::SetUp();
    writeFile(previous(), "generation 0");
    fillSmallDatabase();
    // Enough visitors that the file takes several writes.
    for (int i = 0; i < 4000; ++i) visit(numbered("site", i).c_str(), makeTimeStamp(2026, 12, 2));
    ASSERT_EQ(saveSiteDatabase(), 0);
    ASSERT_EQ(saveSiteDatabase(), 0);
    old_ = readFile(db());
    writeFile(previous(), "generation 0");
    visit("new.example", makeTimeStamp(2026, 12, 23));
  }

  // After any outcome: no temporary file, and a database that loads as the
  // old or (after success) the new one.
  void expectWholeGenerations(Int rc, const std::string& what) {
    EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"_hitcove.db", "hitcove.db", "logs"}))
        << what;
    if (rc == 0) {
      EXPECT_EQ(readFile(previous()), old_) << what;
      EXPECT_NE(readFile(db()), old_) << what;
    } else {
      EXPECT_EQ(readFile(db()), old_) << what;
      std::string prev = readFile(previous());
      EXPECT_TRUE(prev == "generation 0" || prev == old_) << what;
    }
    startRun({"/~jdoe/cv.html"});
    EXPECT_EQ(loadSiteDatabase(), 0) << what;
    bool has_new = false;
    for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
      has_new = has_new || std::strcmp(v->site_id, "new.example") == 0;
    }
    EXPECT_EQ(has_new, rc == 0) << what;
  }

  std::string old_;
};

TEST_F(SaveFaultTest, AFailureAtAnyStepLeavesTheOldDatabaseAndNoTemporaryFile) {
  struct Step {
    Op op;
    int err;
    const char* name;
  };
  const Step steps[] = {
      {Op::kOpen, EACCES, "create"}, {Op::kWrite, ENOSPC, "write"},   {Op::kSync, EIO, "sync"},
      {Op::kClose, EIO, "close"},    {Op::kRemove, EACCES, "remove"}, {Op::kLink, EIO, "link"},
      {Op::kRename, EIO, "rename"},
  };
  for (const Step& s : steps) {
    for (int nth = 1;; ++nth) {
      std::string what = std::string(s.name) + numbered(" #", nth);
      FaultEnv fault;
      Int rc;
      Status why;
      {
        ScopedEnv scoped(&fault);
        fault.failNth(s.op, nth, s.err);
        rc = saveSiteDatabase(&why);
      }
      if (fault.calls(s.op) < nth) {
        EXPECT_EQ(rc, 0) << what;  // the save made fewer such calls: it went through
        SetUp();                   // the old generations back for the next step
        break;
      }
      EXPECT_EQ(rc, -1) << what;
      // The cause names a file of the working directory and the system's reason.
      EXPECT_EQ(why.message().rfind(std::string(work_dir) + "/", 0), 0u)
          << what << ": " << why.message();
      EXPECT_NE(why.message().find(std::string(": ") + std::strerror(s.err)), std::string::npos)
          << what << ": " << why.message();
      expectWholeGenerations(rc, what);
      SetUp();
    }
  }
}

TEST_F(SaveFaultTest, AFullDiskFailsTheSave) {
  FaultEnv fault;
  Int rc;
  {
    ScopedEnv scoped(&fault);
    fault.setDiskSpace(100000);
    rc = saveSiteDatabase();
  }
  EXPECT_EQ(rc, -1);
  expectWholeGenerations(rc, "disk full");
}

TEST_F(SaveFaultTest, WithoutHardLinksTheGenerationsMoveByRenames) {
  for (int err : {EPERM, ENOTSUP, EXDEV}) {
    FaultEnv fault;
    Int rc;
    {
      ScopedEnv scoped(&fault);
      fault.failAlways(Op::kLink, err);
      rc = saveSiteDatabase();
    }
    EXPECT_EQ(rc, 0) << err;
    expectWholeGenerations(rc, numbered("no links ", err));
    SetUp();
  }
}

TEST_F(SaveFaultTest, WithoutHardLinksAFailedFinalRenamePutsTheOldFileBack) {
  FaultEnv fault;
  Int rc;
  {
    ScopedEnv scoped(&fault);
    fault.failAlways(Op::kLink, EPERM);
    fault.failNth(Op::kRename, 2, EIO);  // the rename of the new file into place
    rc = saveSiteDatabase();
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(listDir(dir_.path()), (std::vector<std::string>{"hitcove.db", "logs"}));
  EXPECT_EQ(readFile(db()), old_);
}

TEST_F(SaveFaultTest, ADirectoryThatCannotBeSyncedKeepsTheNewFile) {
  FaultEnv fault;
  Int rc;
  {
    ScopedEnv scoped(&fault);
    fault.failAlways(Op::kSyncDir, EINVAL);
    rc = saveSiteDatabase();
  }
  EXPECT_EQ(rc, 0);
  expectWholeGenerations(rc, "directory sync");
}

TEST_F(SaveFaultTest, AStaleTemporaryFileFromACrashIsReplaced) {
  writeFile(dir_.file("hitcove.db.tmp"), "half a file");
  writeFile(dir_.file("_hitcove.db.tmp"), "half a link");
  ASSERT_EQ(saveSiteDatabase(), 0);
  expectWholeGenerations(0, "stale temporary files");
}

// A run stopped right after "_hitcove.db" became a second name of
// "hitcove.db": the next save must still leave no temporary name behind.
TEST_F(SaveFaultTest, PreviousGenerationThatIsTheSameFileLeavesNoTemporaryName) {
  ASSERT_EQ(::unlink(dir_.file("_hitcove.db").c_str()) == 0 || errno == ENOENT, true);
  ASSERT_EQ(::link(dir_.file("hitcove.db").c_str(), dir_.file("_hitcove.db").c_str()), 0);
  ASSERT_EQ(saveSiteDatabase(), 0);
  expectWholeGenerations(0, "same file under both names");
}

}  // namespace

// The key names a database to its positions file. A run that records a visit
// by a known site at the newest visit's time, from a log whose position is
// stored as 0 (past 2 GiB), changes neither the header nor the log records:
// the key must still tell the two files apart, or the old positions file of a
// run stopped between its two saves would be taken for the new database's and
// the visit read and counted again. A load gives the key its save gave.
TEST_F(DatabaseFileTest, KeyTellsApartDatabasesThatDifferOnlyInACount) {
  log_list[0].offset = 5000000000LL;
  fillSmallDatabase();
  ASSERT_EQ(saveSiteDatabase(), 0);
  const std::uint64_t before = getDatabaseKey();
  const std::string before_bytes = readFile(db());
  visit("a.example.de", makeTimeStamp(2026, 12, 21, 9, 30, 0));
  ASSERT_EQ(saveSiteDatabase(), 0);
  const std::uint64_t after = getDatabaseKey();
  // Same header, same log record; only the day count differs.
  ASSERT_EQ(readFile(db()).substr(0, 56 + 262), before_bytes.substr(0, 56 + 262));
  EXPECT_NE(after, before);

  startRun({"/~jdoe/cv.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(getDatabaseKey(), after);
  writeFile(db(), before_bytes);
  startRun({"/~jdoe/cv.html"});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(getDatabaseKey(), before);
  // A page no longer configured is dropped, but its day records are part
  // of the file the key names.
  startRun({});
  ASSERT_EQ(loadSiteDatabase(), 0);
  EXPECT_EQ(getDatabaseKey(), before);
}

namespace {

// A database of visitors named by number with one to four day records each,
// written with the hand encoders above; the bytes a save of it must give.
std::string manyVisitorsBytes(const std::string& log_path, long visitors) {
  std::string body;
  TimeStamp latest{2026, 1, 1, 0, 0, 0};
  for (long i = 0; i < visitors; ++i) {
    // Names of every length up to the longest a visitor keeps.
    std::string name = numbered("v", i) + std::string(static_cast<std::size_t>(i % 70), 'n');
    unsigned days = 1 + static_cast<unsigned>(i % 4);
    body += visitorRecord(name, days);
    for (unsigned d = 0; d < days; ++d) {
      unsigned day = 1 + static_cast<unsigned>((i + d) % 28);
      unsigned second = static_cast<unsigned>(i % 60);
      body += dayRecord(stamp(2026, 11, day, 12, 0, second), 1 + (i + d) % 500);
      TimeStamp t{2026, 11, static_cast<Ushort>(day), 12, 0, static_cast<Ushort>(second)};
      if (compareTimeStamps(&t, &latest) > 0) latest = t;
    }
  }
  std::string last =
      stamp(latest.year, latest.month, latest.day, latest.hour, latest.minute, latest.second);
  return header("2.3.0 (Beta)", last, 1, 1, static_cast<unsigned long>(visitors)) +
         logRecord(log_path, 517) + pageRecord("/~jdoe/cv.html", "label of /~jdoe/cv.html", 1) +
         dayRecord(stamp(2026, 11, 3, 1, 2, 3), 7) + body;
}

}  // namespace

// Files far larger than the reader's and the writer's buffers, so that
// records straddle every buffer boundary and the header is rewritten after
// it went to the disk: a load and a save give back the same bytes, and a
// file cut deep inside still fails with the status of the record it cuts.
TEST_F(DatabaseFileTest, LargeDatabasesLoadAndSaveByteForByte) {
  struct Case {
    long visitors;
  };
  const Case cases[] = {{9000}, {260000}};
  for (const Case& c : cases) {
    const std::string bytes = manyVisitorsBytes(logPath(), c.visitors);
    writeFile(db(), bytes);
    startRun({"/~jdoe/cv.html"});
    ASSERT_EQ(loadSiteDatabase(), 0) << c.visitors;
    long loaded = 0;
    for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) ++loaded;
    EXPECT_EQ(loaded, c.visitors);
    EXPECT_EQ(log_list[0].offset, 517);
    ASSERT_EQ(saveSiteDatabase(), 0) << c.visitors;
    ASSERT_EQ(readFile(db()).size(), bytes.size());
    EXPECT_TRUE(readFile(db()) == bytes) << c.visitors;

    // Cut inside the visitor record and inside the day record that follow
    // the first 200000 bytes of visitors.
    const std::size_t visitors_start = 56 + 262 + 520 + 18;
    std::size_t at = visitors_start;
    long i = 0;
    while (at < visitors_start + 200000) {
      at += 92 + 18 * (1 + static_cast<std::size_t>(i % 4));
      ++i;
    }
    const struct {
      std::size_t length;
      Int status;
    } cuts[] = {{at + 50, LOADSTATUS_VISITOR}, {at + 92 + 9, LOADSTATUS_VISITOR_DAY}};
    for (const auto& cut : cuts) {
      writeFile(db(), bytes.substr(0, cut.length));
      startRun({"/~jdoe/cv.html"});
      EXPECT_EQ(loadSiteDatabase(), cut.status) << c.visitors << " cut at " << cut.length;
    }
  }
}

namespace {

std::string caught_diagnostics;

void catchDiagnostic(const std::string& line) { caught_diagnostics += line; }

// The lists of state() alone: what a load made of the day records.
std::string loadedLists(const std::string& state) {
  std::istringstream in(state);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("page ", 0) == 0 || line.rfind("site ", 0) == 0) out += line + "\n";
  }
  return out;
}

}  // namespace

// Day records of one list that repeat a date: the loader merges them into the
// first of that date, leaves every other record where it stood, says so in
// one line, and the next save writes them merged.
TEST_F(DatabaseFileTest, DayRecordsThatRepeatADateAreMergedAsTheyAreLoaded) {
  const std::string d1 = stamp(2026, 12, 22, 8, 0, 0);
  const std::string d1_later = stamp(2026, 12, 22, 9, 30, 0);
  const std::string d2 = stamp(2026, 12, 21, 10, 0, 0);
  const std::string d3 = stamp(2026, 12, 23, 7, 0, 0);
  const std::string cv = pageRecord("/~jdoe/cv.html", "", 0);
  auto site = [](const std::string& name, std::initializer_list<std::string> days) {
    std::string out = visitorRecord(name, days.size());
    for (const std::string& d : days) out += d;
    return out;
  };
  auto page = [](std::initializer_list<std::string> days) {
    std::string out = pageRecord("/~jdoe/cv.html", "", days.size());
    for (const std::string& d : days) out += d;
    return out;
  };
  struct Case {
    const char* name;
    unsigned long visitors;
    std::string lists;  // the page record and the visitor records, with their days
    std::string want;   // loadedLists of the load
    unsigned long merged, merged_visitors, merged_pages;
  };
  const Case cases[] = {
      {"ThreeRecordsOfTodayForOneVisitor", 1,
       cv + site("v", {dayRecord(d1, 1), dayRecord(d1_later, 1), dayRecord(d1, 1)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-22T9:30:0x3\n", 2, 1, 0},
      {"TheLaterTimeIsKeptWhereverItStands", 1,
       cv + site("v", {dayRecord(d1_later, 2), dayRecord(d1, 5)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-22T9:30:0x7\n", 1, 1, 0},
      {"CountsStopAt65535", 1, cv + site("v", {dayRecord(d1, 65000), dayRecord(d1, 1000)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-22T8:0:0x65535\n", 1, 1, 0},
      {"OutOfOrderDatesKeepTheirOrderAndTheMergedRecordItsPlace", 1,
       cv + site("v", {dayRecord(d3, 1), dayRecord(d1, 2), dayRecord(d2, 3), dayRecord(d1, 4),
                       dayRecord(d3, 5), dayRecord(d2, 6)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-23T7:0:0x6 2026-12-22T8:0:0x6 "
       "2026-12-21T10:0:0x9\n",
       3, 1, 0},
      {"OutOfOrderDatesWithoutARepeatStayAsTheyAre", 1,
       cv + site("v", {dayRecord(d3, 1), dayRecord(d1, 2), dayRecord(d2, 3)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-23T7:0:0x1 2026-12-22T8:0:0x2 "
       "2026-12-21T10:0:0x3\n",
       0, 0, 0},
      {"AWatchedPageRepeatingADate", 1,
       page({dayRecord(d2, 1), dayRecord(d1, 2), dayRecord(d1_later, 3)}) +
           site("v", {dayRecord(d1, 1)}),
       "page /~jdoe/cv.html: 2026-12-21T10:0:0x1 2026-12-22T9:30:0x5\nsite v: 2026-12-22T8:0:0x1\n",
       1, 0, 1},
      {"EachListIsMergedOnItsOwn", 3,
       page({dayRecord(d1, 1), dayRecord(d1, 1)}) +
           site("a", {dayRecord(d1, 1), dayRecord(d1, 2)}) + site("b", {dayRecord(d1, 4)}) +
           site("c", {dayRecord(d2, 1), dayRecord(d1, 1), dayRecord(d2, 1)}),
       "page /~jdoe/cv.html: 2026-12-22T8:0:0x2\nsite a: 2026-12-22T8:0:0x3\n"
       "site b: 2026-12-22T8:0:0x4\nsite c: 2026-12-21T10:0:0x2 2026-12-22T8:0:0x1\n",
       3, 2, 1},
      {"OneDateInTwoVisitorsOfOneNameIsNoRepeat", 2,
       cv + site("twice", {dayRecord(d1, 1)}) + site("twice", {dayRecord(d1, 2)}),
       "page /~jdoe/cv.html:\nsite twice: 2026-12-22T8:0:0x1\nsite twice: 2026-12-22T8:0:0x2\n", 0,
       0, 0},
      {"ADateInAnotherYearOrMonthIsAnotherDate", 1,
       cv + site("v", {dayRecord(d1, 1), dayRecord(stamp(2025, 12, 22, 8, 0, 0), 1),
                       dayRecord(stamp(2026, 11, 22, 8, 0, 0), 1)}),
       "page /~jdoe/cv.html:\nsite v: 2026-12-22T8:0:0x1 2025-12-22T8:0:0x1 "
       "2026-11-22T8:0:0x1\n",
       0, 0, 0},
  };
  setDiagnosticSink(catchDiagnostic);
  for (const Case& c : cases) {
    writeFile(db(), header("x", d3, 0, 1, c.visitors) + c.lists);
    ::unlink(previous().c_str());
    startRun({"/~jdoe/cv.html"});
    caught_diagnostics.clear();
    ASSERT_EQ(loadSiteDatabase(), 0) << c.name;
    EXPECT_EQ(loadedLists(state()), c.want) << c.name;
    const std::string warning =
        c.merged == 0
            ? ""
            : "hitcove: " + db() + ": day records merged into an earlier one of their date: " +
                  std::to_string(c.merged) + " (visitors: " + std::to_string(c.merged_visitors) +
                  ", watched pages: " + std::to_string(c.merged_pages) +
                  "); the next save writes them merged\n";
    EXPECT_EQ(caught_diagnostics, warning) << c.name;

    // Saved merged: the file shrinks by the records merged, and loads again
    // as it was, without a word.
    ASSERT_EQ(saveSiteDatabase(), 0) << c.name;
    const std::size_t day_records = (c.lists.size() - (c.visitors * 92 + 520)) / 18;
    EXPECT_EQ(readFile(db()).size(),
              56 + 262 + 520 + c.visitors * 92 + (day_records - c.merged) * 18)
        << c.name;
    startRun({"/~jdoe/cv.html"});
    caught_diagnostics.clear();
    ASSERT_EQ(loadSiteDatabase(), 0) << c.name;
    EXPECT_EQ(loadedLists(state()), c.want) << c.name;
    EXPECT_EQ(caught_diagnostics, "") << c.name;
  }
  setDiagnosticSink(nullptr);
}

// The database that overflowed the list of today's visitors: one visitor
// with three day records of today, 202 bytes. Merged, today's figures count
// it once, beside all three visits.
TEST_F(DatabaseFileTest, ThreeRecordsOfTodayCountOneVisitorToday) {
  const std::string today = stamp(2026, 12, 22, 10, 0, 0);
  const std::string bytes = header("2.3.0 (Beta)", today, 0, 0, 1) + visitorRecord("v", 3) +
                            dayRecord(today, 1) + dayRecord(today, 1) + dayRecord(today, 1);
  ASSERT_EQ(bytes.size(), 202u);
  writeFile(db(), bytes);
  startRun({});
  setDiagnosticSink([](const std::string&) {});
  ASSERT_EQ(loadSiteDatabase(), 0);
  setDiagnosticSink(nullptr);
  const TimeStamp now = makeTimeStamp(2026, 12, 22, 12, 0, 0);
  SiteSummaryHolder holder(&now, 3);
  ASSERT_TRUE(holder.available());
  const SiteSummaryBlock& s = *holder.get();
  EXPECT_EQ(s.daily_unique, 1u);
  EXPECT_EQ(s.daily_total, 3u);
  EXPECT_EQ(s.unique, 1u);
  EXPECT_EQ(s.total, 3u);
  EXPECT_EQ(s.days[0].unique, 1u);
  VisitorEntryBlock** list = nullptr;
  EXPECT_EQ(getDailyList(&now, &list), 1);
  std::free(list);
}
