#include "platform/filewriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::listDir;
using testing_support::Op;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(TempFileWriterTest, CommittedFileReplacesTheDestinationWhole) {
  TempDir dir;
  std::string dest = dir.file("out");
  writeFile(dest, "old");
  writeFile(dest + ".tmp", "stale temporary file of a killed run");
  platform::TempFileWriter w;
  ASSERT_EQ(w.create(dest.c_str()), 0);
  std::string big(300000, 'b');
  EXPECT_EQ(w.append(big.data(), big.size()), 0);
  EXPECT_EQ(w.appendFormat("%s %d\n", "n", 42), 0);
  EXPECT_EQ(readFile(dest), "old");  // nothing replaced before the commit
  ASSERT_EQ(w.finish(true), 0);
  ASSERT_EQ(w.commit(dest.c_str()), 0);
  EXPECT_EQ(readFile(dest), big + "n 42\n");
  EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
}

// The replaced file has the mode its create mode gives, not the old file's:
// a new file's (0666 less the umask), or its owner's alone.
TEST(ReplaceFileTest, TheNewFileHasTheModeItWasCreatedWith) {
  struct Case {
    platform::OpenMode create;
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {platform::OPEN_CREATE_NEW, 022, 0644},
      {platform::OPEN_CREATE_NEW, 0, 0666},
      {platform::OPEN_CREATE_PRIVATE, 0, 0600},
      {platform::OPEN_CREATE_PRIVATE, 077, 0600},
  };
  TempDir dir;
  const std::string dest = dir.file("out");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::numbered("umask ", static_cast<long>(c.umask)) +
                 testing_support::numbered(" want ", static_cast<long>(c.want)));
    writeFile(dest, "old");
    ASSERT_EQ(::chmod(dest.c_str(), 0640), 0);
    const mode_t before = ::umask(c.umask);
    Status why = platform::replaceFile(dest.c_str(), "new", dir.path().c_str(), c.create);
    ::umask(before);
    ASSERT_TRUE(why.isOk()) << why.message();
    EXPECT_EQ(readFile(dest), "new");
    struct stat st {};
    ASSERT_EQ(::stat(dest.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want);
  }
}

TEST(TempFileWriterTest, AnyFailureLeavesTheDestinationAndRemovesTheTemporaryFile) {
  struct Case {
    Op op;
    std::int64_t disk;  // bytes that fit on the disk, -1 = no limit
  };
  const Case cases[] = {{Op::kOpen, -1},  {Op::kWrite, -1},  {Op::kSync, -1},
                        {Op::kClose, -1}, {Op::kRename, -1}, {Op::kCount, 1000}};
  TempDir dir;
  std::string dest = dir.file("out");
  writeFile(dest, "old");
  for (const Case& c : cases) {
    FaultEnv fault;
    if (c.op != Op::kCount) fault.failNth(c.op, 1);
    fault.setDiskSpace(c.disk);
    ScopedEnv scoped(&fault);
    {
      platform::TempFileWriter w;
      std::string big(600000, 'b');
      int rc = w.create(dest.c_str());
      if (rc == 0) rc = w.append(big.data(), big.size());
      if (rc == 0) rc = w.finish(true);
      if (rc == 0) rc = w.commit(dest.c_str());
      EXPECT_EQ(rc, -1) << static_cast<int>(c.op);
    }
    EXPECT_EQ(readFile(dest), "old") << static_cast<int>(c.op);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"}) << static_cast<int>(c.op);
  }
}

TEST(TempFileWriterTest, FormattedTextTooLongForItsBufferFails) {
  TempDir dir;
  platform::TempFileWriter w;
  ASSERT_EQ(w.create(dir.file("out").c_str()), 0);
  std::string huge(5000, 'h');
  EXPECT_EQ(w.appendFormat("%s", huge.c_str()), -1);
  EXPECT_TRUE(w.failed());
  EXPECT_EQ(w.finish(false), -1);
}

