// Rotations that race a run, made to happen on purpose at each step of it:
// after the logs are listed, after they are placed, before a log is opened
// and before each file is saved, a rename, a copytruncate, or a compression
// begun, half done or done. The runs go on in this process over a file
// system in memory with a fixed clock, so every case is exact and
// repeatable: at no run is a visit counted twice, and once the rotation is
// over the runs together have counted every visit written once.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "records/posfile.h"
#include "run/main.h"
#include "tests/support/faultenv.h"
#include "tests/support/memoryenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::gzipOf;
using testing_support::MemoryEnv;
using testing_support::ScopedEnv;

constexpr const char* kConfig = "/site/hitcove.cfg";
constexpr const char* kLogs = "/site/logs";
constexpr const char* kWork = "/site/work";
constexpr const char* kHtml = "/site/html";
const std::string kPositions = std::string(kWork) + "/hitcove.pos";

std::string logPath(const std::string& name) { return std::string(kLogs) + "/" + name; }

std::vector<std::string> reported;
void catchReport(const std::string& line) { reported.push_back(line); }

// The moments of a run at which a rotation is made to happen.
enum class Step { kListed, kPlaced, kOpenLive, kSaveDatabase, kSavePositions };

const char* stepName(Step step) {
  switch (step) {
    case Step::kListed:
      return "after listing";
    case Step::kPlaced:
      return "after placement";
    case Step::kOpenLive:
      return "before access.log is opened";
    case Step::kSaveDatabase:
      return "before the database is saved";
    case Step::kSavePositions:
      return "before the positions are saved";
  }
  return "?";
}

// The run's driver steps come through its hook; the opens of the logs and
// the saves through the platform seam, here.
class OverlapEnv : public platform::EnvWrapper {
 public:
  explicit OverlapEnv(MemoryEnv* memory) : EnvWrapper(memory) {}

  // For one run: action is called once at step.
  void arm(Step step, std::function<void()> action) {
    step_ = step;
    action_ = std::move(action);
    placed_ = false;
  }
  void reach(Step step) {
    if (step == Step::kPlaced) placed_ = true;
    if (action_ && step == step_) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
  }
  int openFile(const char* path, platform::OpenMode mode) override {
    const std::string p = path;
    if (placed_ && mode == platform::OPEN_READ_NONBLOCK && p == logPath("access.log")) {
      reach(Step::kOpenLive);
    }
    if (mode == platform::OPEN_CREATE_NEW && p == std::string(kWork) + "/hitcove.db.tmp") {
      reach(Step::kSaveDatabase);
    }
    if (mode == platform::OPEN_CREATE_NEW && p == kPositions + ".tmp") reach(Step::kSavePositions);
    return EnvWrapper::openFile(path, mode);
  }

 private:
  Step step_ = Step::kListed;
  std::function<void()> action_;
  bool placed_ = false;
};

struct RunBlock {
  Int rc = -1;
  std::string out;
  std::vector<std::string> reported;
  long counted = -1;  // the visits the database holds after the run
};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

class OverlapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setDiagnosticSink(catchReport);
    setRunStepHook([this](RunStep step) {
      env_.reach(step == RUNSTEP_LISTED ? Step::kListed : Step::kPlaced);
    });
    start("access.log.1.gz access.log.1 access.log");
  }
  void TearDown() override {
    setRunStepHook({});
    setDiagnosticSink(nullptr);
    resetSettings();
  }

  // A fresh site whose configuration lists the logs given.
  void start(const std::string& list) {
    memory_.clear();
    memory_.setTime(testing_support::utcSeconds(2026, 12, 22, 12, 0, 0));
    memory_.setEnvironment("HITCOVE_CONFIG", kConfig);
    for (const char* dir : {kLogs, kWork, kHtml}) memory_.makeDirectory(dir);
    memory_.putFile(
        kConfig, std::string("WWW_LOG_DIRECTORY: \"") + kLogs + "\"\nWORK_DIRECTORY: \"" + kWork +
                     "\"\nHTML_DIRECTORY: \"" + kHtml + "\"\nWWW_LOG_LIST: " + list +
                     "\nWWW_LOG_TYPE: default\nUSER_ID: jdoe\nOUTPUT_HTML: stats.html\n");
    written_ = 0;
  }

  // n visits of the home page, each from a host of its own, a second after
  // the one before.
  std::string visits(int n) {
    std::string text;
    for (int i = 0; i < n; ++i, ++written_) {
      char when[64];
      std::snprintf(when, sizeof when, "22/Dec/2026:%02ld:%02ld:%02ld", 8 + written_ / 3600,
                    written_ / 60 % 60, written_ % 60);
      text += testing_support::numbered("v", written_) + ".example.de - - [" + when +
              " +0000] \"GET /~jdoe/ HTTP/1.1\" 200 512\n";
    }
    return text;
  }
  void write(const std::string& log, int n) { memory_.appendFile(logPath(log), visits(n)); }

  // One run in this process, with action done at step when given.
  RunBlock run(Step step = Step::kListed, std::function<void()> action = nullptr) {
    RunBlock r;
    reported.clear();
    env_.arm(step, std::move(action));
    {
      ScopedEnv scoped(&env_);
      ::testing::internal::CaptureStdout();
      r.rc = hitcoveMain();
      r.out = ::testing::internal::GetCapturedStdout();
    }
    env_.arm(Step::kListed, nullptr);
    memory_.closeAll();
    r.reported = reported;
    unsigned long unique = 0;
    unsigned long total = 0;
    const std::size_t at = r.out.find("   Unique visits: ");
    if (at != std::string::npos &&
        std::sscanf(r.out.c_str() + at, "   Unique visits: %lu (%lu total)", &unique, &total) ==
            2) {
      r.counted = static_cast<long>(total);
    }
    return r;
  }

  // The rotations, as logrotate makes them.
  void renameLive() {
    ASSERT_EQ(memory_.renameFile(logPath("access.log").c_str(), logPath("access.log.1").c_str()),
              0);
  }
  void copyTruncateLive() {
    memory_.putFile(logPath("access.log.1"), memory_.fileContent(logPath("access.log")));
    memory_.rewriteFile(logPath("access.log"), "");
  }
  // access.log.1 compressed into access.log.1.gz up to the fraction given
  // (0: its header alone); done, the source is removed.
  void compressFirst(double fraction) {
    const std::string gz = gzipOf(memory_.fileContent(logPath("access.log.1")));
    if (fraction >= 1.0) {
      memory_.putFile(logPath("access.log.1.gz"), gz);
      ASSERT_EQ(memory_.removeFile(logPath("access.log.1").c_str()), 0);
      return;
    }
    const auto n =
        fraction <= 0.0 ? std::size_t{10} : static_cast<std::size_t>(gz.size() * fraction);
    memory_.putFile(logPath("access.log.1.gz"), gz.substr(0, n));
  }
  bool compressing() const {
    return memory_.hasFile(logPath("access.log.1.gz")) && memory_.hasFile(logPath("access.log.1"));
  }

  // Checks a run: completed, nothing counted twice so far.
  void expectRun(const RunBlock& r, const std::string& when) {
    SCOPED_TRACE(when);
    ASSERT_EQ(r.rc, 0) << r.out << joined(r.reported);
    EXPECT_LE(r.counted, written_) << r.out << joined(r.reported);
  }

  MemoryEnv memory_;
  OverlapEnv env_{&memory_};
  long written_ = 0;
};

// The kinds of rotation a test makes happen at a step.
enum class Rotation { kRename, kCopyTruncate, kCompressBegun, kCompressHalf, kCompressDone };

