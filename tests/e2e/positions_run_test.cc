// What hitcove.pos holds and who may read it, through the real binary: no
// byte of a log, only the number and digest of the bytes that tell each
// log's content, in a file of its owner alone; and a file that the previous
// version wrote (the bytes themselves) still places every log where the
// last run left it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "tests/e2e/rotation_support.h"

namespace {

using e2e::readDatabase;
using e2e::Site;
using e2e::Traffic;
using testing_support::appendFile;
using testing_support::le16;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::withChecksum;
using testing_support::writeFile;

const std::int64_t kStart = e2e::utcSeconds(2026, 12, 21, 23, 59, 50);

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A line of the site's log whose request carries a token that no other
// file may hold.
std::string tokenLine(const std::string& token, std::int64_t when) {
  return e2e::logLine("203.0.113.9", e2e::logTime(when), "/~jdoe/?token=" + token);
}

// The first and the last line of the log hold a token; the file is made
// without the umask's help and replaces one that others could read. It
// ends the owner's alone, with none of the log's bytes in it.
TEST(PositionsFileRunTest, ItIsTheOwnersAloneAndHoldsNoByteOfALog) {
  Site site;
  site.configure({"access.log"});
  Traffic traffic(site, kStart);
  const std::string log = site.log("access.log");
  const std::string positions = site.work() + "/hitcove.pos";
  appendFile(log, tokenLine("first-9f3ac1d27b", kStart));
  traffic.write("access.log", 4);
  appendFile(log, tokenLine("last-64e0b8a5c3", traffic.newest() + 1));

  const mode_t umask_before = ::umask(0);
  RunResult r = e2e::runAt(site);
  ::umask(umask_before);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(modeOf(positions), 0600u);

  ASSERT_EQ(::chmod(positions.c_str(), 0644), 0);
  appendFile(log, tokenLine("after-0d7e5b11aa", traffic.newest() + 2));
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(e2e::foundCount(r.output), 1);
  EXPECT_EQ(modeOf(positions), 0600u);

  const std::string held = readFile(positions);
  const std::string text = readFile(log);
  ASSERT_GT(text.size(), 256u);
  for (const char* token : {"first-9f3ac1d27b", "last-64e0b8a5c3", "after-0d7e5b11aa", "token="}) {
    EXPECT_EQ(held.find(token), std::string::npos) << token;
  }
  // Nor any stretch of the log's bytes, wherever it stands.
  constexpr std::size_t kStretch = 12;
  for (std::size_t at = 0; at + kStretch <= text.size(); ++at) {
    ASSERT_EQ(held.find(text.substr(at, kStretch)), std::string::npos) << "log byte " << at;
  }
}

// The entries of hitcove.pos as the first version wrote them: the same
// fields up to the head, then the head and the tail themselves instead of
// their number and digest, taken from the logs as they stand (and no time
// of a kept mark).
std::string asVersionOne(const std::string& current, const Site& site) {
  constexpr std::size_t kHeader = 20;
  constexpr std::size_t kFixedToHead = 41;  // position ... flags
  constexpr std::size_t kFixed = 117;
  constexpr std::size_t kHeadLength = 41;
  constexpr std::size_t kTailLength = 75;
  auto get16 = [&current](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(current[at]) |
                                    (static_cast<unsigned char>(current[at + 1]) << 8));
  };
  auto get64 = [&current](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(current[at + i]);
    return v;
  };
  EXPECT_EQ(get16(8), 3u);
  std::string body = current.substr(0, 8) + le16(1) + current.substr(10, kHeader - 10);
  const std::size_t entries = get16(10);
  std::size_t at = kHeader;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t path_length = get16(at);
    const std::string path = current.substr(at + 2, path_length);
    const std::size_t fixed = at + 2 + path_length;
    const std::size_t position = get64(fixed);
    const std::size_t head = get16(fixed + kHeadLength);
    const std::size_t tail = get16(fixed + kTailLength);
    EXPECT_EQ(path.rfind(site.logs(), 0), 0u) << path;
    const std::string log = readFile(path);
    body += current.substr(at, 2 + path_length + kFixedToHead) + le16(head) + log.substr(0, head) +
            le16(tail) + log.substr(position - tail, tail);
    at = fixed + kFixed;
  }
  EXPECT_EQ(at + 4, current.size());
  return withChecksum(body);
}

// The first run after an upgrade finds the previous version's file: every
// log is read on from where the last run stopped, through a rotation, and
// the run writes the current version.
TEST(PositionsFileRunTest, APreviousVersionsFileReadsEveryLogOnFromItsPosition) {
  Site site;
  site.configure({"access.log.1", "access.log"});
  Traffic traffic(site, kStart);
  const std::string positions = site.work() + "/hitcove.pos";
  traffic.write("access.log", 6);
  RunResult r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  ASSERT_EQ(e2e::foundCount(r.output), 6);
  writeFile(positions, asVersionOne(readFile(positions), site));

  // Lines before and after a rotation: the size rule would read access.log
  // from its start (it is shorter than the old position) and access.log.1
  // whole, 12 lines; the marks read the 4 new ones.
  traffic.write("access.log", 2);
  traffic.rotateByRename("access.log");
  traffic.write("access.log", 2);
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(e2e::foundCount(r.output), 4) << r.output;
  e2e::DayCounts got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
  const std::string rewritten = readFile(positions);
  ASSERT_GT(rewritten.size(), 10u);
  EXPECT_EQ(rewritten[8], 3);

  // A previous version's file of a log read to its end: nothing is new.
  writeFile(positions, asVersionOne(rewritten, site));
  r = e2e::runAt(site);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  EXPECT_EQ(e2e::foundCount(r.output), 0) << r.output;
  traffic.write("access.log", 3);
  r = e2e::runAt(site);
  EXPECT_EQ(e2e::foundCount(r.output), 3) << r.output;
  got = readDatabase(site.database()).counts;
  EXPECT_EQ(got, traffic.expected()) << e2e::describeDifference(got, traffic.expected());
}

}  // namespace
