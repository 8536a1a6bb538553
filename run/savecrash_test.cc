// Statistics runs in this process over a file system in memory, stopped at
// every call on files of a run that replaces a database (its save of the
// database, the previous generation, the positions, the page and the JSON
// report among them), by calls that fail from there on or by a power loss
// that keeps only what was synced. The next run must find the previous or
// the new database, never a damaged one and never none, with positions that
// belong to it or none it would use, and end with exactly the counts, files
// and pages of runs that were never stopped.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "records/posfile.h"
#include "run/main.h"
#include "tests/support/crashenv.h"
#include "tests/support/faultenv.h"
#include "tests/support/memoryenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::CrashEnv;
using testing_support::MemoryEnv;
using testing_support::ScopedEnv;

constexpr const char* kConfig = "/site/hitcove.cfg";
constexpr const char* kLogs = "/site/logs";
constexpr const char* kWork = "/site/work";
constexpr const char* kHtml = "/site/html";
const std::string kAccessLog = std::string(kLogs) + "/access.log";
const std::string kOtherLog = std::string(kLogs) + "/other.log";
const std::string kDatabase = std::string(kWork) + "/hitcove.db";
const std::string kPrevious = std::string(kWork) + "/_hitcove.db";
const std::string kPositions = std::string(kWork) + "/hitcove.pos";

std::vector<std::string> reported;
void catchReport(const std::string& line) { reported.push_back(line); }

// count requests of path from the hosts prefix<first>... at the time when.
std::string visits(const char* prefix, int first, int count, const char* when,
                   const char* path = "/~jdoe/") {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    text += testing_support::numbered(prefix, i) + ".example.de - - [" + when + " +0000] \"GET " +
            path + " HTTP/1.1\" 200 1\n";
  }
  return text;
}

// Every file by name with its bytes: what a run leaves behind.
using Files = std::map<std::string, std::string>;

struct RunBlock {
  Int rc = -1;
  std::string out;
  std::vector<std::string> reported;
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// The lines of the summary at the end of a run's transcript.
std::string summaryOf(const std::string& out) {
  std::size_t at = out.find("\nPage Statistics Summary:\n");
  return at == std::string::npos ? "(no summary)" : out.substr(at);
}

class SaveCrashTest : public ::testing::Test {
 protected:
  void SetUp() override { setDiagnosticSink(catchReport); }
  void TearDown() override {
    setDiagnosticSink(nullptr);
    resetSettings();
  }

  // The first run over the first lines, then the second day's lines: one
  // log grows, the other is rotated (its first lines are then only in a
  // file the configuration does not list, so a run that started afresh
  // would lose them). Kept as the state every stopped run starts from.
  void prepare(bool links) {
    memory_.clear();
    memory_.setLinks(links);
    memory_.setTime(testing_support::utcSeconds(2026, 12, 22, 12, 0, 0));
    memory_.setEnvironment("HITCOVE_CONFIG", kConfig);
    for (const char* dir : {kLogs, kWork, kHtml}) memory_.makeDirectory(dir);
    memory_.putFile(kConfig, std::string("WWW_LOG_DIRECTORY: \"") + kLogs +
                                 "\"\nWORK_DIRECTORY: \"" + kWork + "\"\nHTML_DIRECTORY: \"" +
                                 kHtml +
                                 "\"\nWWW_LOG_LIST: access.log, other.log\n"
                                 "WWW_LOG_TYPE: default\nUSER_ID: jdoe\n"
                                 "WWW_PAGE_LIST: /~jdoe/cv.html CV\nOUTPUT_HTML: stats.html\n"
                                 "JSON_OUTPUT: stats.json\n");
    memory_.putFile(kAccessLog, visits("h", 0, 20, "22/Dec/2026:08:00:00") +
                                    visits("c", 0, 3, "22/Dec/2026:08:10:00", "/~jdoe/cv.html"));
    memory_.putFile(kOtherLog, visits("o", 0, 10, "22/Dec/2026:08:30:00"));
    crash_.settle();
    RunBlock first = run();
    ASSERT_EQ(first.rc, 0) << first.out;
    first_ = files();

    memory_.appendFile(kAccessLog, visits("h", 15, 10, "22/Dec/2026:10:00:00") +
                                       visits("c", 2, 2, "22/Dec/2026:10:10:00", "/~jdoe/cv.html"));
    ASSERT_EQ(memory_.renameFile(kOtherLog.c_str(), (kOtherLog + ".1").c_str()), 0);
    memory_.putFile(kOtherLog, visits("o", 5, 10, "22/Dec/2026:10:30:00"));
    start_names_ = memory_.fileNames();
    start_bytes_.clear();
    for (const auto& entry : start_names_) {
      start_bytes_[entry.second] = *memory_.inodeContent(entry.second);
    }
  }

