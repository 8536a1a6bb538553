#include "platform/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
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
  EXPECT_EQ(platform::joinPath(out, sizeof out, "0123456", "89abcdef"), -1);  // 17 bytes
  EXPECT_STREQ(out, "");
  EXPECT_EQ(platform::joinPath(out, sizeof out, "0123456", "89abcde"), 0);  // exactly 16
  EXPECT_STREQ(out, "0123456/89abcde");
}

TEST(CopyFileTest, CopyHasTheBytesAndTheModeOfANewFile) {
  TempDir dir;
  // Larger than the writer's buffer, so that it is written out on the way.
  std::string content(600000, 'x');
  content += "end\n";
  writeFile(dir.file("page.html"), content);
  ::chmod(dir.file("page.html").c_str(), 0600);
  ::mkdir(dir.file("html").c_str(), 0755);
  writeFile(dir.file("html/page.html"), "old");
  mode_t old = ::umask(022);
  Status copied =
      platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str());
  ::umask(old);
  ASSERT_TRUE(copied.isOk()) << copied.message();
  EXPECT_EQ(readFile(dir.file("html/page.html")), content);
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
    EXPECT_TRUE(listDir(dir.file("html")).empty()) << c.what;
  }
}

TEST(EnvSeamTest, InstalledEnvReplacesClockAndEnvironmentUntilRemoved) {
  FaultEnv fault;
  fault.setTime(1234567);
  fault.setEnvironment("HITCOVE_CONFIG", "/x/hitcove.cfg");
  fault.setEnvironment("HOME", nullptr);
  {
    ScopedEnv scoped(&fault);
    EXPECT_EQ(platform::env().currentTime(), 1234567);
    EXPECT_STREQ(platform::env().getEnvironment("HITCOVE_CONFIG"), "/x/hitcove.cfg");
    EXPECT_EQ(platform::env().getEnvironment("HOME"), nullptr);
  }
  EXPECT_NE(platform::env().currentTime(), 1234567);
}

}  // namespace
