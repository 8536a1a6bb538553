#include "loginput/logtools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "platform/linereader.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::Op;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

class LogToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    // addLogToLogList joins this directory with the name it is given, so a test passes bare names
    // and finds its files in dir_.
    copyText(wwwlog_dir, kTextSize, dir_.path().c_str());
    initLogList();
  }
  void TearDown() override {
    // Closes a log that a test left half read while dir_ still exists, since members are destroyed
    // after TearDown.
    initLogList();
    resetSettings();
  }

  // Writes the log and adds it to the list; returns its full path.
  std::string addLog(const std::string& name, const std::string& content) {
    writeFile(dir_.file(name), content);
    addLogToLogList(name.c_str(), LOGTYPE_WWW);
    return dir_.file(name);
  }

  // Every line handed out until the first null.
  static std::vector<std::string> drain() {
    std::vector<std::string> lines;
    while (const char* line = getLogEntry(LOGTYPE_WWW)) lines.emplace_back(line);
    return lines;
  }

  // Counts up to the first free slot, which is the whole number because used slots form the front
  // of the list. The bound is tested first, so a full list gives 16 without reading past its end.
  static int usedSlots() {
    int n = 0;
    while (n < kLogSlots && log_list[n].logname[0] != '\0') ++n;
    return n;
  }

  TempDir dir_;
};

TEST_F(LogToolsTest, EmptyListGivesNullAtOnce) {
  // The first call moves the cursor from not started to past the last slot; the second takes the
  // early return for a reader that is done. Both ways must give null.
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
}

TEST_F(LogToolsTest, MissingAndEmptyLogsAreNotAdded) {
  addLogToLogList("missing.log", LOGTYPE_WWW);
  addLog("empty.log", "");
  EXPECT_EQ(usedSlots(), 0);
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
}

TEST_F(LogToolsTest, SeventeenthLogIsIgnoredAndTheFirstSixteenAreReadInOrder) {
  std::vector<std::string> expected;
  for (int i = 0; i < 17; ++i) {
    // Round 16, the seventeenth, finds no free slot. Its file exists and is not empty, so the full
    // list is what refuses it.
    std::string name = "log" + std::to_string(i);
    std::string path = addLog(name, "line " + std::to_string(i) + "\n");
    // Besides limiting what is expected, this keeps log_list[16], which does not exist, from being
    // touched.
    if (i < 16) {
      EXPECT_STREQ(log_list[i].logname, path.c_str());
      EXPECT_EQ(log_list[i].offset, 0);
      EXPECT_EQ(log_list[i].log_type, LOGTYPE_WWW);
      expected.push_back("line " + std::to_string(i));
    }
  }
  EXPECT_EQ(usedSlots(), 16);
  EXPECT_EQ(drain(), expected);
}

TEST_F(LogToolsTest, LogPathIsTheLogDirectoryJoinedWithTheName) {
  std::string path = addLog("access_log", "x\n");
  EXPECT_EQ(path, dir_.path() + "/access_log");
  EXPECT_STREQ(log_list[0].logname, path.c_str());
}

TEST_F(LogToolsTest, PathTooLongForTheSlotIsSkipped) {
  // 250 characters are still a valid file name on common file systems, so the file can be created,
  // but with the directory and the slash before it the path no longer fits a slot with its NUL.
  std::string name(250, 'n');
  writeFile(dir_.file(name), "x\n");
  // Checks the premise: with a shorter temporary directory the path might fit, and the test would
  // prove nothing.
  ASSERT_GT(dir_.file(name).size(), kTextSize - 1);
  addLogToLogList(name.c_str(), LOGTYPE_WWW);
  EXPECT_EQ(usedSlots(), 0);
}

TEST_F(LogToolsTest, TwoLogsAreHandedOutInOrderWithPositionsAndThenNull) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  std::string first = addLog("a.log", "a1\na2\na3\n");
  addLog("b.log", "b1\nb2\n");
  fault.failNth(Op::kClose, 0, EIO, first);  // counts the closes of a.log

  // Offsets count from the start of the log a line came from, so they begin again at 3 for b1.
  // Each line here takes three bytes, its line feed included.
  const std::pair<const char*, std::int64_t> expected[] = {
      {"a1", 3}, {"a2", 6}, {"a3", 9}, {"b1", 3}, {"b2", 6}};
  for (int i = 0; i < 5; ++i) {
    const char* line = getLogEntry(LOGTYPE_WWW);
    ASSERT_NE(line, nullptr) << i;
    EXPECT_STREQ(line, expected[i].first);
    EXPECT_EQ(log_list[i < 3 ? 0 : 1].offset, expected[i].second) << i;
    // Handing out a3 leaves a.log open; its end is noticed in the call that looks for the next
    // line, which closes it, opens b.log and returns b1. Hence the count turns to 1 at i = 3 and
    // stays there.
    EXPECT_EQ(fault.calls(Op::kClose), i < 3 ? 0 : 1) << "a.log closed by call " << i;
  }
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  // Asking again after the end must neither restart the reading nor move an offset.
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(log_list[0].offset, 9);
  EXPECT_EQ(log_list[1].offset, 6);
}

