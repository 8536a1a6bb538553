// End-to-end runs of the real binary over several runs: the database file,
// its previous generation and incremental reading of the logs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::appendFile;
using testing_support::listDir;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// The number follows the dots directly, so foundLine(1) does not match a run that found 11 or 21.
// It counts the entries read in this run, whether or not they add to the visit counts.
std::string foundLine(unsigned long n) {
  return "Processing new logfile entries..." + std::to_string(n) + " found - Done!\n";
}

// Here u is the number of different sites and t that of their visits. The line for the day reads
// "Unique visits today:", so this text matches the overall figures alone.
std::string overall(unsigned long u, unsigned long t) {
  return "   Unique visits: " + std::to_string(u) + " (" + std::to_string(t) + " total)\n";
}

bool has(const RunResult& r, const std::string& text) {
  return r.output.find(text) != std::string::npos;
}

// Two sites, three visits, three dates: a run over these lines alone gives overall(2, 3). Site a
// has visits on two days and so two day records, b has one.
std::string threeVisits() {
  return logLine("a.example.de", "20/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("b.example.de", "21/Dec/2026:10:00:00", "/~jdoe/") +
         logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/");
}

// The second save keeps the old database as _hitcove.db, byte for byte; the first has nothing to
// keep. The directory is compared whole, so a leftover hitcove.db.tmp or hitcove.pid fails the
// test too. The second run reads on from the stored position: only the line of c is found, and 2
// sites with 3 visits become 3 with 4.
TEST(DatabaseRunTest, FirstSaveCreatesOnlyTheDatabaseAndSecondKeepsThePrevious) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(listDir(site.work()),
            (std::vector<std::string>{"hitcove.cfg", "hitcove.db", "hitcove.pos", "stats.html"}));
  std::string first = site.database();
  // 56 header + 262 log + 2 visitors of 92 + 3 day records of 18.
  EXPECT_EQ(first.size(), 56u + 262u + 2u * 92u + 3u * 18u);

  appendFile(site.log("access.log"), logLine("c.example.de", "22/Dec/2026:11:00:00", "/~jdoe/"));
  r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(listDir(site.work()),
            (std::vector<std::string>{"_hitcove.db", "hitcove.cfg", "hitcove.db", "hitcove.pos",
                                      "stats.html"}));
  EXPECT_EQ(readFile(site.work() + "/_hitcove.db"), first);
  EXPECT_TRUE(has(r, foundLine(1))) << r.output;
  EXPECT_TRUE(has(r, overall(3, 4))) << r.output;
}

// A run that finds nothing still saves, and what it saves must equal the database it loaded in
// every byte, header and log position included.
TEST(DatabaseRunTest, RunWithoutNewEntriesKeepsEveryCount) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  ASSERT_EQ(site.run().status, 0);
  std::string first = site.database();
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r, foundLine(0))) << r.output;
  EXPECT_EQ(site.database(), first);
}

// Reading starts over at the first line, so both lines count as found. The visit of a is in the
// database already and adds nothing, while d is new: 2 sites with 3 visits become 3 with 4.
TEST(DatabaseRunTest, LogCutBackIsReadAgainWithoutCountingTwice) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  ASSERT_EQ(site.run().status, 0);
  // The log is rotated: the new one is shorter than the stored position and
  // begins with a line that was already counted.
  writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/") +
                                        logLine("d.example.de", "22/Dec/2026:10:30:00", "/~jdoe/"));
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r, foundLine(2))) << r.output;
  EXPECT_TRUE(has(r, overall(3, 4))) << r.output;
}

TEST(DatabaseRunTest, LogRemovedFromConfigurationAndAddedBackIsReadFromItsStart) {
  Site site;
  site.configure({"access.log", "other.log"});
  writeFile(site.log("access.log"), threeVisits());
  writeFile(site.log("other.log"), logLine("o.example.de", "22/Dec/2026:10:10:00", "/~jdoe/"));
  ASSERT_EQ(site.run().status, 0);
  site.configure({"other.log"});
  appendFile(site.log("other.log"), logLine("p.example.de", "22/Dec/2026:10:20:00", "/~jdoe/"));
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r, foundLine(1))) << r.output;
  site.configure({"access.log", "other.log"});
  r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r, foundLine(3))) << r.output;   // access.log again from its start
  EXPECT_TRUE(has(r, overall(4, 5))) << r.output;  // nothing counted twice
}

// The older generation knows three visits and the log position behind them, so one line is found
// again. A run that started afresh would find four and reach the same totals; only the found line
// tells the two apart.
TEST(DatabaseRunTest, PreviousGenerationIsLoadedWhenTheDatabaseIsMissing) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  ASSERT_EQ(site.run().status, 0);
  appendFile(site.log("access.log"), logLine("c.example.de", "22/Dec/2026:11:00:00", "/~jdoe/"));
  ASSERT_EQ(site.run().status, 0);
  // A crash between two renames, or a file deleted by hand.
  ASSERT_EQ(std::remove((site.work() + "/hitcove.db").c_str()), 0);
  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has(r, foundLine(1))) << r.output;  // from the older generation's position
  EXPECT_TRUE(has(r, overall(3, 4))) << r.output;
}