TEST(TempFileWriterTest, ErrorIsTheCauseOfTheFirstFailure) {
  TempDir dir;
  std::string dest = dir.file("out");
  struct Case {
    Op op;  // kCount: a full disk
    int err;
  } cases[] = {{Op::kOpen, EACCES},
               {Op::kWrite, EIO},
               {Op::kCount, ENOSPC},
               {Op::kClose, EDQUOT},
               {Op::kRename, EXDEV}};
  for (const Case& c : cases) {
    FaultEnv fault;
    if (c.op == Op::kCount) {
      fault.setDiskSpace(10);
    } else {
      fault.failNth(c.op, 1, c.err);
    }
    ScopedEnv scoped(&fault);
    platform::TempFileWriter w;
    EXPECT_EQ(w.error(), 0);
    std::string big(600000, 'b');
    int rc = w.create(dest.c_str());
    if (rc == 0) rc = w.append(big.data(), big.size());
    // Later failures do not replace the first cause.
    if (rc != 0) {
      EXPECT_EQ(w.appendFormat("%s", "more"), -1);
    }
    if (rc == 0) rc = w.finish(false);
    if (rc == 0) rc = w.commit(dest.c_str());
    EXPECT_EQ(rc, -1) << static_cast<int>(c.op);
    EXPECT_EQ(w.error(), c.err) << static_cast<int>(c.op);
  }
}

// Records filled in place, a header rewritten while it is still in the
// buffer and after it went to the file, over many buffers' worth: the file
// holds exactly the bytes handed over, in order.
TEST(TempFileWriterTest, SpaceFilledInPlaceAndPatchedHeadersLandInOrder) {
  TempDir dir;
  std::string dest = dir.file("out");
  for (std::size_t records : {std::size_t{10}, std::size_t{100000}}) {
    platform::TempFileWriter w;
    ASSERT_EQ(w.create(dest.c_str()), 0);
    std::string want = "HEADER??";
    ASSERT_EQ(w.append(want.data(), want.size()), 0);
    for (std::size_t i = 0; i < records; ++i) {
      std::string rec = std::to_string(i) + (i % 3 == 0 ? std::string(40, 'x') : "") + ";";
      auto* space = static_cast<char*>(w.appendSpace(rec.size()));
      ASSERT_NE(space, nullptr);
      std::memcpy(space, rec.data(), rec.size());
      want += rec;
    }
    ASSERT_EQ(w.patch(6, "OK", 2), 0);
    want.replace(6, 2, "OK");
    ASSERT_EQ(w.appendText("end"), 0);
    want += "end";
    ASSERT_EQ(w.finish(true), 0);
    ASSERT_EQ(w.commit(dest.c_str()), 0);
    EXPECT_TRUE(readFile(dest) == want) << records;
  }
}

TEST(TempFileWriterTest, APatchOutsideWhatWasWrittenFails) {
  TempDir dir;
  platform::TempFileWriter w;
  ASSERT_EQ(w.create(dir.file("out").c_str()), 0);
  ASSERT_EQ(w.appendText("0123456789"), 0);
  EXPECT_EQ(w.patch(8, "abc", 3), -1);
  EXPECT_EQ(w.error(), EINVAL);
  EXPECT_EQ(w.appendText("more"), -1);
  EXPECT_EQ(w.finish(false), -1);
}