// The offset counts bytes of the file, not characters handed out: "a" with CR LF moves it by 3. A
// piece holds at most 255 characters, so 300 come as 255 and 45, with offsets 255 and 301. When
// exactly 255 stand before the line feed, the line end arrives as an empty piece of its own,
// moving the offset from 255 to 256.
TEST_F(LogToolsTest, LinesArriveInPiecesWithExactPositions) {
  using Pieces = std::vector<std::pair<std::string, std::int64_t>>;
  struct Case {
    const char* what;
    std::string content;
    Pieces pieces;
  } cases[] = {
      {"CR LF", "a\r\nb\n", {{"a", 3}, {"b", 5}}},
      // A last line without its line end may still be being written: it
      // waits, and the position stays at its start.
      {"no final LF", "first\nlast", {{"first", 6}}},
      {"empty lines", "\n\r\n\n", {{"", 1}, {"", 3}, {"", 4}}},
      {"lone CR kept", "a\rb\n", {{"a\rb", 4}}},
      {"254 + CR LF", std::string(254, 'x') + "\r\n", {{std::string(254, 'x'), 256}}},
      {"255 + LF", std::string(255, 'x') + "\n", {{std::string(255, 'x'), 255}, {"", 256}}},
      {"300 chars",
       std::string(255, 'p') + std::string(45, 'q') + "\nz\n",
       {{std::string(255, 'p'), 255}, {std::string(45, 'q'), 301}, {"z", 303}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one file name; without a fresh list the second would be a duplicate and the
    // reader would already be done.
    initLogList();
    addLog("pieces.log", c.content);
    for (const auto& [text, position] : c.pieces) {
      const char* line = getLogEntry(LOGTYPE_WWW);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::string(line), text);
      EXPECT_EQ(log_list[0].offset, position);
    }
    EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  }
}

// A piece is a continuation when the piece before it ended without a line end. For 600 characters
// the pieces are 255, 255 and 90, giving 0, 1, 1; the 0 after them is the line of the second log.
// With 255 and a line feed, the empty piece that holds the line end is flagged too.
TEST_F(LogToolsTest, PiecesAfterTheFirstOfALongLineAreMarkedAsItsContinuation) {
  struct Case {
    const char* what;
    std::string first_log;
    std::string second_log;
    std::vector<int> continuation;  // per piece, both logs in order
  } cases[] = {
      {"short lines", "a\nb\r\n", "c\n", {0, 0, 0}},
      {"300 chars", std::string(300, 'x') + "\nz\n", "c\n", {0, 1, 0, 0}},
      {"255 + LF", std::string(255, 'x') + "\nz\n", "c\n", {0, 1, 0, 0}},
      {"254 + CR LF", std::string(254, 'x') + "\r\nz\n", "c\n", {0, 0, 0}},
      {"600 chars", std::string(600, 'x') + "\n", "c\n", {0, 1, 1, 0}},
      // A log that ends inside a long line hands out none of it; the next
      // log starts afresh.
      {"open at the end", std::string(300, 'x'), std::string(300, 'y') + "\n", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initLogList();
    addLog("first.log", c.first_log);
    addLog("second.log", c.second_log);
    std::vector<int> flags;
    while (getLogEntry(LOGTYPE_WWW) != nullptr)
      flags.push_back(isLogEntryContinuation(LOGTYPE_WWW));
    EXPECT_EQ(flags, c.continuation);
  }
}

// An offset equal to the size is kept and means nothing new, while one byte more means the file
// shrank, so reading starts over. Position 6 is the last letter of "two" (bytes 4 to 6), which is
// why "o" comes out: the position is not moved to a line start.
TEST_F(LogToolsTest, RememberedPositionDecidesWhereReadingStarts) {
  const std::string content = "one\ntwo\nthree\n";  // 14 bytes
  struct Case {
    std::int64_t remembered;
    std::int64_t restored;
    const char* first_line;  // null: nothing new
  } cases[] = {
      {4, 4, "two"}, {14, 14, nullptr}, {15, 0, "one"}, {-5, 0, "one"},
      {0, 0, "one"}, {6, 6, "o"},  // a replaced log: the first line may be the end of one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remembered);
    initLogList();
    std::string path = addLog("pos.log", content);
    updateLogInLogList(path.c_str(), LOGTYPE_WWW, c.remembered);
    EXPECT_EQ(log_list[0].offset, c.restored);
    const char* line = getLogEntry(LOGTYPE_WWW);
    if (c.first_line == nullptr) {
      EXPECT_EQ(line, nullptr);
      // Finding nothing new must leave the position at the end; falling back to 0 would count the
      // whole log again in the next run.
      EXPECT_EQ(log_list[0].offset, 14);
    } else {
      ASSERT_NE(line, nullptr);
      EXPECT_STREQ(line, c.first_line);
    }
  }
}

TEST_F(LogToolsTest, UnmatchedRememberedPositionsAreDropped) {
  std::string path = addLog("a.log", "line\nline\n");
  std::string other = dir_.file("other.log");
  writeFile(other, "x\n");
  updateLogInLogList(other.c_str(), LOGTYPE_WWW, 2);
  std::string spelled = dir_.path() + "//a.log";
  updateLogInLogList(spelled.c_str(), LOGTYPE_WWW, 5);
  EXPECT_EQ(log_list[0].offset, 0);
}

TEST_F(LogToolsTest, RememberedPositionOfAVanishedOrEmptiedLogIsIgnored) {
  std::string path = addLog("a.log", "line\nline\n");
  // An emptied file has size 0 and the update returns before it looks at the slots; after the
  // removal below it returns because the file cannot be examined.
  writeFile(path, "");
  updateLogInLogList(path.c_str(), LOGTYPE_WWW, 5);
  EXPECT_EQ(log_list[0].offset, 0);
  std::filesystem::remove(path);
  updateLogInLogList(path.c_str(), LOGTYPE_WWW, 5);
  EXPECT_EQ(log_list[0].offset, 0);
}

TEST_F(LogToolsTest, PositionsBeyondFourGigabytesAreKeptWhole) {
  const std::string path = dir_.file("big.log");
  // 5 GiB is 5368709120, beyond 32 bits: a truncated position would become 1073741824 and reading
  // would start inside the hole.
  const std::int64_t hole = std::int64_t{5} << 30;
  writeFile(path, "");
  // Growing the file by its size leaves a hole that common file systems store without writing
  // gigabytes.
  std::filesystem::resize_file(path, static_cast<std::uintmax_t>(hole));
  testing_support::appendFile(path, "tail\n");
  addLogToLogList("big.log", LOGTYPE_WWW);
  updateLogInLogList(path.c_str(), LOGTYPE_WWW, hole);
  ASSERT_EQ(log_list[0].offset, hole);
  const char* line = getLogEntry(LOGTYPE_WWW);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "tail");
  EXPECT_EQ(log_list[0].offset, hole + 5);
}

TEST_F(LogToolsTest, SameFileNamedTwiceIsListedOnce) {
  std::string path = addLog("a.log", "a1\na2\n");
  addLogToLogList("a.log", LOGTYPE_WWW);
  addLogToLogList("./a.log", LOGTYPE_WWW);
  // The hard link has another path, so comparing names would let it in; its device and inode give
  // it away.
  std::filesystem::create_hard_link(path, dir_.file("hard.log"));
  addLogToLogList("hard.log", LOGTYPE_WWW);
  std::filesystem::create_symlink(path, dir_.file("soft.log"));
  addLogToLogList("soft.log", LOGTYPE_WWW);
  addLog("b.log", "b1\n");
  EXPECT_EQ(usedSlots(), 2);
  EXPECT_STREQ(log_list[0].logname, path.c_str());
  EXPECT_STREQ(log_list[1].logname, dir_.file("b.log").c_str());
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1", "a2", "b1"}));
}

TEST_F(LogToolsTest, LogThatCannotBeOpenedEndsTheReading) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  addLog("a.log", "a1\na2\n");
  std::string second = addLog("b.log", "b1\n");
  addLog("c.log", "c1\n");
  fault.failAlways(Op::kOpen, EACCES, second);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(log_list[0].offset, 6);
  EXPECT_EQ(log_list[1].offset, 0);
  EXPECT_EQ(log_list[2].offset, 0);
  // The failed open ends the reader for this run, so the extra call above does not try b.log
  // again, and c.log stays unread with its position.
  EXPECT_EQ(fault.calls(Op::kOpen), 1);
}

