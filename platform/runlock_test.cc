/*
 * Runs takeRunLock and releaseRunLock against real files in temporary directories and checks the
 * result, the note, the descriptor and what is left in the directory. An environment put in place
 * for the test makes chosen system calls fail, changes the directory right after a chosen open, or
 * forces the way through temporary names. Most tests walk a table of cases, each with a fresh
 * directory, and name the case when a check fails. Other runs are played inside this one process,
 * by a second RunLock, by a descriptor that holds the flock, or by threads.
 */
#include "platform/runlock.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using platform::RunLock;
using platform::RUNLOCK_BUSY;
using platform::RUNLOCK_HELD;
using platform::RUNLOCK_NONE;
using testing_support::FaultEnv;
using testing_support::listDir;
using testing_support::numbered;
using testing_support::Op;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

using Names = std::vector<std::string>;

constexpr const char* kName = "hitcove.pid";
constexpr const char* kContent = "Hitcove running...\n";

// These three helpers spell out the notes of takeOnce word for word, so a change of wording there
// has to be made here too.
std::string takenOver(const std::string& path) {
  return path + " was left behind by a run that did not end cleanly (killed?); taken over";
}

std::string goesOn(const std::string& reason) {
  return reason + "; the run goes on without a lock";
}

std::string stops(const std::string& reason) {
  return reason + "; taken for a run in progress: remove it by hand if there is none";
}

struct Taken {
  // No RunLockResult has this value, so a Taken that was never filled in matches no expected
  // result.
  int result = -2;
  std::string note;
};

Taken take(RunLock* lock, const TempDir& dir) {
  Warning note;
  Taken t;
  t.result = platform::takeRunLock(lock, dir.path().c_str(), kName, kContent, &note);
  t.note = note.text();
  return t;
}