const char* rotationName(Rotation rotation) {
  switch (rotation) {
    case Rotation::kRename:
      return "rename";
    case Rotation::kCopyTruncate:
      return "copytruncate";
    case Rotation::kCompressBegun:
      return "rename, compression begun";
    case Rotation::kCompressHalf:
      return "rename, compression half done";
    case Rotation::kCompressDone:
      return "rename, compression done";
  }
  return "?";
}

// Every step of a run against every kind of rotation: the first run reads
// 1000 visits, 300 more are written, the second run meets the rotation at
// the step, the server writes 200 more to its new (or cut) log, logrotate
// finishes, and two runs follow. Whatever the step, no run counts a visit
// twice and the last has counted all 1500.
TEST_F(OverlapTest, RotationAtEveryStepOfARunCountsEveryVisitOnce) {
  const Step steps[] = {Step::kListed, Step::kPlaced, Step::kOpenLive, Step::kSaveDatabase,
                        Step::kSavePositions};
  const Rotation rotations[] = {Rotation::kRename, Rotation::kCopyTruncate,
                                Rotation::kCompressBegun, Rotation::kCompressHalf,
                                Rotation::kCompressDone};
  std::string table;
  for (Step step : steps) {
    for (Rotation rotation : rotations) {
      const std::string name = std::string(rotationName(rotation)) + " " + stepName(step);
      SCOPED_TRACE(name);
      start("access.log.1.gz access.log.1 access.log");
      write("access.log", 1000);
      expectRun(run(), "first run");
      write("access.log", 300);
      RunBlock during = run(step, [&] {
        switch (rotation) {
          case Rotation::kRename:
            renameLive();
            break;
          case Rotation::kCopyTruncate:
            copyTruncateLive();
            break;
          case Rotation::kCompressBegun:
            renameLive();
            compressFirst(0);
            break;
          case Rotation::kCompressHalf:
            renameLive();
            compressFirst(0.5);
            break;
          case Rotation::kCompressDone:
            renameLive();
            compressFirst(1.0);
            break;
        }
      });
      expectRun(during, "the run the rotation met");
      write("access.log", 200);
      RunBlock after = run();
      expectRun(after, "the run after");
      if (compressing()) compressFirst(1.0);
      RunBlock last = run();
      expectRun(last, "the last run");
      EXPECT_EQ(last.counted, written_)
          << joined(during.reported) << joined(after.reported) << joined(last.reported);
      table += name + ": " + std::to_string(during.counted) + ", " + std::to_string(after.counted) +
               ", " + std::to_string(last.counted) + " of " + std::to_string(written_) + "\n";
    }
  }
  RecordProperty("counted", table);
}

// The five races of the field report, each made deterministic. Each
// step: lines written to access.log, or a rotation, or a run; every run
// counts no visit twice, and the last one has counted every visit written.
// A compression seen in the making: with its header alone, with a third of
// it, then whole; the mark of its source must wait for it.
TEST_F(OverlapTest, CompressionSeenInItsMakingCountsEveryVisitOnce) {
  start("access.log.1.gz access.log");
  write("access.log", 1000);
  expectRun(run(), "first run");
  write("access.log", 500);
  renameLive();
  compressFirst(0);
  write("access.log", 300);
  RunBlock header = run();
  expectRun(header, "its header alone");
  compressFirst(1.0 / 3);
  write("access.log", 300);
  RunBlock third = run();
  expectRun(third, "a third of it");
  compressFirst(1.0);
  write("access.log", 900);
  RunBlock whole = run();
  expectRun(whole, "all of it");
  EXPECT_EQ(whole.counted, 3000);
  EXPECT_EQ(written_, 3000);
  EXPECT_EQ(joined(header.reported) + joined(third.reported) + joined(whole.reported), "");
}