TEST_F(LogToolsTest, LogThatCannotBePositionedEndsTheReading) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  std::string first = addLog("a.log", "a1\na2\n");
  addLog("b.log", "b1\n");
  // With the position at 3, the check below can tell a position that was kept from one reset to 0.
  updateLogInLogList(first.c_str(), LOGTYPE_WWW, 3);
  fault.failAlways(Op::kSeek, EIO, first);
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(log_list[0].offset, 3);
  EXPECT_EQ(log_list[1].offset, 0);
}

TEST_F(LogToolsTest, UnreadableLogFileIsNotReadAndEndsTheReading) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::string first = addLog("a.log", "a1\n");
  addLog("b.log", "b1\n");
  // The list entry was made before the permission was taken away, so the failure comes at the
  // open, which ends the reading of b.log as well.
  std::filesystem::permissions(first, std::filesystem::perms::none);
  EXPECT_EQ(getLogEntry(LOGTYPE_WWW), nullptr);
  EXPECT_EQ(log_list[1].offset, 0);
}

TEST_F(LogToolsTest, ReadErrorInsideALogMovesOnToTheNextLog) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  const std::string line(99, 'a');
  std::string big;
  for (int i = 0; i < 30000; ++i) big += line + "\n";  // 3 MB: more than one block
  std::string first = addLog("a.log", big);
  addLog("b.log", "b1\n");
  // The first read succeeds, so lines of a.log come out before the error. Unlike a failed open, a
  // read error ends just this log, and b1 still follows.
  fault.failNth(Op::kRead, 2, EIO, first);
  std::vector<std::string> lines = drain();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "b1");
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) ASSERT_EQ(lines[i], line) << i;
  std::int64_t stopped = log_list[0].offset;
  EXPECT_GT(stopped, 0);
  EXPECT_LT(stopped, static_cast<std::int64_t>(big.size()));
  // The last entry is b1, so the others are lines of a.log at 100 bytes each: ten of them would
  // mean an offset of 1000. A line cut off by the failed read is not counted.
  EXPECT_EQ(stopped, static_cast<std::int64_t>(lines.size() - 1) * 100);

  // The next run resumes at the first line not handed out.
  initLogList();
  addLogToLogList("a.log", LOGTYPE_WWW);
  updateLogInLogList(first.c_str(), LOGTYPE_WWW, stopped);
  std::vector<std::string> rest = drain();
  // Both runs together give the 30000 lines, so none was lost or handed out twice where the error
  // fell.
  EXPECT_EQ(lines.size() - 1 + rest.size(), 30000u);
}

TEST_F(LogToolsTest, InitLogListStartsAFreshRun) {
  addLog("a.log", "a1\na2\n");
  EXPECT_STREQ(getLogEntry(LOGTYPE_WWW), "a1");
  // The log is open and half read here. Afterwards its slot, its offset of 3 and the cursor are
  // gone, so a1 comes again.
  initLogList();
  EXPECT_EQ(usedSlots(), 0);
  addLogToLogList("a.log", LOGTYPE_WWW);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1", "a2"}));
}

// What the reader tells the owner, caught from the diagnostics channel.
std::vector<std::string> reported;
// Appends to a global, which SetUp empties so that a test sees just its own warnings.
void catchReport(const std::string& line) { reported.push_back(line); }

class LogWarningTest : public LogToolsTest {
 protected:
  void SetUp() override {
    // The base fixture goes first on the way in and last on the way out, so the sink is removed
    // before the list is cleared.
    LogToolsTest::SetUp();
    reported.clear();
    setDiagnosticSink(catchReport);
  }
  void TearDown() override {
    setDiagnosticSink(nullptr);
    LogToolsTest::TearDown();
  }
};

