/*
 * Tests path joining, file copying, the opening of regular files and the replaceable clock and
 * environment, on real files in a TempDir where files are needed. To provoke a failure, a test
 * tells a FaultEnv which operation is to fail, then installs it with a ScopedEnv, so that code
 * going through platform::env() meets the fault until the scope ends. The checks then compare the
 * status, the destination's bytes and what is left in the directory or open in the process.
 */
#include "platform/env.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/status.h"
#include "platform/filewriter.h"
#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::fileMode;
using testing_support::listDir;
using testing_support::Op;
using testing_support::readFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

TEST(JoinPathTest, JoinsWithTheSeparatorAndRefusesWhatDoesNotFit) {
  char out[16];
  EXPECT_EQ(platform::joinPath(out, sizeof out, "dir", "name"), 0);
  EXPECT_STREQ(out, "dir/name");
  // 7 characters, the separator and 8 more make 16, which leaves no room for the terminating null.
  EXPECT_EQ(platform::joinPath(out, sizeof out, "0123456", "89abcdef"), -1);  // 17 bytes
  // The array held dir/name before the call, so a refusal must clear it rather than leave an older
  // or a cut path.
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platform::joinPath(out, sizeof out, "0123456", "89abcde"), 0);  // exactly 16
  EXPECT_STREQ(out, "0123456/89abcde");
}

TEST(CopyFileTest, CopyHasTheBytesAndTheModeOfANewFile) {
  TempDir dir;
  // Larger than the writer's buffer, so that it is written out on the way.
  std::string content(600000, 'x');
  // With these 4 bytes the file is 600004 long: two buffers of 262144 and a rest of 75716, whose
  // different ending would show a lost tail.
  content += "end\n";
  writeFile(dir.file("page.html"), content);
  ::chmod(dir.file("page.html").c_str(), 0600);
  ::mkdir(dir.file("html").c_str(), 0755);
  writeFile(dir.file("html/page.html"), "old");
  // The umask belongs to the whole process, so it is set for the copy alone and put back before an
  // assertion can leave the test.
  mode_t old = ::umask(022);
  Status copied =
      platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str());
  ::umask(old);
  ASSERT_TRUE(copied.isOk()) << copied.message();
  EXPECT_EQ(readFile(dir.file("html/page.html")), content);
  // 0666 less the umask 022 gives 0644; the source's 0600 would show here if its mode were carried
  // over.
  EXPECT_EQ(fileMode(dir.file("html/page.html")), 0644);
  EXPECT_EQ(listDir(dir.file("html")), std::vector<std::string>{"page.html"});
}

TEST(CopyFileTest, FailureAtAnyStepLeavesTheDestinationAndNoTemporaryFile) {
  TempDir dir;
  writeFile(dir.file("page.html"), "new page\n");
  ::mkdir(dir.file("html").c_str(), 0755);
  writeFile(dir.file("html/page.html"), "old page\n");
  const Op steps[] = {Op::kOpen, Op::kRead, Op::kWrite, Op::kClose, Op::kRename};
  for (Op op : steps) {
    FaultEnv fault;
    // The filter chooses the path that fails: html/ is part of the destination's path, while the
    // source is picked by its name.
    fault.failNth(op, 1, EIO, op == Op::kOpen || op == Op::kRead ? "page.html" : "html/");
    ScopedEnv scoped(&fault);
    EXPECT_FALSE(
        platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str())
            .isOk())
        << static_cast<int>(op);
    EXPECT_EQ(readFile(dir.file("html/page.html")), "old page\n") << static_cast<int>(op);
    EXPECT_EQ(listDir(dir.file("html")), std::vector<std::string>{"page.html"})
        << static_cast<int>(op);
  }
  // The faults went with the loop's scope, so here the missing directory alone makes the copy
  // fail.
  EXPECT_TRUE(
      platform::copyFile(dir.file("page.html").c_str(), dir.file("absent/page.html").c_str())
          .isNotFound());
}