// A damaged database ends the run, even though an intact previous generation lies beside it; that
// one is loaded only when hitcove.db is missing. The first two runs are needed to have both files:
// the second finds nothing new but saves, which creates _hitcove.db.
TEST(DatabaseRunTest, CutDatabaseStopsTheRunAndLeavesBothFilesAlone) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  ASSERT_EQ(site.run().status, 0);
  ASSERT_EQ(site.run().status, 0);
  std::string db = site.database();
  std::string previous = readFile(site.work() + "/_hitcove.db");
  // The length is what remains from the start of the file. The status is the loader's number shown
  // in the message; the process itself ends with 255 for each cut.
  struct Cut {
    std::size_t length;
    int status;
  };
  // The whole file has 556 bytes. Lengths 0 and 55 do not hold the header of 56, so an empty file
  // is an error and no fresh start. 317 is one byte short of the end of the log record, 446 leaves
  // the second visitor record incomplete, and 555 lacks the last byte of the last day record.
  const Cut cuts[] = {
      {0, -1}, {55, -1}, {56 + 261, -2}, {db.size() - 18 - 92, -7}, {db.size() - 1, -9}};
  for (const Cut& c : cuts) {
    writeFile(site.work() + "/hitcove.db", db.substr(0, c.length));
    RunResult r = site.run();
    EXPECT_EQ(r.status, 255) << c.length;
    EXPECT_EQ(r.output,
              "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
              "Loading the site database...\n***** Unable to load the site database file (" +
                  std::to_string(c.status) + ")...\n")
        << c.length;
    EXPECT_EQ(site.database(), db.substr(0, c.length));
    EXPECT_EQ(readFile(site.work() + "/_hitcove.db"), previous);
    EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  }
}

// The new database goes to hitcove.db.tmp first, and the old one is not renamed while that file
// cannot be created: hence no _hitcove.db. As the stored position is unchanged as well, the line
// of c is still unread for the next run. The lock is released and no page is begun.
TEST(DatabaseRunTest, SaveThatCannotCreateItsFileFailsAndKeepsTheDatabase) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), threeVisits());
  ASSERT_EQ(site.run().status, 0);
  std::string db = site.database();
  appendFile(site.log("access.log"), logLine("c.example.de", "22/Dec/2026:11:00:00", "/~jdoe/"));
  // A directory where the new file would be written: it cannot be created,
  // not even by root.
  ASSERT_EQ(::mkdir((site.work() + "/hitcove.db.tmp").c_str(), 0755), 0);
  RunResult r = site.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(has(
      r, foundLine(1) +
             "Saving the new site database...\n***** Unable to save the site database file...\n"))
      << r.output;
  EXPECT_EQ(site.database(), db);
  EXPECT_FALSE(pathExists(site.work() + "/_hitcove.db"));
  EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
  EXPECT_FALSE(pathExists(site.work() + "/stats.html.tmp"));
}

// Little-endian fields of the database file, written by hand.
std::string le16(unsigned v) {
  // The shift binds tighter than the mask: 2026 is 0x07ea and gives the bytes ea 07. The braces
  // build a string of exactly two characters, so zero bytes are kept.
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}
std::string le32(unsigned long v) { return le16(v & 0xffff) + le16(v >> 16 & 0xffff); }
// Fills with NUL bytes up to the fixed field width; a text longer than size would be cut.
std::string padded(const std::string& text, std::size_t size) {
  std::string out = text;
  out.resize(size, '\0');
  return out;
}

// A database of one visitor whose three day records all carry the run's
// date, 202 bytes: the loader accepts it, and its records are merged as it
// is loaded, so the day's figures count one visitor and three visits.
TEST(DatabaseRunTest, ThreeDayRecordsOfTodayAreOneVisitorToday) {
  Site site;
  site.configure({"access.log"}, "DAILY_LIST: enabled\nFULL_LIST: enabled\n");
  // The log is empty, so every figure below comes from the database.
  writeFile(site.log("access.log"), "");
  const std::string today = le16(2026) + le16(12) + le16(22) + le16(9) + le16(0) + le16(0);
  std::string day = le32(0) + today + le16(1);
  // The header takes 32 + 12 + 3 * 4 = 56 bytes and ends with the number of visitors, 1. The
  // visitor takes 4 + 80 + 4 + 4 = 92, with its number of day records, 3, behind the name. Each
  // day record takes 4 + 12 + 2 = 18 and ends with its visits.
  std::string db = padded("2.3.0 (Beta)", 32) + today + le32(0) + le32(0) + le32(1) + le32(0) +
                   padded("a.example.de", 80) + le32(3) + le32(0) + day + day + day;
  ASSERT_EQ(db.size(), 202u);
  writeFile(site.work() + "/hitcove.db", db);

  RunResult r = site.run();
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 0, 1, 3, 1, 3));
  EXPECT_EQ(r.errors, "hitcove: " + site.work() +
                          "/hitcove.db: day records merged into an earlier one of their date: 2 "
                          "(visitors: 1, watched pages: 0); the next save writes them merged\n");
  const std::string page = site.page();
  EXPECT_NE(page.find("Unique web site visits today: <B>1</B>"), std::string::npos) << page;
  EXPECT_NE(page.find("Total web site visits today: <B>3</B>"), std::string::npos) << page;
  // Once in the day's list and once in the full one.
  std::size_t rows = 0;
  for (std::size_t at = page.find("a.example.de"); at != std::string::npos;
       at = page.find("a.example.de", at + 1)) {
    ++rows;
  }
  EXPECT_EQ(rows, 2u) << page;

  // Saved merged: one day record of three visits, and the next run is quiet.
  const std::string saved = site.database();
  // Only the tail is compared, from the visitor's name on, since the saved file also holds a
  // record for access.log. The number of day records fell from 3 to 1 and the visits of that day
  // rose from 1 to 3.
  const std::string merged =
      padded("a.example.de", 80) + le32(1) + le32(0) + le32(0) + today + le16(3);
  // Without this check a shorter file would make the unsigned subtraction below wrap around, and
  // substr would throw.
  ASSERT_GE(saved.size(), merged.size());
  EXPECT_EQ(saved.substr(saved.size() - merged.size()), merged);
  r = site.run();
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 0, 1, 3, 1, 3));
  EXPECT_EQ(r.errors, "");
}

}  // namespace