TEST_F(LogWarningTest, WhatCannotBeListedIsRefusedWithItsReason) {
  writeFile(dir_.file("a.log"), "a1\n");
  writeFile(dir_.file("empty.log"), "");
  ASSERT_EQ(::mkdir(dir_.file("dir.log").c_str(), 0755), 0);
  // Listing examines the pipe without opening it, so the missing writer cannot make the test hang.
  ASSERT_EQ(::mkfifo(dir_.file("pipe.log").c_str(), 0644), 0);
  struct Case {
    const char* name;
    Int result;
    std::string why;
  };
  // The order counts: a.log is a duplicate because the case before added it. Only the unusable
  // ones give a reason; for the other results the Status stays empty.
  const Case cases[] = {
      {"a.log", LOGADD_ADDED, ""},
      {"a.log", LOGADD_DUPLICATE, ""},
      {"empty.log", LOGADD_EMPTY, ""},
      {"missing.log", LOGADD_UNUSABLE, dir_.file("missing.log") + ": No such file or directory"},
      {"dir.log", LOGADD_UNUSABLE, dir_.file("dir.log") + ": is a directory, not a regular file"},
      {"pipe.log", LOGADD_UNUSABLE,
       dir_.file("pipe.log") + ": is a named pipe, not a regular file"},
  };
  for (const Case& c : cases) {
    Status why;
    EXPECT_EQ(addLogToLogList(c.name, LOGTYPE_WWW, &why), c.result) << c.name;
    EXPECT_EQ(why.message(), c.why) << c.name;
  }
  EXPECT_EQ(usedSlots(), 1);
  // The reason goes back to the caller through the Status, not to the diagnostics channel.
  EXPECT_TRUE(reported.empty());
}

TEST_F(LogWarningTest, SeventeenthLogFindsTheListFull) {
  for (int i = 0; i < kLogSlots; ++i) addLog(testing_support::numbered("l", i), "x\n");
  // The content matters: emptiness is checked before a slot is sought, so an empty file would give
  // LOGADD_EMPTY.
  writeFile(dir_.file("extra"), "x\n");
  EXPECT_EQ(addLogToLogList("extra", LOGTYPE_WWW), LOGADD_LIST_FULL);
}

// The accounts and the modes as a machine of users has them, over the files
// a FaultEnv keeps from being opened: the log and its directory belong to
// group 4.
class AccountsEnv : public platform::EnvWrapper {
 public:
  explicit AccountsEnv(platform::Env* target) : EnvWrapper(target) {}
  std::uint32_t log_mode = S_IFREG | 0640;
  std::uint32_t dir_mode = S_IFDIR | 0750;
  bool log_hidden = false;  // the directory keeps the user from the log
  bool names_known = true;

  int statPath(const char* path, platform::FileInfo* info) override {
    const bool log = std::string(path).find(".log") != std::string::npos;
    if (log && log_hidden) {
      errno = EACCES;
      return -1;
    }
    if (EnvWrapper::statPath(path, info) != 0) return -1;
    info->mode = log ? log_mode : dir_mode;
    info->group = 4;
    return 0;
  }
  std::uint32_t effectiveUserId() override { return 1000; }
  int userName(std::uint32_t uid, std::string* name) override {
    *name = uid == 1000 && names_known ? "jdoe" : "";
    return name->empty() ? -1 : 0;
  }
  int groupName(std::uint32_t gid, std::string* name) override {
    *name = gid == 4 && names_known ? "adm" : "";
    return name->empty() ? -1 : 0;
  }
};

// Who can let the user read a log, and what each way lets the user read
// besides. The group is offered only when it may read the log (or search
// and read the directory that hides it); the ACL covers the logs a
// rotation makes through the directory's default ACL.
TEST_F(LogWarningTest, AccessWaysNameTheGroupAnACLAndACopy) {
  struct Case {
    const char* what;
    std::uint32_t log_mode;
    std::uint32_t dir_mode;
    bool log_hidden;
    bool names_known;
    std::string ways;  // {log} and {dir} stand for the log's path and directory
  };
  const Case cases[] = {
      {"group may read", S_IFREG | 0640, S_IFDIR | 0755, false, true,
       "an administrator can let jdoe read it: add jdoe to the log's group adm (usermod -aG adm "
       "jdoe, from the next login on; jdoe then reads every file of that group), give jdoe the "
       "logs alone (setfacl -m u:jdoe:r {log}, and setfacl -d -m u:jdoe:r {dir} for the logs a "
       "rotation makes) or make a copy jdoe may read"},
      {"owner alone may read", S_IFREG | 0600, S_IFDIR | 0755, false, true,
       "an administrator can let jdoe read it: give jdoe the logs alone (setfacl -m u:jdoe:r "
       "{log}, and setfacl -d -m u:jdoe:r {dir} for the logs a rotation makes) or make a copy "
       "jdoe may read"},
      {"directory hides it", S_IFREG | 0640, S_IFDIR | 0750, true, true,
       "an administrator can let jdoe read it: add jdoe to the group adm of {dir} (usermod -aG "
       "adm jdoe, from the next login on; jdoe then reads every file of that group), give jdoe "
       "the logs alone (setfacl -R -m u:jdoe:rX {dir}, and setfacl -d -m u:jdoe:r {dir} for the "
       "logs a rotation makes) or make a copy jdoe may read"},
      {"directory the group cannot search", S_IFREG | 0640, S_IFDIR | 0740, true, true,
       "an administrator can let jdoe read it: give jdoe the logs alone (setfacl -R -m u:jdoe:rX "
       "{dir}, and setfacl -d -m u:jdoe:r {dir} for the logs a rotation makes) or make a copy "
       "jdoe may read"},
      {"no names known", S_IFREG | 0640, S_IFDIR | 0755, false, false,
       "an administrator can let 1000 read it: add 1000 to the log's group 4 (usermod -aG 4 "
       "1000, from the next login on; 1000 then reads every file of that group), give 1000 the "
       "logs alone (setfacl -m u:1000:r {log}, and setfacl -d -m u:1000:r {dir} for the logs a "
       "rotation makes) or make a copy 1000 may read"},
  };
  writeFile(dir_.file("a.log"), "a1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountsEnv accounts(&platform::env());
    accounts.log_mode = c.log_mode;
    accounts.dir_mode = c.dir_mode;
    accounts.log_hidden = c.log_hidden;
    accounts.names_known = c.names_known;
    ScopedEnv scoped(&accounts);
    std::string ways = c.ways;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"{log}", dir_.file("a.log")},
          {"{dir}", dir_.path()}}) {
      for (std::size_t at; (at = ways.find(key)) != std::string::npos;)
        ways.replace(at, key.size(), value);
    }
    EXPECT_EQ(describeLogAccessWays(dir_.file("a.log").c_str()), ways);
  }
}

