// The power-loss model keeps exactly what its rules say reaches the disk: a
// model that kept more would let a missing sync pass the save's crash test.
#include "tests/support/crashenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/memoryenv.h"

namespace {

using testing_support::CrashEnv;
using testing_support::MemoryEnv;

constexpr const char* kDir = "/d";
constexpr const char* kFile = "/d/f";
constexpr const char* kTemp = "/d/f.tmp";

// Writes "new" to the temporary name and renames it over the file that
// holds "old", with or without the syncs; then the power goes, keeping kept
// of the directory changes not synced.
struct LossCase {
  const char* name;
  bool sync_file;
  bool sync_dir;
  std::size_t kept;
  const char* file_after;  // null: no file of that name
  bool temp_after;
};

TEST(CrashEnvTest, PowerLossKeepsOnlyWhatWasSynced) {
  const LossCase cases[] = {
      {"nothing synced, nothing kept", false, false, 0, "old", false},
      {"file synced, rename not", true, false, 0, "old", false},
      {"file synced, creation kept, rename not", true, false, 1, "old", true},
      {"file synced, rename kept", true, false, 2, "new", false},
      {"rename kept, file not synced", false, false, 2, "", false},
      {"both synced", true, true, 0, "new", false},
      {"directory synced, file not", false, true, 0, "", false},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryEnv memory;
    memory.makeDirectory(kDir);
    memory.putFile(kFile, "old");
    CrashEnv crash(&memory);
    crash.settle();
    int fd = crash.openFile(kTemp, platform::OPEN_CREATE_NEW);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(crash.writeFile(fd, "new", 3), 3);
    ASSERT_EQ(crash.startWriteback(fd, 0, 3), 0);  // promises nothing
    if (c.sync_file) {
      ASSERT_EQ(crash.syncFile(fd), 0);
    }
    ASSERT_EQ(crash.closeFile(fd), 0);
    ASSERT_EQ(crash.renameFile(kTemp, kFile), 0);
    if (c.sync_dir) {
      ASSERT_EQ(crash.syncDirectory(kDir), 0);
    }
    EXPECT_EQ(crash.unsyncedChanges(), c.sync_dir ? 0U : 2U);
    crash.losePower(c.kept);
    EXPECT_EQ(memory.hasFile(kFile), c.file_after != nullptr);
    if (c.file_after != nullptr) {
      EXPECT_EQ(memory.fileContent(kFile), c.file_after);
    }
    EXPECT_EQ(memory.hasFile(kTemp), c.temp_after);
    EXPECT_EQ(memory.openCount(), 0U);
  }
}

// A link and the removal of a name are directory changes too, undone by a
// power loss before the directory's sync; a rename onto another name of the
// same file changes nothing.
TEST(CrashEnvTest, LinksAndRemovalsWaitForTheDirectorySync) {
  MemoryEnv memory;
  memory.makeDirectory(kDir);
  memory.putFile(kFile, "old");
  CrashEnv crash(&memory);
  crash.settle();
  ASSERT_EQ(crash.linkFile(kFile, kTemp), 0);
  ASSERT_EQ(crash.renameFile(kTemp, kFile), 0);  // two names of one file
  EXPECT_TRUE(memory.hasFile(kTemp));
  ASSERT_EQ(crash.removeFile(kFile), 0);
  EXPECT_EQ(crash.unsyncedChanges(), 2U);
  crash.losePower(0);
  EXPECT_EQ(memory.fileContent(kFile), "old");
  EXPECT_FALSE(memory.hasFile(kTemp));

  ASSERT_EQ(crash.removeFile(kFile), 0);
  ASSERT_EQ(crash.syncDirectory(kDir), 0);
  crash.losePower(0);
  EXPECT_FALSE(memory.hasFile(kFile));
}

// From the struck call on, every call on files fails and changes nothing;
// the clock does not.
TEST(CrashEnvTest, StruckCallsFailAndChangeNothing) {
  MemoryEnv memory;
  memory.makeDirectory(kDir);
  memory.putFile(kFile, "old");
  memory.setTime(1234);
  CrashEnv crash(&memory);
  crash.settle();
  crash.strikeAt(2);
  platform::FileInfo info;
  EXPECT_EQ(crash.statPath(kFile, &info), 0);
  errno = 0;
  EXPECT_EQ(crash.removeFile(kFile), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(crash.openFile(kTemp, platform::OPEN_CREATE_NEW), -1);
  EXPECT_EQ(crash.currentTime(), 1234);
  EXPECT_TRUE(memory.hasFile(kFile));
  EXPECT_FALSE(memory.hasFile(kTemp));
  EXPECT_EQ(crash.calls(), 3);
  EXPECT_EQ(crash.trace()[1], "remove /d/f");
}

}  // namespace