TEST(CopyFileTest, PreparedCopyReplacesNothingUntilItIsCommitted) {
  TempDir dir;
  writeFile(dir.file("data.json"), "new\n");
  ::mkdir(dir.file("html").c_str(), 0755);
  writeFile(dir.file("html/data.json"), "old\n");
  {
    // The inner block ends this writer's life without a commit, and its destructor then abandons
    // the temporary file.
    platform::TempFileWriter out;
    ASSERT_TRUE(platform::prepareCopy(dir.file("data.json").c_str(),
                                      dir.file("html/data.json").c_str(), &out)
                    .isOk());
    EXPECT_EQ(readFile(dir.file("html/data.json")), "old\n");
    EXPECT_EQ(readFile(out.tempPath()), "new\n");
    // Abandoned, it leaves the destination alone and removes the copy.
  }
  EXPECT_EQ(readFile(dir.file("html/data.json")), "old\n");
  EXPECT_EQ(listDir(dir.file("html")), std::vector<std::string>{"data.json"});
  platform::TempFileWriter out;
  ASSERT_TRUE(
      platform::prepareCopy(dir.file("data.json").c_str(), dir.file("html/data.json").c_str(), &out)
          .isOk());
  // commit refuses a writer that finish has not completed, so success here also shows that
  // prepareCopy finished the copy.
  ASSERT_EQ(out.commit(dir.file("html/data.json").c_str()), 0);
  EXPECT_EQ(readFile(dir.file("html/data.json")), "new\n");
  EXPECT_EQ(listDir(dir.file("html")), std::vector<std::string>{"data.json"});
}

TEST(CopyFileTest, FailedCopyNamesItsCause) {
  TempDir dir;
  writeFile(dir.file("page.html"), std::string(100000, 'p'));
  ::mkdir(dir.file("html").c_str(), 0755);
  struct Case {
    const char* what;
    Op op;  // kCount: a full disk
    int err;
    const char* filter;
    // Failed writes and renames are expected under the destination's path, without .tmp, because
    // the writer reports them under dest_path_.
    std::string cause;
    StatusCode code;
  } cases[] = {
      {"source unreadable", Op::kRead, EIO, "page.html",
       dir.file("page.html") + ": Input/output error", StatusCode::kIoError},
      {"source refused", Op::kOpen, EACCES, "page.html",
       dir.file("page.html") + ": Permission denied", StatusCode::kPermission},
      {"full disk", Op::kCount, ENOSPC, "",
       dir.file("html/page.html") + ": No space left on device", StatusCode::kNoSpace},
      {"rename refused", Op::kRename, EXDEV, "html/",
       dir.file("html/page.html") + ": Invalid cross-device link", StatusCode::kIoError},
  };
  for (const Case& c : cases) {
    FaultEnv fault;
    if (c.op == Op::kCount) {
      fault.setDiskSpace(1000);
    } else {
      fault.failNth(c.op, 1, c.err, c.filter);
    }
    ScopedEnv scoped(&fault);
    Status why =
        platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str());
    EXPECT_EQ(why.message(), c.cause) << c.what;
    EXPECT_EQ(why.code(), c.code) << c.what;
    // No page was there before, so anything listed would be part of a copy or its temporary file.
    EXPECT_TRUE(listDir(dir.file("html")).empty()) << c.what;
  }
}

// What a path names, for the cases of openRegularFile.
enum class Kind { kRegular, kNamedPipe, kDirectory, kDevice, kSocket, kMissing, kRefused };

// Puts a file of that kind at path; -1 for a socket that cannot be made.
int makeFile(Kind kind, const std::string& path) {
  switch (kind) {
    case Kind::kRegular:
    // The same regular file serves both kinds: the refusal comes from the fault the test installs,
    // not from the file.
    case Kind::kRefused:
      writeFile(path, "line one\nline two\n");
      return 0;
    case Kind::kNamedPipe:
      // Nobody writes to this pipe, so a plain blocking open for reading would wait on it without
      // end.
      return ::mkfifo(path.c_str(), 0644);
    case Kind::kDirectory:
      return ::mkdir(path.c_str(), 0755);
    case Kind::kDevice:
      // Opening follows the link, so the caller meets the device itself; making a device node
      // would take privileges.
      return ::symlink("/dev/null", path.c_str());
    case Kind::kSocket: {
      int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      // An equal length is refused too, as the terminating null copied next needs the last byte of
      // sun_path.
      if (s < 0 || path.size() >= sizeof address.sun_path) return -1;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      int rc = ::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      ::close(s);  // the socket file stays
      return rc;
    }
    case Kind::kMissing:
      return 0;
  }
  return -1;
}

// The descriptors this process has open.
std::size_t openDescriptors() { return listDir("/proc/self/fd").size(); }