// A log the user may not open says how to be let in; the reading stops
// there and no position moves.
TEST_F(LogWarningTest, LogThatMayNotBeOpenedNamesTheWaysToBeAllowed) {
  FaultEnv fault;
  AccountsEnv accounts(&fault);
  ScopedEnv scoped(&accounts);
  addLog("a.log", "a1\n");
  std::string second = addLog("b.log", "b1\n");
  addLog("c.log", "c1\n");
  fault.failAlways(Op::kOpen, EACCES, second);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "hitcove: " + second + ": Permission denied; " +
                          describeLogAccessWays(second.c_str()) +
                          "; until then this log and the ones after it are not read, and they "
                          "keep their positions\n"}));
  EXPECT_EQ(log_list[1].offset, 0);
  EXPECT_EQ(log_list[2].offset, 0);
}

// Any other reason to fail the open is told as the system gives it.
TEST_F(LogWarningTest, LogThatCannotBeOpenedIsNamedWithTheReason) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  addLog("a.log", "a1\n");
  std::string second = addLog("b.log", "b1\n");
  fault.failAlways(Op::kOpen, EIO, second);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1"}));
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "hitcove: " + second +
                          ": Input/output error; this log and the ones after it are read in the "
                          "next run\n"}));
}

TEST_F(LogWarningTest, ReadErrorIsNamedAndTheLogIsReadOnFromThereNextTime) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  std::string first = addLog("a.log", "a1\n");
  addLog("b.log", "b1\n");
  fault.failNth(Op::kRead, 1, EIO, first);
  EXPECT_EQ(drain(), (std::vector<std::string>{"b1"}));
  // The first read already fails, so no line was handed out and the offset stays at the start, to
  // be read again.
  EXPECT_EQ(log_list[0].offset, 0);
  EXPECT_EQ(reported, (std::vector<std::string>{"hitcove: " + first +
                                                ": Input/output error; read again from here in "
                                                "the next run\n"}));
}

// Anyone who can write the log directory may put something else under a
// log's name between the check at listing and the open: the run must not
// block on it or read another file's lines, and the next log is still read.
TEST_F(LogWarningTest, LogReplacedAfterItWasListedIsSkippedAndKeepsItsPosition) {
  struct Case {
    const char* what;
    void (*replace)(const std::string& path);
    std::string warning;
  };
  const Case cases[] = {
      {"named pipe",
       [](const std::string& path) {
         std::string pipe = path + ".fifo";
         ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
         ASSERT_EQ(::rename(pipe.c_str(), path.c_str()), 0);
       },
       "is now a named pipe, not a regular file; skipped in this run"},
      {"another file",
       [](const std::string& path) {
         // The new file is made beside the old one and renamed over it, which gives the path
         // another inode. Writing into the old file would keep its inode, and the check after the
         // open would let it pass.
         std::string other = path + ".new";
         writeFile(other, "forged.example.de - - [22/Dec/2026:10:00:00 +0000] \"GET /~jdoe/\"\n");
         ASSERT_EQ(::rename(other.c_str(), path.c_str()), 0);
       },
       "was replaced by another file while the run started; skipped in this run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initLogList();
    reported.clear();
    // The path is free again, since the round before unlinked it; writing to a leftover pipe would
    // wait for a reader.
    std::string first = addLog("a.log", "a1\na2\n");
    addLog("b.log", "b1\n");
    updateLogInLogList(first.c_str(), LOGTYPE_WWW, 3);
    c.replace(first);
    // A replaced log is skipped rather than ending the reading, so b1 still comes.
    EXPECT_EQ(drain(), (std::vector<std::string>{"b1"}));
    EXPECT_EQ(log_list[0].offset, 3);
    EXPECT_EQ(reported, (std::vector<std::string>{"hitcove: " + first + ": " + c.warning + "\n"}));
    ::unlink(first.c_str());
  }
}

// A compressed log whose data ends before the position it was read to
// cannot be set there: the reading stops for this run, as for any log that
// cannot be positioned, and the owner is told which log holds it up.
TEST_F(LogWarningTest, LogThatCannotBePositionedIsNamed) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  std::string first = addLog("a.log", "a1\na2\n");
  addLog("b.log", "b1\n");
  updateLogInLogList(first.c_str(), LOGTYPE_WWW, 3);
  fault.failAlways(Op::kSeek, EIO, first);
  EXPECT_EQ(drain(), std::vector<std::string>{});
  EXPECT_EQ(
      reported,
      (std::vector<std::string>{"hitcove: " + first +
                                ": cannot be read up to where it was read before; this log and the "
                                "ones after it are read in the next run\n"}));
}