// Lines the last run did not read when the log was renamed, compressed at
// once: a run sees the compression's header, the next one the whole file.
TEST_F(OverlapTest, LinesLeftWhenTheLogWasCompressedAtOnceAreCountedOnce) {
  start("access.log.1.gz access.log");
  write("access.log", 1000);
  expectRun(run(), "first run");
  write("access.log", 500);
  renameLive();
  compressFirst(0);
  write("access.log", 200);
  RunBlock header = run();
  expectRun(header, "its header alone");
  compressFirst(1.0);
  RunBlock whole = run();
  expectRun(whole, "all of it");
  EXPECT_EQ(whole.counted, 1700);
  EXPECT_EQ(written_, 1700);
  EXPECT_EQ(joined(header.reported) + joined(whole.reported), "");
}

// The positions stale (a run killed between the database's rename and the
// positions', which leaves the positions of the run before) or missing,
// then copytruncate's copy seen half written, then done.
TEST_F(OverlapTest, HalfWrittenCopyAfterStaleOrMissingPositionsIsNotCountedAgain) {
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "positions missing" : "positions stale");
    start("access.log.1 access.log");
    write("access.log", 1000);
    expectRun(run(), "first run");
    const std::string stale = memory_.fileContent(kPositions);
    write("access.log", 500);
    expectRun(run(), "second run");
    if (missing) {
      ASSERT_EQ(memory_.removeFile(kPositions.c_str()), 0);
    } else {
      memory_.putFile(kPositions, stale);
    }
    const std::string copied = memory_.fileContent(logPath("access.log"));
    memory_.putFile(logPath("access.log.1"), copied.substr(0, copied.size() / 2));
    RunBlock half = run();
    expectRun(half, "the copy half written");
    memory_.rewriteFile(logPath("access.log.1"), copied);
    memory_.rewriteFile(logPath("access.log"), "");
    write("access.log", 500);
    RunBlock done = run();
    expectRun(done, "the copy done and the log cut");
    EXPECT_EQ(done.counted, 2000);
    EXPECT_EQ(written_, 2000);
  }
}

// A rotation between the run's listing of the logs and their placement,
// with a compression begun besides: the logs that moved are not read in
// that run and keep their marks; the next runs read each line once.
TEST_F(OverlapTest, RotationBetweenListingAndPlacementKeepsEveryMark) {
  start("access.log.2.gz access.log.1 access.log");
  write("access.log", 1000);
  expectRun(run(), "first run");
  const auto first_size =
      static_cast<std::int64_t>(memory_.fileContent(logPath("access.log")).size());
  renameLive();
  write("access.log", 400);
  expectRun(run(), "the run after a rotation");
  const auto second_size =
      static_cast<std::int64_t>(memory_.fileContent(logPath("access.log")).size());
  write("access.log", 300);
  RunBlock raced = run(Step::kListed, [this] {
    ASSERT_EQ(memory_.renameFile(logPath("access.log.1").c_str(), logPath("access.log.2").c_str()),
              0);
    memory_.putFile(logPath("access.log.2.gz"),
                    gzipOf(memory_.fileContent(logPath("access.log.2"))).substr(0, 10));
    renameLive();
    write("access.log", 100);
  });
  expectRun(raced, "the run the rotation met");
  EXPECT_EQ(raced.counted, 1400);
  // Neither log that moved was read, and each kept its mark.
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> marks;
  ASSERT_EQ(decodePositions(memory_.fileContent(kPositions), &key, &marks), POSITIONS_LOADED);
  std::map<std::string, std::int64_t> positions;
  for (const LogMarkEntry& mark : marks) {
    if (mark.kept_since == 0) positions[mark.path] = mark.position;
  }
  EXPECT_EQ(positions[logPath("access.log.1")], first_size);
  EXPECT_EQ(positions[logPath("access.log")], second_size);
  // The compression half done, then done.
  const std::string previous = memory_.fileContent(logPath("access.log.2"));
  const std::string gz = gzipOf(previous);
  memory_.putFile(logPath("access.log.2.gz"), gz.substr(0, gz.size() / 2));
  write("access.log", 200);
  expectRun(run(), "the compression half done");
  memory_.putFile(logPath("access.log.2.gz"), gz);
  ASSERT_EQ(memory_.removeFile(logPath("access.log.2").c_str()), 0);
  write("access.log", 300);
  RunBlock next = run();
  expectRun(next, "the run after");
  RunBlock last = run();
  expectRun(last, "the last run");
  EXPECT_EQ(last.counted, 2300);
  EXPECT_EQ(written_, 2300);
}