TEST(OpenRegularFileTest, OnlyARegularFileIsOpenedAndNothingElseMakesItWait) {
  struct Case {
    const char* name;
    Kind kind;
    StatusCode code;
    const char* reason;  // after "path: "; null when the file is opened
  };
  // A directory keeps the system's own reason and an I/O error code, while the pipe, device and
  // socket are invalid arguments described by their kind.
  const Case cases[] = {
      {"regular", Kind::kRegular, StatusCode::kOk, nullptr},
      {"named pipe", Kind::kNamedPipe, StatusCode::kInvalidArgument,
       "is a named pipe, not a regular file"},
      {"directory", Kind::kDirectory, StatusCode::kIoError, "Is a directory"},
      {"device", Kind::kDevice, StatusCode::kInvalidArgument, "is a device, not a regular file"},
      {"socket", Kind::kSocket, StatusCode::kInvalidArgument, "is a socket, not a regular file"},
      {"missing", Kind::kMissing, StatusCode::kNotFound, "No such file or directory"},
      {"not allowed", Kind::kRefused, StatusCode::kPermission, "Permission denied"},
  };
  TempDir dir;
  // Whatever the listing itself opens is in both counts, so a difference means a descriptor left
  // open.
  const std::size_t before = openDescriptors();
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_EQ(makeFile(c.kind, path), 0) << c.name << ": " << std::strerror(errno);
    // Refused as the system refuses a file its mode keeps from this user
    // (the tests may run as root, whom no mode stops).
    FaultEnv fault;
    if (c.kind == Kind::kRefused) fault.failNth(Op::kOpen, 1, EACCES);
    ScopedEnv scoped(&fault);
    // Starting from an error shows that success sets the status to ok and clears its message.
    Status why = Status::invalidArgument("left from before");
    int fd = platform::openRegularFile(path.c_str(), &why);
    EXPECT_EQ(why.code(), c.code) << c.name << ": " << why.message();
    if (c.reason == nullptr) {
      ASSERT_GE(fd, 0) << c.name;
      EXPECT_EQ(why.message(), "");
      char text[32] = {};
      // Two lines of 9 bytes each make 18; the zeroed rest of the array ends the string for the
      // comparison below.
      EXPECT_EQ(platform::env().readFile(fd, text, sizeof text), 18) << c.name;
      EXPECT_STREQ(text, "line one\nline two\n");
      EXPECT_EQ(platform::env().closeFile(fd), 0);
    } else {
      EXPECT_EQ(fd, -1) << c.name;
      EXPECT_EQ(why.message(), path + ": " + c.reason);
    }
  }
  // What was refused was closed again.
  EXPECT_EQ(openDescriptors(), before);
}

// The fault strikes once the file is open, so there is a descriptor to close as well as a cause to
// report.
TEST(OpenRegularFileTest, AFailedStatusOfTheOpenFileIsTheCauseAndClosesIt) {
  TempDir dir;
  writeFile(dir.file("f"), "x");
  const std::size_t before = openDescriptors();
  FaultEnv fault;
  fault.failNth(Op::kStatOpen, 1, EIO);
  ScopedEnv scoped(&fault);
  Status why;
  EXPECT_EQ(platform::openRegularFile(dir.file("f").c_str(), &why), -1);
  EXPECT_EQ(why.message(), dir.file("f") + ": Input/output error");
  EXPECT_EQ(openDescriptors(), before);
}

TEST(EnvSeamTest, InstalledEnvReplacesClockAndEnvironmentUntilRemoved) {
  FaultEnv fault;
  fault.setTime(1234567);
  fault.setEnvironment("HITCOVE_CONFIG", "/x/hitcove.cfg");
  // Null stands for a variable that is not set, whatever the real environment has.
  fault.setEnvironment("HOME", nullptr);
  {
    ScopedEnv scoped(&fault);
    EXPECT_EQ(platform::env().currentTime(), 1234567);
    EXPECT_STREQ(platform::env().getEnvironment("HITCOVE_CONFIG"), "/x/hitcove.cfg");
    EXPECT_EQ(platform::env().getEnvironment("HOME"), nullptr);
  }
  // Outside the scope the fixed time must no longer be what the clock gives.
  EXPECT_NE(platform::env().currentTime(), 1234567);
}

}  // namespace