// The next run over a log read to its end and not written since does not
// open it at all: a compressed one would be decompressed up to its position
// only to find nothing new. A log that grew is read on from its position.
TEST_F(LogToolsTest, LogReadToItsEndAndUnchangedIsNotOpenedAgain) {
  std::string first = addLog("a.log", "a1\na2\n");
  std::string second = addLog("b.log", "b1\n");
  ASSERT_EQ(drain(), (std::vector<std::string>{"a1", "a2", "b1"}));
  const std::vector<LogMarkEntry> marks = getLogMarks();
  initLogList();
  // The added line changes the size, so b.log no longer counts as unchanged; the marked bytes
  // before position 3 still match, and reading goes on with b2.
  testing_support::appendFile(second, "b2\n");
  ASSERT_EQ(addLogToLogList("a.log", LOGTYPE_WWW), LOGADD_ADDED);
  ASSERT_EQ(addLogToLogList("b.log", LOGTYPE_WWW), LOGADD_ADDED);
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  // A single attempt to open a.log would fail and end the reading before b2, so the result below
  // depends on it being left alone.
  fault.failAlways(Op::kOpen, EIO, first);
  placeLogsByMarks(marks);
  EXPECT_EQ(isLogSlotConfirmed(0), 1);
  EXPECT_EQ(drain(), (std::vector<std::string>{"b2"}));
  EXPECT_EQ(fault.calls(Op::kOpen), 0);
  // Its mark carries over whole to the run after.
  const std::vector<LogMarkEntry> next = getLogMarks();
  ASSERT_EQ(next.size(), 2u);
  EXPECT_EQ(next[0].position, marks[0].position);
  // Opens of a.log still fail here, so head and tail must come from the old mark and not from the
  // file.
  EXPECT_EQ(next[0].head, marks[0].head);
  EXPECT_EQ(next[0].tail, marks[0].tail);
  EXPECT_TRUE(next[0].at_end);
}

// The log is rotated in the moment between the reading and the run's end:
// the name then holds a new file, of the very size the old one was read to.
// Its mark describes the file that was read, not the new one, or the next
// run would take the new one as unchanged and never read its lines.
TEST_F(LogToolsTest, LogRotatedAsTheRunEndsIsNotTakenForItsSuccessor) {
  std::string log = addLog("access.log", "a1\na2\n");
  ASSERT_EQ(drain(), (std::vector<std::string>{"a1", "a2"}));
  struct stat read_file {};
  ASSERT_EQ(::stat(log.c_str(), &read_file), 0);
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  writeFile(log, "b1\nb2\n");
  struct stat successor {};
  ASSERT_EQ(::stat(log.c_str(), &successor), 0);
  const std::vector<LogMarkEntry> marks = getLogMarks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].inode, read_file.st_ino);
  EXPECT_NE(marks[0].inode, successor.st_ino);
  EXPECT_TRUE(marks[0].at_end);

  initLogList();
  ASSERT_EQ(addLogToLogList("access.log", LOGTYPE_WWW), LOGADD_ADDED);
  ASSERT_EQ(addLogToLogList("access.log.1", LOGTYPE_WWW), LOGADD_ADDED);
  placeLogsByMarks(marks);
  EXPECT_EQ(isLogSlotConfirmed(0), 0);
  EXPECT_EQ(isLogSlotConfirmed(1), 1);
  EXPECT_EQ(drain(), (std::vector<std::string>{"b1", "b2"}));
}

// An open check that passes over the logs it is told to and remembers
// what it was shown.
class ListedOpenCheck : public LogOpenCheck {
 public:
  explicit ListedOpenCheck(std::vector<Int> passed_over) : passed_over_(std::move(passed_over)) {}
  bool readsLog(Int slot, std::string_view lines) override {
    asked.emplace_back(slot, std::string(lines));
    for (Int s : passed_over_) {
      if (s == slot) return false;
    }
    return true;
  }
  std::vector<std::pair<Int, std::string>> asked;

 private:
  std::vector<Int> passed_over_;
};

// The check sees each log's lines from its position before any is handed
// out; a log it passes over gives no line, keeps its position, and its mark
// says that it was not read to its end, so that the next run reads it.
TEST_F(LogToolsTest, LogThatTheOpenCheckPassesOverGivesNothingAndKeepsItsPosition) {
  addLog("a.log", "a1\na2\n");
  std::string b = addLog("b.log", "b1\nb2\nb3\nb4 without its line feed");
  addLog("c.log", "c1\n");
  updateLogInLogList(b.c_str(), LOGTYPE_WWW, 3);
  ListedOpenCheck check({1});
  setLogOpenCheck(&check);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a1", "a2", "c1"}));
  setLogOpenCheck(nullptr);
  EXPECT_EQ(check.asked, (std::vector<std::pair<Int, std::string>>{
                             {0, "a1\na2\n"}, {1, "b2\nb3\n"}, {2, "c1\n"}}));
  EXPECT_EQ(log_list[1].offset, 3);
  EXPECT_EQ(isLogSlotPassedOver(0), 0);
  EXPECT_EQ(isLogSlotPassedOver(1), 1);
  EXPECT_EQ(isLogSlotPassedOver(2), 0);
  std::vector<LogMarkEntry> marks = getLogMarks();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[1].position, 3);
  EXPECT_EQ(marks[1].tail, markBytes("b1\n"));
  EXPECT_FALSE(marks[1].at_end);

  // The next run, without a check, reads it on from there.
  initLogList();
  EXPECT_EQ(isLogSlotPassedOver(1), 0);
  addLogToLogList("a.log", LOGTYPE_WWW);
  addLogToLogList("b.log", LOGTYPE_WWW);
  placeLogsByMarks(marks);
  EXPECT_EQ(drain(), (std::vector<std::string>{"b2", "b3"}));
}

// The check looks at what the log's first read brings, the read the reader
// makes anyway: when it fails, the check is not asked and the log is told
// and left as a read error leaves it.
TEST_F(LogWarningTest, ReadErrorBeforeTheOpenCheckIsNamedAsBefore) {
  FaultEnv fault;
  ScopedEnv scoped(&fault);
  std::string first = addLog("a.log", "a1\n");
  addLog("b.log", "b1\n");
  fault.failNth(Op::kRead, 1, EIO, first);
  ListedOpenCheck check({});
  setLogOpenCheck(&check);
  EXPECT_EQ(drain(), (std::vector<std::string>{"b1"}));
  setLogOpenCheck(nullptr);
  EXPECT_EQ(check.asked, (std::vector<std::pair<Int, std::string>>{{1, "b1\n"}}));
  EXPECT_EQ(log_list[0].offset, 0);
  EXPECT_EQ(isLogSlotPassedOver(0), 0);
  EXPECT_EQ(reported, (std::vector<std::string>{"hitcove: " + first +
                                                ": Input/output error; read again from here in "
                                                "the next run\n"}));
}