  // Back to the state prepare left, taken as on the disk.
  void restart() {
    memory_.replaceFiles(start_names_, start_bytes_);
    crash_.settle();
  }

  // One run in this process; the process then ends.
  RunBlock run() {
    RunBlock r;
    reported.clear();
    {
      ScopedEnv scoped(&crash_);
      ::testing::internal::CaptureStdout();
      r.rc = hitcoveMain();
      r.out = ::testing::internal::GetCapturedStdout();
    }
    crash_.endProcess();
    r.reported = reported;
    return r;
  }

  Files files() const {
    Files all;
    for (const auto& entry : memory_.fileNames()) {
      all[entry.first] = memory_.fileContent(entry.first);
    }
    return all;
  }

  static std::string contentOf(const Files& files, const std::string& path) {
    auto it = files.find(path);
    return it != files.end() ? it->second : "(none)";
  }

  // The uninterrupted second and third runs from the prepared state.
  void runUninterrupted() {
    restart();
    RunBlock second = run();
    ASSERT_EQ(second.rc, 0) << second.out;
    calls_ = crash_.calls();
    trace_ = crash_.trace();
    second_ = files();
    RunBlock third = run();
    ASSERT_EQ(third.rc, 0) << third.out;
    final_ = files();
    final_summary_ = summaryOf(third.out);
    ASSERT_NE(final_summary_, "(no summary)");
  }

  // What the stopped run left, before the next run: the old or the new
  // database under its name (or, without links, the old one only under the
  // previous generation's name for a moment), and positions that are either
  // the old or the new complete file and never newer than the database.
  void checkLeftBehind() {
    const Files now = files();
    const std::string db = contentOf(now, kDatabase);
    const std::string old_db = contentOf(first_, kDatabase);
    const std::string new_db = contentOf(second_, kDatabase);
    if (db == "(none)") {
      EXPECT_EQ(contentOf(now, kPrevious), old_db) << "no database, and no previous one to load";
    } else {
      EXPECT_TRUE(db == old_db || db == new_db)
          << "a damaged database of " << db.size() << " bytes";
    }
    const std::string pos = contentOf(now, kPositions);
    EXPECT_TRUE(pos == "(none)" || pos == contentOf(first_, kPositions) ||
                pos == contentOf(second_, kPositions))
        << "damaged positions of " << pos.size() << " bytes";
    if (pos == contentOf(second_, kPositions) && pos != contentOf(first_, kPositions)) {
      EXPECT_EQ(db, new_db) << "the new positions are on the disk before the new database";
    }
  }

  // The run after the stopped one ends as the third uninterrupted run did:
  // the same counts, database, positions, pages and reports, and no file
  // left over.
  void checkNextRun() {
    RunBlock next = run();
    ASSERT_EQ(next.rc, 0) << next.out << joined(next.reported);
    EXPECT_EQ(summaryOf(next.out), final_summary_) << next.out;
    const Files now = files();
    EXPECT_EQ(now.size(), final_.size());
    for (const auto& [path, bytes] : final_) {
      // The previous generation is the database the run loaded.
      if (path == kPrevious) continue;
      if (path == kPositions) {
        EXPECT_EQ(listedMarksOf(contentOf(now, path)), listedMarksOf(bytes)) << path << " differs";
        continue;
      }
      EXPECT_TRUE(contentOf(now, path) == bytes) << path << " differs";
    }
    const std::string previous = contentOf(now, kPrevious);
    EXPECT_TRUE(previous == contentOf(first_, kDatabase) ||
                previous == contentOf(second_, kDatabase))
        << "the previous generation is neither database";
    for (const auto& entry : now) {
      EXPECT_EQ(final_.count(entry.first), 1U) << entry.first << " is left over";
    }
  }