// Two logs that begin with the same bytes (a first line longer than what a
// mark keeps of a file's start) are two logs: the second, new, is read from
// its start, not held as a copy of the first.
TEST_F(OverlapTest, LogThatBeginsAsAnotherIsReadAsALogOfItsOwn) {
  start("a.log b.log");
  const std::string first = "203.0.113.1 - - [22/Dec/2026:07:00:00 +0000] \"GET /~other/" +
                            std::string(160, 'x') + " HTTP/1.1\" 200 512\n";
  memory_.putFile(logPath("a.log"), first + visits(300));
  expectRun(run(), "first run");
  memory_.putFile(logPath("b.log"), first + visits(200));
  RunBlock both = run();
  expectRun(both, "the run that finds the second");
  EXPECT_EQ(both.counted, 500);
  EXPECT_EQ(joined(both.reported), "");
}

// The complete lines zlib decompresses from gz before it finds damage.
long linesBeforeDamage(const std::string& gz) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  std::string in = gz;
  std::string out(1 << 22, '\0');
  z.next_in = reinterpret_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  inflateEnd(&z);
  return static_cast<long>(std::count(out.begin(), out.end(), '\n'));
}

// A compressed generation with a flipped byte, or cut short for good (its
// last member without an end, older than five minutes): read up to its
// last complete line before the damage, told once, and not read again
// while it stays as it is.
TEST_F(OverlapTest, DamagedCompressionIsReadUpToTheDamageAndToldOnce) {
  struct Case {
    const char* name;
    bool flipped;  // else cut short
  };
  for (const Case& c : {Case{"a flipped byte", true}, Case{"cut short for good", false}}) {
    SCOPED_TRACE(c.name);
    start("access.log.1.gz access.log");
    const std::string whole = gzipOf(visits(1000));
    std::string gz = whole;
    if (c.flipped) {
      // The first byte, from the middle on, whose flip zlib finds before
      // the end of the data.
      for (std::size_t at = whole.size() / 2; at < whole.size(); ++at) {
        gz = whole;
        gz[at] = static_cast<char>(gz[at] ^ 0x10);
        if (linesBeforeDamage(gz) < 1000) break;
      }
    } else {
      gz.resize(gz.size() * 3 / 4);
    }
    const long before = linesBeforeDamage(gz);
    RecordProperty(c.flipped ? "lines_before_the_flipped_byte" : "lines_before_the_cut",
                   static_cast<int>(before));
    ASSERT_GT(before, 0);
    ASSERT_LT(before, 1000);
    memory_.putFile(logPath("access.log.1.gz"), gz);
    write("access.log", 100);
    // Older than a compression in the making.
    memory_.setTime(testing_support::utcSeconds(2026, 12, 22, 12, 10, 0));
    RunBlock first = run();
    ASSERT_EQ(first.rc, 0) << first.out;
    EXPECT_EQ(first.counted, before + 100);
    ASSERT_EQ(first.reported.size(), 1u) << joined(first.reported);
    EXPECT_NE(first.reported[0].find("access.log.1.gz: its compressed data "), std::string::npos)
        << first.reported[0];
    write("access.log", 50);
    RunBlock again = run();
    ASSERT_EQ(again.rc, 0) << again.out;
    EXPECT_EQ(again.counted, before + 150);
    EXPECT_EQ(joined(again.reported), "");
  }
}

}  // namespace
