#include "platform/env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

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

TEST(ExclusiveFileTest, CreatesOnceThenReportsTheFileExists) {
  TempDir dir;
  std::string lock = dir.file("hitcove.pid");
  EXPECT_EQ(platform::createExclusiveFile(lock.c_str(), "Hitcove running...\n"), 0);
  EXPECT_EQ(readFile(lock), "Hitcove running...\n");
  EXPECT_EQ(platform::createExclusiveFile(lock.c_str(), "other"), 1);
  EXPECT_EQ(readFile(lock), "Hitcove running...\n");
  EXPECT_EQ(platform::createExclusiveFile(dir.file("missing/hitcove.pid").c_str(), "x"), -1);
}

TEST(CopyFileTest, CopyHasTheBytesAndTheModeOfANewFile) {
  TempDir dir;
  std::string content(200000, 'x');
  content += "end\n";
  writeFile(dir.file("page.html"), content);
  ::chmod(dir.file("page.html").c_str(), 0600);
  ::mkdir(dir.file("html").c_str(), 0755);
  writeFile(dir.file("html/page.html"), "old");
  mode_t old = ::umask(022);
  int rc = platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str());
  ::umask(old);
  ASSERT_EQ(rc, 0);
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
    EXPECT_EQ(platform::copyFile(dir.file("page.html").c_str(), dir.file("html/page.html").c_str()),
              -1)
        << static_cast<int>(op);
    EXPECT_EQ(readFile(dir.file("html/page.html")), "old page\n") << static_cast<int>(op);
    EXPECT_EQ(listDir(dir.file("html")), std::vector<std::string>{"page.html"})
        << static_cast<int>(op);
  }
  EXPECT_EQ(platform::copyFile(dir.file("page.html").c_str(), dir.file("absent/page.html").c_str()),
            -1);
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