// A write of a full buffer that fails fails the writer from then on, with
// its cause, and the temporary file goes.
TEST(TempFileWriterTest, AFailedWriteOfAFullBufferFailsTheWriter) {
  TempDir dir;
  std::string dest = dir.file("out");
  writeFile(dest, "old");
  for (int nth : {1, 2, 5}) {
    FaultEnv fault;
    fault.failNth(Op::kWrite, nth, EIO);
    ScopedEnv scoped(&fault);
    {
      platform::TempFileWriter w;
      ASSERT_EQ(w.create(dest.c_str()), 0);
      std::string piece(100000, 'p');
      int rc = 0;
      for (int i = 0; i < 20 && rc == 0; ++i) rc = w.append(piece.data(), piece.size());
      if (rc == 0) rc = w.finish(true);
      EXPECT_EQ(rc, -1) << nth;
      EXPECT_EQ(w.error(), EIO) << nth;
      EXPECT_EQ(w.appendSpace(1), nullptr) << nth;
    }
    EXPECT_EQ(readFile(dest), "old") << nth;
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"}) << nth;
  }
}

// One file made once and published in two places: the tee gets every byte
// at its place, the ones appended, filled in place, patched after they
// were written, and read from a descriptor.
TEST(TempFileWriterTest, ATeeGetsTheSameFileAndIsCommittedOnItsOwn) {
  TempDir dir;
  const std::string dest = dir.file("out");
  const std::string copy_dest = dir.file("copy");
  const std::string source = dir.file("source");
  writeFile(source, std::string(400000, 's'));
  platform::TempFileWriter w;
  platform::TempFileWriter copy;
  ASSERT_EQ(w.create(dest.c_str()), 0);
  ASSERT_EQ(copy.create(copy_dest.c_str()), 0);
  w.teeTo(&copy);
  ASSERT_EQ(w.append("HEAD", 4), 0);
  const std::string big(700000, 'b');
  ASSERT_EQ(w.append(big.data(), big.size()), 0);
  std::memcpy(w.appendSpace(3), "xyz", 3);
  ASSERT_EQ(w.patch(0, "head", 4), 0);  // long since written out
  const int fd = ::open(source.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  while (w.appendRead(fd) > 0) {
  }
  ::close(fd);
  ASSERT_EQ(w.finish(false), 0);
  ASSERT_EQ(copy.finish(false), 0);
  ASSERT_EQ(w.commit(dest.c_str()), 0);
  const std::string want = "head" + big + "xyz" + std::string(400000, 's');
  EXPECT_EQ(readFile(dest), want);
  EXPECT_FALSE(testing_support::pathExists(copy_dest));  // not before its own commit
  ASSERT_EQ(copy.commit(copy_dest.c_str()), 0);
  EXPECT_EQ(readFile(copy_dest), want);
}

// The tee's disk fills up, or its file cannot be made: the writer's own
// file is whole all the same, and the tee names its cause.
TEST(TempFileWriterTest, AFailingTeeNeverFailsTheWriter) {
  TempDir dir;
  const std::string dest = dir.file("out");
  const std::string big(900000, 'b');
  for (bool made : {true, false}) {
    FaultEnv fault;
    if (made) {
      fault.failNth(Op::kWrite, 2, ENOSPC, "copy");
    } else {
      fault.failNth(Op::kOpen, 1, EACCES, "copy");
    }
    ScopedEnv scoped(&fault);
    platform::TempFileWriter w;
    platform::TempFileWriter copy;
    ASSERT_EQ(w.create(dest.c_str()), 0);
    EXPECT_EQ(copy.create(dir.file("copy").c_str()), made ? 0 : -1);
    if (made) w.teeTo(&copy);
    ASSERT_EQ(w.append(big.data(), big.size()), 0);
    ASSERT_EQ(w.finish(false), 0);
    ASSERT_EQ(w.commit(dest.c_str()), 0);
    EXPECT_EQ(readFile(dest), big);
    EXPECT_TRUE(copy.failed());
    EXPECT_EQ(copy.error(), made ? ENOSPC : EACCES);
    copy.abandon();
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
  }
}

// Bytes the file takes on the disk; where space can be taken ahead, more
// than its size when what was taken beyond the end was left there.
std::int64_t bytesOnDisk(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : -1;
}

// A file and its tee of each size around the buffer and the step, with the
// space ahead taken, refused or not given back: the bytes are the same and
// nothing fails; a file of one buffer takes no space ahead; where the space
// was given back, neither file keeps any beyond its end.
TEST(TempFileWriterTest, SpaceTakenAheadChangesNoByteAndIsGivenBackAtTheEnd) {
  using platform::TempFileWriter;
  struct Case {
    const char* name;
    Op op;  // kCount: every call succeeds
    int nth;
    int err;
  };
  const Case cases[] = {{"taken", Op::kCount, 0, 0},
                        {"file system cannot", Op::kReserve, 1, EOPNOTSUPP},
                        {"disk full at the second step", Op::kReserve, 2, ENOSPC},
                        {"giving back fails", Op::kTruncate, 1, EIO}};
  const std::size_t sizes[] = {1, TempFileWriter::kBufferSize, TempFileWriter::kBufferSize + 1,
                               TempFileWriter::kReserveStep + 3 * TempFileWriter::kBufferSize + 17};
  TempDir dir;
  const std::string dest = dir.file("out");
  const std::string copy_dest = dir.file("copy");
  for (const Case& c : cases) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      FaultEnv fault;
      if (c.op != Op::kCount) fault.failNth(c.op, c.nth, c.err);
      std::string want(size, '\0');
      for (std::size_t i = 0; i < size; ++i) want[i] = static_cast<char>('a' + (i * 7) % 23);
      {
        ScopedEnv scoped(&fault);
        TempFileWriter w;
        TempFileWriter copy;
        ASSERT_EQ(w.create(dest.c_str()), 0);
        ASSERT_EQ(copy.create(copy_dest.c_str()), 0);
        w.teeTo(&copy);
        for (std::size_t at = 0; at < size; at += 100000) {
          ASSERT_EQ(w.append(want.data() + at, std::min<std::size_t>(100000, size - at)), 0);
        }
        ASSERT_EQ(w.finish(false), 0);
        ASSERT_EQ(copy.finish(false), 0);
        ASSERT_EQ(w.commit(dest.c_str()), 0);
        ASSERT_EQ(copy.commit(copy_dest.c_str()), 0);
      }
      EXPECT_TRUE(readFile(dest) == want);
      EXPECT_TRUE(readFile(copy_dest) == want);
      EXPECT_EQ(fault.calls(Op::kReserve) > 0, size > TempFileWriter::kBufferSize);
      if (c.op == Op::kTruncate) continue;
      const auto limit = static_cast<std::int64_t>(size + TempFileWriter::kBufferSize);
      EXPECT_LT(bytesOnDisk(dest), limit);
      EXPECT_LT(bytesOnDisk(copy_dest), limit);
    }
  }
}

// A file written early has each full buffer's bytes started on their way to
// the disk through the Env; the system refusing that is only advice lost:
// the bytes, the sync and the commit are the same.
TEST(TempFileWriterTest, WritebackStartedEarlyIsOnlyAdvice) {
  using platform::TempFileWriter;
  const int errors[] = {0, EOPNOTSUPP, EIO};
  TempDir dir;
  const std::string dest = dir.file("out");
  const std::string want(3 * TempFileWriter::kBufferSize + 5, 'w');
  for (int err : errors) {
    SCOPED_TRACE(err);
    FaultEnv fault;
    if (err != 0) fault.failAlways(Op::kWriteback, err);
    {
      ScopedEnv scoped(&fault);
      TempFileWriter w;
      w.writeEarly();
      ASSERT_EQ(w.create(dest.c_str()), 0);
      ASSERT_EQ(w.append(want.data(), want.size()), 0);
      ASSERT_EQ(w.finish(true), 0);
      ASSERT_EQ(w.commit(dest.c_str()), 0);
    }
    EXPECT_TRUE(readFile(dest) == want);
    EXPECT_EQ(fault.calls(Op::kWriteback), 4);  // one for each buffer written
  }
}

}  // namespace