  // The positions file's key and the marks of the listed logs, encoded
  // again. A run that found the positions of the database before the one
  // it loaded does not take over their kept marks (they could place a
  // rotated log before what the database counted), so those may differ.
  static std::string listedMarksOf(const std::string& bytes) {
    std::uint64_t key = 0;
    std::vector<LogMarkEntry> marks;
    if (decodePositions(bytes, &key, &marks) != POSITIONS_LOADED) return "(damaged)";
    std::vector<LogMarkEntry> listed;
    for (const LogMarkEntry& mark : marks) {
      if (mark.kept_since == 0) listed.push_back(mark);
    }
    return encodePositions(key, listed);
  }

  std::string describe(int n) const {
    return "stopped at call " + std::to_string(n) + " of " + std::to_string(calls_) + " (" +
           trace_[static_cast<std::size_t>(n - 1)] + ")";
  }

  // The call that syncs the working directory after the rename of the
  // temporary file name into place: from then on the file must outlast a
  // power loss. 0 when the run makes no such call.
  int durableAfter(const std::string& name) const {
    const std::string rename = "rename " + std::string(kWork) + "/" + name + ".tmp ";
    const std::string sync = "syncdir " + std::string(kWork);
    bool renamed = false;
    for (std::size_t i = 0; i < trace_.size(); ++i) {
      if (trace_[i].rfind(rename, 0) == 0) renamed = true;
      if (renamed && trace_[i] == sync) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  // The first call of the save, for the report of what was covered.
  int firstCallOfSave() const {
    for (std::size_t i = 0; i < trace_.size(); ++i) {
      if (trace_[i].find("hitcove.db.tmp") != std::string::npos) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  MemoryEnv memory_;
  CrashEnv crash_{&memory_};
  std::map<std::string, std::uint64_t> start_names_;
  std::map<std::uint64_t, std::string> start_bytes_;
  Files first_;
  Files second_;
  Files final_;
  std::string final_summary_;
  int calls_ = 0;
  std::vector<std::string> trace_;
};

struct LinkCase {
  const char* name;
  bool links;
};
const LinkCase kLinkCases[] = {{"with hard links", true}, {"without hard links", false}};

TEST_F(SaveCrashTest, PowerLossAtEveryCallKeepsTheOldOrTheNewDatabaseAndCountsEveryVisitOnce) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    prepare(c.links);
    runUninterrupted();
    ASSERT_GT(firstCallOfSave(), 0);
    // What a run has saved and synced is what a power loss after it leaves.
    const int database_synced = durableAfter("hitcove.db");
    const int positions_synced = durableAfter("hitcove.pos");
    ASSERT_GT(database_synced, firstCallOfSave());
    ASSERT_GT(positions_synced, database_synced);
    int points = 0;
    for (int n = 1; n <= calls_ && !HasFailure(); ++n) {
      std::size_t kept = 0;
      std::size_t unsynced = 0;
      do {
        SCOPED_TRACE(describe(n) + ", " + std::to_string(kept) +
                     " unsynced directory changes kept");
        restart();
        crash_.strikeAt(n);
        run();
        unsynced = crash_.unsyncedChanges();
        crash_.losePower(kept);
        checkLeftBehind();
        if (n > database_synced) {
          EXPECT_TRUE(memory_.fileContent(kDatabase) == contentOf(second_, kDatabase))
              << "the database saved and synced is lost";
        }
        if (n > positions_synced) {
          EXPECT_TRUE(memory_.fileContent(kPositions) == contentOf(second_, kPositions))
              << "the positions saved and synced are lost";
        }
        checkNextRun();
        ++points;
      } while (++kept <= unsynced && !HasFailure());
    }
    std::printf("%s: %d calls (the save from call %d on), %d power losses\n", c.name, calls_,
                firstCallOfSave(), points);
  }
}

TEST_F(SaveCrashTest, FailuresFromEveryCallOnKeepTheOldOrTheNewDatabaseAndCountEveryVisitOnce) {
  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    prepare(c.links);
    runUninterrupted();
    for (int n = 1; n <= calls_ && !HasFailure(); ++n) {
      SCOPED_TRACE(describe(n));
      restart();
      crash_.strikeAt(n);
      RunBlock stopped = run();
      // A run that fails says why on standard error; one that does not has
      // saved its database.
      if (stopped.rc != 0) {
        EXPECT_FALSE(stopped.reported.empty()) << stopped.out;
      } else {
        EXPECT_TRUE(memory_.fileContent(kDatabase) == contentOf(second_, kDatabase));
      }
      checkLeftBehind();
      checkNextRun();
    }
  }
}

}  // namespace