// A listed log rotated to a generation the list does not name: the lines
// after its mark are not read, a warning names the file and the list that
// reads it (in the list's own words: names within the log directory, quoted
// where they hold a blank, each missed generation before its log), and the
// mark goes on under the generation's name, so that the list it suggests
// reads on from there.
TEST_F(LogWarningTest, RotationTheListMissesIsNamedWithTheListThatReadsIt) {
  const std::string log = addLog("access.log", "a1\na2\n");
  const std::string other = addLog("other log", "o1\n");
  ASSERT_EQ(drain(), (std::vector<std::string>{"a1", "a2", "o1"}));
  const std::vector<LogMarkEntry> marks = getLogMarks();
  testing_support::appendFile(log, "a3\n");
  testing_support::appendFile(other, "o2\n");
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  ASSERT_EQ(::rename(other.c_str(), (other + "-20270104").c_str()), 0);
  writeFile(log, "b1\n");

  initLogList();
  for (const char* name : {"access.log", "other log", "missing.log"}) {
    addLogToLogList(name, LOGTYPE_WWW);
  }
  reported.clear();
  placeLogsByMarks(marks);
  const std::string list =
      "WWW_LOG_LIST: access.log.1 access.log \"other log-20270104\" \"other log\" missing.log\n";
  EXPECT_EQ(reported, (std::vector<std::string>{
                          "hitcove: " + log +
                              " was rotated; the lines written to it after the last one read are "
                              "in " +
                              log +
                              ".1, which WWW_LOG_LIST does not name, and are not "
                              "read; to count them once, list that file before the log: " +
                              list,
                          "hitcove: " + other +
                              " was rotated; the lines written to it after the last one read are "
                              "in " +
                              other +
                              "-20270104, which WWW_LOG_LIST does not name, and are "
                              "not read; to count them once, list that file before the log: " +
                              list}));
  EXPECT_EQ(drain(), (std::vector<std::string>{"b1"}));
  // The marks of the rotated logs are kept, for the run that lists the
  // generations.
  const std::vector<LogMarkEntry> next = getLogMarks();
  ASSERT_EQ(next.size(), 3u);
  EXPECT_EQ(next[1].path, log);
  EXPECT_EQ(next[1].position, marks[0].position);
  EXPECT_NE(next[1].kept_since, 0);
  EXPECT_EQ(next[2].path, other);
  EXPECT_EQ(next[2].position, marks[1].position);
  EXPECT_NE(next[2].kept_since, 0);

  // Listed as suggested, the generation is read on from the mark.
  initLogList();
  for (const char* name : {"access.log.1", "access.log"}) addLogToLogList(name, LOGTYPE_WWW);
  reported.clear();
  placeLogsByMarks(next);
  EXPECT_TRUE(reported.empty());
  EXPECT_EQ(isLogSlotConfirmed(0), 1);
  EXPECT_EQ(drain(), (std::vector<std::string>{"a3"}));
}

// On a run whose every mark a listed log took, and on one after a rotation
// whose generation is listed, nothing beside the logs is looked at: the one
// stat of the listed generation asks whether its name still holds the file
// that was listed.
TEST_F(LogWarningTest, NothingBesideTheLogsIsLookedAtWhenEveryMarkIsTaken) {
  const std::string log = addLog("access.log", "a1\n");
  ASSERT_EQ(drain(), (std::vector<std::string>{"a1"}));
  for (bool rotated : {false, true}) {
    SCOPED_TRACE(rotated ? "rotated, the generation listed" : "not rotated");
    const std::vector<LogMarkEntry> marks = getLogMarks();
    testing_support::appendFile(log, "a2\n");
    if (rotated) {
      ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
      writeFile(log, "b1\n");
    }
    initLogList();
    addLogToLogList("access.log", LOGTYPE_WWW);
    if (rotated) addLogToLogList("access.log.1", LOGTYPE_WWW);
    FaultEnv fault;
    ScopedEnv scoped(&fault);
    fault.failNth(Op::kStatPath, 1000, EIO, log + ".");
    fault.failNth(Op::kListDir, 1000);
    placeLogsByMarks(marks);
    EXPECT_EQ(fault.calls(Op::kStatPath), rotated ? 1 : 0);
    EXPECT_EQ(fault.calls(Op::kListDir), 0);
    EXPECT_TRUE(reported.empty());
    drain();
  }
}

// A generation found once is named again in every run while the list does
// not name it and it still holds the lines, also once compressed; once it
// has moved on (the next rotation), it is no longer named, and its mark is
// kept as it was, for a day.
TEST_F(LogWarningTest, MissedGenerationIsNamedAgainUntilItMovesOn) {
  const std::string log = addLog("access.log", "a1\n");
  ASSERT_EQ(drain(), (std::vector<std::string>{"a1"}));
  std::vector<LogMarkEntry> marks = getLogMarks();
  testing_support::appendFile(log, "a2\n");
  ASSERT_EQ(::rename(log.c_str(), (log + ".1").c_str()), 0);
  writeFile(log, "b1\n");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(testing_support::numbered("run ", run));
    initLogList();
    addLogToLogList("access.log", LOGTYPE_WWW);
    reported.clear();
    placeLogsByMarks(marks);
    EXPECT_EQ(reported.size(), 1u);
    drain();
    marks = getLogMarks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[1].path, log);
    EXPECT_NE(marks[1].kept_since, 0);
  }
  const std::int64_t kept_since = marks[1].kept_since;
  // Compressed (logrotate's compress without delaycompress, after a run
  // found it plain): named under its new name.
  {
    const std::string text = testing_support::readFile(log + ".1");
    gzFile out = gzopen((log + ".1.gz").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    ASSERT_EQ(gzclose(out), Z_OK);
    ASSERT_EQ(::unlink((log + ".1").c_str()), 0);
  }
  initLogList();
  addLogToLogList("access.log", LOGTYPE_WWW);
  reported.clear();
  placeLogsByMarks(marks);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(log + ".1.gz, which"), std::string::npos) << reported[0];
  drain();
  marks = getLogMarks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].path, log);
  EXPECT_EQ(marks[1].kept_since, kept_since);
  ASSERT_EQ(::rename((log + ".1.gz").c_str(), (log + ".2.gz").c_str()), 0);
  initLogList();
  addLogToLogList("access.log", LOGTYPE_WWW);
  reported.clear();
  placeLogsByMarks(marks);
  EXPECT_TRUE(reported.empty());
  drain();
  marks = getLogMarks();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[1].kept_since, kept_since);
}

}  // namespace