// stat follows symbolic links, so for a link this is the inode of its target; 0 when the path
// cannot be looked at.
ino_t inodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Tells which file the descriptor holds, whatever the name points at by now. Comparing it with the
// inode of the path checks the rule that the lock's name points at the very file flocked.
ino_t inodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// A file that another live run holds: flocked through a descriptor of its own.
class LiveHolder {
 public:
  // A flock belongs to one opening of a file, not to the process, so this second opening shuts out
  // takeRunLock in the same process just as another process would.
  LiveHolder(const std::string& path, const std::string& content) {
    writeFile(path, content);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~LiveHolder() {
    // Closing drops the flock but leaves the file, which from then on looks left behind.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  LiveHolder(const LiveHolder&) = delete;
  LiveHolder& operator=(const LiveHolder&) = delete;
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

// How the file is made: without a name, or, where the file system or /proc
// refuses that, under a temporary name.
struct MakeCase {
  const char* name;
  // Op::kCount stands for no fault; err is then unused.
  Op fault;
  int err;
  int named_links;  // links made under a temporary name
};

// The second row fails before any file exists. In the third the unnamed file is made and flocked,
// but linking it gives ENOENT; createUnnamed turns everything except EEXIST into STEP_FAILED, so
// createNamed is tried and links once.
const MakeCase kMakeCases[] = {
    {"unnamed file", Op::kCount, 0, 0},
    {"no unnamed files on this file system", Op::kOpenUnnamed, EOPNOTSUPP, 1},
    {"no /proc to link through", Op::kLinkOpen, ENOENT, 1},
};

TEST(RunLockTest, MakesTheFileLockedAndRemovesItAtRelease) {
  for (const MakeCase& c : kMakeCases) {
    TempDir dir;
    FaultEnv env;
    if (c.fault != Op::kCount) env.failAlways(c.fault, c.err);
    ScopedEnv scoped(&env);
    RunLock lock;
    Taken t = take(&lock, dir);
    ASSERT_EQ(t.result, RUNLOCK_HELD) << c.name;
    EXPECT_EQ(t.note, "") << c.name;
    EXPECT_EQ(lock.path, dir.file(kName)) << c.name;
    EXPECT_EQ(readFile(dir.file(kName)), kContent) << c.name;
    EXPECT_EQ(inodeOf(lock.fd), inodeOf(dir.file(kName))) << c.name;
    EXPECT_EQ(listDir(dir.path()), Names{kName}) << c.name;
    // Checked before the second taker comes: where temporary names are used, its own attempt calls
    // linkFile again before it meets EEXIST, and the count would be 2.
    EXPECT_EQ(env.calls(Op::kLink), c.named_links) << c.name;

    RunLock second;
    Taken busy = take(&second, dir);
    EXPECT_EQ(busy.result, RUNLOCK_BUSY) << c.name;
    EXPECT_EQ(busy.note, "") << c.name;
    EXPECT_EQ(second.fd, -1) << c.name;
    // second.path names the live lock's file although second holds nothing. Release must go by fd,
    // which is -1, or it would remove the file under the first holder.
    platform::releaseRunLock(&second);
    EXPECT_EQ(readFile(dir.file(kName)), kContent) << c.name;

    platform::releaseRunLock(&lock);
    EXPECT_EQ(lock.fd, -1) << c.name;
    EXPECT_EQ(listDir(dir.path()), Names{}) << c.name;
    RunLock again;
    EXPECT_EQ(take(&again, dir).result, RUNLOCK_HELD) << c.name;
    platform::releaseRunLock(&again);
  }
}

// Taking over neither rewrites nor replaces the file, and its content plays no part in the
// decision: only the granted flock and the matching inode count.
TEST(RunLockTest, FileLeftBehindIsTakenOverAsItIs) {
  // As a killed run leaves it, as a power loss leaves it, as made by hand.
  for (const char* content : {kContent, "", "mine\n"}) {
    TempDir dir;
    writeFile(dir.file(kName), content);
    // Noted beforehand, so that the later checks can tell the same file from a new one made under
    // the same name.
    ino_t left = inodeOf(dir.file(kName));
    RunLock lock;
    Taken t = take(&lock, dir);
    ASSERT_EQ(t.result, RUNLOCK_HELD) << content;
    EXPECT_EQ(t.note, takenOver(dir.file(kName)));
    EXPECT_EQ(inodeOf(lock.fd), left);
    EXPECT_EQ(inodeOf(dir.file(kName)), left);
    EXPECT_EQ(readFile(dir.file(kName)), content);

    RunLock second;
    Taken busy = take(&second, dir);
    EXPECT_EQ(busy.result, RUNLOCK_BUSY);
    EXPECT_EQ(busy.note, "");
    platform::releaseRunLock(&lock);
    EXPECT_FALSE(pathExists(dir.file(kName)));
  }
}

TEST(RunLockTest, FileHeldByALiveRunIsLeftAlone) {
  TempDir dir;
  LiveHolder holder(dir.file(kName), "live\n");
  ASSERT_TRUE(holder.locked());
  RunLock lock;
  Taken t = take(&lock, dir);
  EXPECT_EQ(t.result, RUNLOCK_BUSY);
  EXPECT_EQ(t.note, "");
  // The lock was refused, so this must leave the live run's file where it is.
  platform::releaseRunLock(&lock);
  EXPECT_EQ(readFile(dir.file(kName)), "live\n");
  EXPECT_EQ(listDir(dir.path()), Names{kName});
}

struct CannotMakeCase {
  const char* name;
  // Both ways of making the file have to fail before takeOnce gives RUNLOCK_NONE, hence two faults
  // in most rows. One is enough for flock, since prepareFile calls lockFile on either way.
  std::vector<std::pair<Op, int>> faults;
  // The system's text for the error that createNamed met; an error from the unnamed way is not
  // reported.
  const char* reason;
};

TEST(RunLockTest, FileThatCannotBeMadeLetsTheRunGoOnAndSaysWhy) {
  const CannotMakeCase cases[] = {
      {"directory not writable",
       {{Op::kOpenUnnamed, EACCES}, {Op::kOpen, EACCES}},
       "Permission denied"},
      {"read-only file system",
       {{Op::kOpenUnnamed, EROFS}, {Op::kOpen, EROFS}},
       "Read-only file system"},
      {"no flock", {{Op::kLock, ENOLCK}}, "No locks available"},
      {"no hard links", {{Op::kLinkOpen, EPERM}, {Op::kLink, EPERM}}, "Operation not permitted"},
  };
  for (const CannotMakeCase& c : cases) {
    TempDir dir;
    FaultEnv env;
    for (const auto& [op, err] : c.faults) env.failAlways(op, err);
    ScopedEnv scoped(&env);
    RunLock lock;
    Taken t = take(&lock, dir);
    EXPECT_EQ(t.result, RUNLOCK_NONE) << c.name;
    // The note names the lock file even where the refused call was made on the temporary name.
    EXPECT_EQ(t.note, goesOn(dir.file(kName) + ": " + c.reason)) << c.name;
    EXPECT_EQ(lock.fd, -1) << c.name;
    platform::releaseRunLock(&lock);
    // In the last two rows a temporary file was really made before the refusal, so an empty
    // directory shows that createNamed removed it again.
    EXPECT_EQ(listDir(dir.path()), Names{}) << c.name;
  }
}

struct FoundCase {
  const char* name;
  // Puts the thing found under the lock's name before the run starts, so that making the lock
  // meets EEXIST and lockExisting decides.
  std::function<void(const std::string& path)> plant;
  Op fault;
  int err;
  const char* reason;  // empty: the run stops without a word, as before a live run
};

TEST(RunLockTest, FoundFileThatCannotBeCheckedIsNeverTakenOver) {
  auto regular = [](const std::string& path) { writeFile(path, kContent); };
  // The rows follow the checks of lockExisting. EWOULDBLOCK alone means a live run and gives no
  // note; other errors are named. The pipe and the directory are expected to open and then fail
  // the is_regular check, while the symbolic link is expected to be refused by the open itself, so
  // its target is never flocked.
  const FoundCase cases[] = {
      {"flock refused", regular, Op::kLock, EWOULDBLOCK, ""},
      {"flock not available", regular, Op::kLock, ENOLCK, "No locks available"},
      {"cannot be opened", regular, Op::kOpenForLock, EACCES, "Permission denied"},
      {"cannot be looked at", regular, Op::kStatOpen, EIO, "Input/output error"},
      {"named pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }, Op::kCount, 0,
       "not a regular file"},
      {"directory", [](const std::string& path) { ::mkdir(path.c_str(), 0755); }, Op::kCount, 0,
       "not a regular file"},
      {"symbolic link",
       [](const std::string& path) {
         writeFile(path + ".target", kContent);
         (void)::symlink((path + ".target").c_str(), path.c_str());
       },
       Op::kCount, 0, "Too many levels of symbolic links"},
  };
  for (const FoundCase& c : cases) {
    TempDir dir;
    c.plant(dir.file(kName));
    // For the symbolic link this is the target's inode, so the check at the end also covers the
    // target.
    ino_t planted = inodeOf(dir.file(kName));
    Names before = listDir(dir.path());
    FaultEnv env;
    // The new file's own flock (on a descriptor of the directory) is spared.
    if (c.fault != Op::kCount) env.failAlways(c.fault, c.err, kName);
    ScopedEnv scoped(&env);
    RunLock lock;
    Taken t = take(&lock, dir);
    EXPECT_EQ(t.result, RUNLOCK_BUSY) << c.name;
    std::string expected = *c.reason == '\0' ? "" : stops(dir.file(kName) + ": " + c.reason);
    EXPECT_EQ(t.note, expected) << c.name;
    EXPECT_EQ(lock.fd, -1) << c.name;
    platform::releaseRunLock(&lock);
    EXPECT_EQ(inodeOf(dir.file(kName)), planted) << c.name;
    // Also shows that the attempt to make a new file left no temporary name behind.
    EXPECT_EQ(listDir(dir.path()), before) << c.name;
  }
}

// A FaultEnv that does something to the directory once, right after the
// first call of an operation whose path contains a text.
class MeddlingEnv : public FaultEnv {
 public:
  MeddlingEnv(Op op, std::string filter, std::function<void()> action)
      : op_(op), filter_(std::move(filter)), action_(std::move(action)) {}
  // The real open comes first and the action after it, so the caller gets a descriptor of the old
  // file while the name may already point elsewhere. That is the gap between open and flock in
  // lockExisting.
  int openForLock(const char* path) override {
    int fd = FaultEnv::openForLock(path);
    meddle(Op::kOpenForLock, path);
    return fd;
  }
  // The same for the gap in createNamed between making the temporary name and linking it.
  int openFile(const char* path, platform::OpenMode mode) override {
    int fd = FaultEnv::openFile(path, mode);
    meddle(Op::kOpen, path);
    return fd;
  }
  // Asserted by the tests, since a run in which the awaited open never came would prove nothing.
  bool meddled() const { return done_; }

 private:
  void meddle(Op op, const std::string& path) {
    if (op != op_ || done_ || path.find(filter_) == std::string::npos) return;
    // Set before the action runs, so an action that opened a matching path through this
    // environment would not start itself again. Later rounds of takeRunLock go undisturbed.
    done_ = true;
    action_();
  }
  Op op_;
  std::string filter_;
  std::function<void()> action_;
  bool done_ = false;
};

struct ReplacedCase {
  const char* name;
  bool live;                // the new file is held by a live run
  const char* new_content;  // null: the name is only removed
  int result;
  bool taken_over;
};

// In each row the flock of the old file is granted, but statPath then fails or shows another
// inode, so the first round ends in STEP_AGAIN. The second round sees the directory as the action
// left it: no name, so the file is made without a note; a live run's file, so busy; or another
// file left behind, which is taken over with a note.
TEST(RunLockTest, NameReplacedBetweenOpenAndFlockIsLookedAtAgain) {
  const ReplacedCase cases[] = {
      {"removed", false, nullptr, RUNLOCK_HELD, false},
      {"made anew by a live run", true, "live\n", RUNLOCK_BUSY, false},
      {"replaced by another file left behind", false, "other\n", RUNLOCK_HELD, true},
  };
  for (const ReplacedCase& c : cases) {
    TempDir dir;
    const std::string path = dir.file(kName);
    writeFile(path, "left\n");
    // Declared outside the action so that the flock it takes lasts until the case ends, past the
    // take and the release.
    std::unique_ptr<LiveHolder> holder;
    // The descriptor just opened keeps the unlinked file's inode in use, so a file made here
    // cannot get the same number and pass for the old one.
    MeddlingEnv env(Op::kOpenForLock, kName, [&] {
      ::unlink(path.c_str());
      if (c.live) {
        holder = std::make_unique<LiveHolder>(path, c.new_content);
      } else if (c.new_content != nullptr) {
        writeFile(path, c.new_content);
      }
    });
    ScopedEnv scoped(&env);
    RunLock lock;
    Taken t = take(&lock, dir);
    ASSERT_TRUE(env.meddled()) << c.name;
    EXPECT_EQ(t.result, c.result) << c.name;
    EXPECT_EQ(t.note, c.taken_over ? takenOver(path) : "") << c.name;
    // With no new content the lock was made by this run and holds kContent; a file found keeps
    // what it had.
    EXPECT_EQ(readFile(path), c.new_content != nullptr ? c.new_content : kContent) << c.name;
    if (c.result == RUNLOCK_HELD) {
      EXPECT_EQ(inodeOf(lock.fd), inodeOf(path)) << c.name;
    }
    platform::releaseRunLock(&lock);
    // Only the live run's file outlasts the release; in the other rows this run held the lock and
    // removed it.
    EXPECT_EQ(pathExists(path), c.live) << c.name;
  }
}

TEST(RunLockTest, TemporaryNameRemovedBeforeTheLinkStartsAgain) {
  TempDir dir;
  MeddlingEnv env(Op::kOpen, ".tmp", [&] {
    // At this moment the directory holds nothing but the temporary file, so removing everything
    // removes just that.
    for (const std::string& n : listDir(dir.path())) ::unlink(dir.file(n).c_str());
  });
  // Without this the file would be made unnamed and no temporary name would ever be opened.
  env.failAlways(Op::kOpenUnnamed, EOPNOTSUPP);
  ScopedEnv scoped(&env);
  RunLock lock;
  Taken t = take(&lock, dir);
  ASSERT_TRUE(env.meddled());
  EXPECT_EQ(t.result, RUNLOCK_HELD);
  EXPECT_EQ(t.note, "");
  // The first link fails with ENOENT because its source is gone, which is STEP_AGAIN; the second
  // round makes a new temporary file and links it.
  EXPECT_EQ(env.calls(Op::kLink), 2);
  EXPECT_EQ(listDir(dir.path()), Names{kName});
  platform::releaseRunLock(&lock);
}

TEST(RunLockTest, LeftoverTemporaryNamesGoOnceTheLockIsHeld) {
  TempDir dir;
  const Names leftovers = {"hitcove.pid.12.tmp", "hitcove.pid.4194304.tmp"};
  // Near misses of isTemporaryName: a wrong ending, no process id at all, an id that is not all
  // digits, another lock's name. For "hitcove.pid.tmp" the length decides: 15 bytes, where the
  // head "hitcove.pid." and the tail ".tmp" already take 16.
  const Names others = {"hitcove.db", "hitcove.pid.12.tmp.keep", "hitcove.pid.tmp",
                        "hitcove.pid.x1.tmp", "other.12.tmp"};
  for (const std::string& n : leftovers) writeFile(dir.file(n), kContent);
  for (const std::string& n : others) writeFile(dir.file(n), "");
  Names all = others;
  all.insert(all.end(), leftovers.begin(), leftovers.end());
  // Directory lists are compared whole and in order, so the expected names are sorted; others is
  // written in that order already.
  std::sort(all.begin(), all.end());
  {
    // A run that meets a live one touches nothing.
    LiveHolder holder(dir.file(kName), kContent);
    RunLock lock;
    EXPECT_EQ(take(&lock, dir).result, RUNLOCK_BUSY);
    Names with_lock = all;
    with_lock.push_back(kName);
    std::sort(with_lock.begin(), with_lock.end());
    EXPECT_EQ(listDir(dir.path()), with_lock);
    ::unlink(dir.file(kName).c_str());
  }
  // The live run's file and flock are both gone by now, so the lock is made anew, and only then
  // may the leftovers be removed.
  RunLock lock;
  EXPECT_EQ(take(&lock, dir).result, RUNLOCK_HELD);
  platform::releaseRunLock(&lock);
  EXPECT_EQ(listDir(dir.path()), others);
}

TEST(RunLockTest, LeftoverOfAnEndedProcessWithThisIdIsReplaced) {
  TempDir dir;
  // Has to be the name that temporaryName builds for this process, or the EEXIST branch of
  // createNamed is not reached.
  const std::string mine = dir.file(numbered("hitcove.pid.", ::getpid()) + ".tmp");
  writeFile(mine, "half");
  FaultEnv env;
  env.failAlways(Op::kOpenUnnamed, EOPNOTSUPP);
  ScopedEnv scoped(&env);
  RunLock lock;
  Taken t = take(&lock, dir);
  EXPECT_EQ(t.result, RUNLOCK_HELD);
  EXPECT_EQ(t.note, "");
  // Not "half": the old temporary file is removed and a new one made in the next round, never
  // linked as it was.
  EXPECT_EQ(readFile(dir.file(kName)), kContent);
  EXPECT_EQ(listDir(dir.path()), Names{kName});
  platform::releaseRunLock(&lock);
}

// The temporary-name way for threads: each thread stands for a process of its
// own. Keeps no state, so the threads may share it.
class NamedOnlyEnv : public platform::PosixEnv {
 public:
  int openUnnamedFile(const char*) override {
    errno = EOPNOTSUPP;
    return -1;
  }
  // Thread ids differ among live threads, so the temporary names do too. With the shared process
  // id, one thread would take another's temporary file for a leftover of its own and remove it.
  int processId() override { return static_cast<int>(::gettid()); }
};

struct CrowdCase {
  const char* name;
  bool left_behind;  // a file left behind is there at the start
  bool named_only;
};

TEST(RunLockTest, ManyTakersAtOnceGiveExactlyOneHolder) {
  constexpr int kTakers = 16;
  constexpr int kRounds = 20;
  const CrowdCase cases[] = {
      {"no file, unnamed", false, false},
      {"no file, temporary names", false, true},
      {"file left behind, unnamed", true, false},
      {"file left behind, temporary names", true, true},
  };
  for (const CrowdCase& c : cases) {
    NamedOnlyEnv named;
    ScopedEnv scoped(c.named_only ? static_cast<platform::Env*>(&named) : nullptr);
    for (int round = 0; round < kRounds; ++round) {
      TempDir dir;
      if (c.left_behind) writeFile(dir.file(kName), kContent);
      std::vector<RunLock> locks(kTakers);
      std::vector<Taken> taken(kTakers);
      // Holds every thread back until all 16 have arrived, so that their takes overlap as much as
      // possible.
      std::latch start(kTakers);
      std::vector<std::thread> threads;
      for (int i = 0; i < kTakers; ++i) {
        threads.emplace_back([&, i] {
          start.arrive_and_wait();
          // Each thread writes only its own elements of vectors sized beforehand, so no mutex is
          // needed; the results are read after the joins.
          taken[i] = take(&locks[i], dir);
        });
      }
      for (std::thread& th : threads) th.join();
      int held = 0;
      int busy = 0;
      int notes = 0;
      for (int i = 0; i < kTakers; ++i) {
        held += taken[i].result == RUNLOCK_HELD ? 1 : 0;
        busy += taken[i].result == RUNLOCK_BUSY ? 1 : 0;
        if (!taken[i].note.empty()) {
          ++notes;
          // Only a takeover may speak here: a note about a file that cannot be made or checked
          // would come with another result and fail.
          EXPECT_EQ(taken[i].result, RUNLOCK_HELD) << c.name;
          EXPECT_EQ(taken[i].note, takenOver(dir.file(kName))) << c.name;
        }
      }
      EXPECT_EQ(held, 1) << c.name << " round " << round;
      // Of 16 takers 15 must be busy. RUNLOCK_NONE counts neither as held nor as busy, so a taker
      // that went on without a lock makes this fall short.
      EXPECT_EQ(busy, kTakers - 1) << c.name << " round " << round;
      // A file being made never looks left behind.
      EXPECT_EQ(notes, c.left_behind ? 1 : 0) << c.name << " round " << round;
      // Released only after all threads have ended: had the holder let go during the race, a later
      // taker could rightly have held the lock too, and held could exceed 1.
      for (RunLock& lock : locks) platform::releaseRunLock(&lock);
      EXPECT_EQ(listDir(dir.path()), Names{}) << c.name << " round " << round;
    }
  }
}

}  // namespace