namespace {

// Over the real file system: right after the nth read of one log, what a
// copytruncate does to it (the copy made beside it, the log cut and written
// again by the server), so that the reader meets the cut between two of its
// blocks.
class CutBackEnv : public FaultEnv {
 public:
  CutBackEnv(std::string log, int nth) : log_(std::move(log)), nth_(nth) {}
  long readFile(int fd, void* buf, std::size_t count) override {
    long n = FaultEnv::readFile(fd, buf, count);
    if (n > 0 && ++reads_ == nth_) {
      testing_support::writeFile(log_ + ".1", testing_support::readFile(log_));
      EXPECT_EQ(::truncate(log_.c_str(), 0), 0);
      testing_support::appendFile(log_, "new1\nnew2\n");
    }
    return n;
  }

 private:
  std::string log_;
  int nth_;
  int reads_ = 0;
};

// A log cut back and written again while it is read: the block read after
// the cut is not handed out, the mark describes what was read, and the
// next run reads the copy on from there and the cut log from its start, so
// every line comes once.
TEST_F(LogToolsTest, LogCutBackWhileReadStopsBeforeTheBlockAfterTheCut) {
  std::string text;
  for (int i = 0; i < 16000; ++i) text += testing_support::numbered("line ", i) + " of the log\n";
  ASSERT_GT(text.size(), platform::kLogBuffer);
  const std::string log = addLog("access.log", text);
  std::vector<std::string> first;
  {
    CutBackEnv cut(log, 2);
    ScopedEnv scoped(&cut);
    first = drain();
  }
  // Only the lines that end in the first block.
  const std::size_t first_block_end = text.rfind('\n', platform::kLogBuffer - 1) + 1;
  ASSERT_EQ(first.size(),
            static_cast<std::size_t>(
                std::count(text.begin(), text.begin() + static_cast<long>(first_block_end), '\n')));
  EXPECT_EQ(log_list[0].offset, static_cast<std::int64_t>(first_block_end));
  const std::vector<LogMarkEntry> marks = getLogMarks();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].position, static_cast<std::int64_t>(first_block_end));
  EXPECT_FALSE(marks[0].at_end);

  initLogList();
  ASSERT_EQ(addLogToLogList("access.log.1", LOGTYPE_WWW), LOGADD_ADDED);
  ASSERT_EQ(addLogToLogList("access.log", LOGTYPE_WWW), LOGADD_ADDED);
  placeLogsByMarks(marks);
  EXPECT_EQ(isLogSlotConfirmed(0), 1);
  EXPECT_EQ(isLogSlotConfirmed(1), 0);
  std::vector<std::string> all = first;
  for (std::string& line : drain()) all.push_back(std::move(line));
  std::vector<std::string> want;
  for (int i = 0; i < 16000; ++i)
    want.push_back(testing_support::numbered("line ", i) + " of the log");
  want.emplace_back("new1");
  want.emplace_back("new2");
  EXPECT_EQ(all, want);
}

// Between its placement and its open, a log may change: replaced, gone, or
// cut back so that the bytes that confirmed its mark are no longer there.
// It is not read in this run, its mark stays as it was, and the log after
// it is read.
TEST_F(LogWarningTest, LogChangedBetweenPlacementAndOpenKeepsItsMark) {
  struct Case {
    const char* what;
    void (*change)(const std::string& path);
    std::string warning;
  };
  const Case cases[] = {
      {"replaced",
       [](const std::string& path) {
         writeFile(path + ".new", "n1\nn2\nn3\n");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       "was replaced by another file while the run started; skipped in this run"},
      {"gone", [](const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); },
       "is gone since the run started; skipped in this run"},
      {"cut back and written again",
       [](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         testing_support::appendFile(path, "c1\nc2\nc3\nc4\n");
       },
       "changed since the run started (cut back or rewritten); skipped in this run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initLogList();
    const std::string first = addLog("a.log", "a1\na2\n");
    addLog("b.log", "b1\n");
    drain();
    const std::vector<LogMarkEntry> marks = getLogMarks();
    testing_support::appendFile(first, "a3\n");
    testing_support::appendFile(dir_.file("b.log"), "b2\n");
    initLogList();
    addLogToLogList("a.log", LOGTYPE_WWW);
    addLogToLogList("b.log", LOGTYPE_WWW);
    placeLogsByMarks(marks);
    ASSERT_EQ(isLogSlotConfirmed(0), 1);
    reported.clear();
    c.change(first);
    EXPECT_EQ(drain(), (std::vector<std::string>{"b2"}));
    EXPECT_EQ(reported, (std::vector<std::string>{"hitcove: " + first + ": " + c.warning + "\n"}));
    EXPECT_EQ(log_list[0].offset, marks[0].position);
    const std::vector<LogMarkEntry> next = getLogMarks();
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[0].position, marks[0].position);
    EXPECT_EQ(next[0].head, marks[0].head);
    EXPECT_EQ(next[0].tail, marks[0].tail);
    ::unlink(first.c_str());
  }
}

}  // namespace
