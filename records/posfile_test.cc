#include "records/posfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::le16;
using testing_support::le32;
using testing_support::le64;
using testing_support::numbered;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::withChecksum;
using testing_support::writeFile;

constexpr std::uint64_t kKey = 0x0123456789abcdefULL;

const std::string kMagic("HCPOS\r\n\x1a", 8);

std::string headerBytes(unsigned version, unsigned entries, std::uint64_t key) {
  return kMagic + le16(version) + le16(entries) + le64(key);
}

struct EntryBytes {
  std::string path = "/var/log/apache2/access.log";
  std::uint64_t position = 300;
  std::uint64_t device = 2049;
  std::uint64_t inode = 77;
  std::uint64_t size = 400;
  std::uint64_t mtime_ns = 1'700'000'000'123'456'789ULL;
  unsigned flags = 0;
  std::string head = "head bytes";
  std::string tail = "tail bytes";
  // Stated lengths; npos: the true one.
  std::size_t path_length = std::string::npos;
  std::size_t head_length = std::string::npos;
};

std::string entryBytes(const EntryBytes& e) {
  auto length = [](std::size_t stated, const std::string& s) {
    return le16(static_cast<unsigned>(stated == std::string::npos ? s.size() : stated));
  };
  return length(e.path_length, e.path) + e.path + le64(e.position) + le64(e.device) +
         le64(e.inode) + le64(e.size) + le64(e.mtime_ns) +
         std::string(1, static_cast<char>(e.flags)) + length(e.head_length, e.head) + e.head +
         le16(static_cast<unsigned>(e.tail.size())) + e.tail;
}

std::vector<LogMarkEntry> sampleMarks() {
  std::vector<LogMarkEntry> marks(3);
  marks[0].path = "/var/log/apache2/access.log.2.gz";
  marks[0].position = 5'000'000'000LL;  // past 4 GiB
  marks[0].device = 0xfd01;
  marks[0].inode = 0x1122334455667788ULL;
  marks[0].size = 123'456;
  marks[0].mtime_ns = 1'766'000'000'000'000'001LL;
  marks[0].head = std::string(kMarkBytes, '\x1f');
  marks[0].tail = std::string("\0\r\n\xff", 4) + std::string(kMarkBytes - 4, 'z');
  marks[0].at_end = true;
  marks[1].path = "/var/log/apache2/access.log.1";
  marks[1].position = 1;
  marks[1].head = "a";
  marks[1].tail = "\n";
  marks[2].path = std::string(kTextSize - 1, 'p');  // the longest path a slot holds
  marks[2].position = 0;                            // nothing read yet: no tail
  marks[2].size = 0;
  return marks;
}

void expectSameMarks(const std::vector<LogMarkEntry>& got, const std::vector<LogMarkEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(numbered("entry ", static_cast<long>(i)));
    EXPECT_EQ(got[i].path, want[i].path);
    EXPECT_EQ(got[i].position, want[i].position);
    EXPECT_EQ(got[i].device, want[i].device);
    EXPECT_EQ(got[i].inode, want[i].inode);
    EXPECT_EQ(got[i].size, want[i].size);
    EXPECT_EQ(got[i].mtime_ns, want[i].mtime_ns);
    EXPECT_EQ(got[i].head, want[i].head);
    EXPECT_EQ(got[i].tail, want[i].tail);
    EXPECT_EQ(got[i].at_end, want[i].at_end);
  }
}

Int decode(const std::string& bytes, std::string* problem = nullptr,
           std::vector<LogMarkEntry>* marks_out = nullptr) {
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> marks{LogMarkEntry{}};
  Int rc = decodePositions(bytes, &key, &marks, problem);
  // Nothing of a file that is not taken is handed out.
  if (rc != POSITIONS_LOADED) {
    EXPECT_TRUE(marks.empty());
  }
  if (marks_out != nullptr) *marks_out = marks;
  return rc;
}

TEST(PositionsCodingTest, EncodedMarksDecodeToTheSameMarksAndKey) {
  const std::vector<LogMarkEntry> marks = sampleMarks();
  std::string bytes = encodePositions(kKey, marks);
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> got;
  ASSERT_EQ(decodePositions(bytes, &key, &got), POSITIONS_LOADED);
  EXPECT_EQ(key, kKey);
  expectSameMarks(got, marks);
  // Encoding what was decoded gives the same bytes.
  EXPECT_EQ(encodePositions(key, got), bytes);
}

TEST(PositionsCodingTest, TheLayoutIsTheDocumentedOne) {
  LogMarkEntry m;
  m.path = "/var/log/apache2/access.log";
  m.position = 300;
  m.device = 2049;
  m.inode = 77;
  m.size = 400;
  m.mtime_ns = 1'700'000'000'123'456'789LL;
  m.head = "head bytes";
  m.tail = "tail bytes";
  m.at_end = true;
  EntryBytes e;
  e.flags = 1;
  EXPECT_EQ(encodePositions(kKey, {m}), withChecksum(headerBytes(1, 1, kKey) + entryBytes(e)));
  EXPECT_EQ(encodePositions(kKey, {}), withChecksum(headerBytes(1, 0, kKey)));
}

TEST(PositionsCodingTest, AnEmptyListIsAFileToo) {
  std::vector<LogMarkEntry> got;
  EXPECT_EQ(decode(encodePositions(kKey, {}), nullptr, &got), POSITIONS_LOADED);
  EXPECT_TRUE(got.empty());
}

TEST(PositionsCodingTest, AFileCutAtAnyLengthIsDamaged) {
  const std::string bytes = encodePositions(kKey, sampleMarks());
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(numbered("cut at ", static_cast<long>(n)));
    EXPECT_EQ(decode(bytes.substr(0, n)), POSITIONS_DAMAGED);
  }
}

TEST(PositionsCodingTest, AnyByteFlippedIsDamaged) {
  const std::string bytes = encodePositions(kKey, sampleMarks());
  for (unsigned char mask : {0x01, 0x80, 0xff}) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      SCOPED_TRACE(numbered("byte ", static_cast<long>(i)) + numbered(" mask ", mask));
      std::string flipped = bytes;
      flipped[i] = static_cast<char>(flipped[i] ^ mask);
      EXPECT_EQ(decode(flipped), POSITIONS_DAMAGED);
    }
  }
}

// Files whose checksum holds but whose content does not: each is refused
// whole, with the reason the loader gives.
struct BadFileCase {
  const char* name;
  std::string bytes;
  const char* problem;
};

std::vector<BadFileCase> badFiles() {
  EntryBytes good;
  EntryBytes long_path;
  long_path.path_length = 4000;  // past the end of the file
  EntryBytes path_over_slot;
  path_over_slot.path = std::string(kTextSize, 'p');  // one more than a slot holds
  EntryBytes long_head;
  long_head.head = std::string(kMarkBytes + 1, 'h');
  EntryBytes head_past_end;
  head_past_end.head_length = 60000;
  EntryBytes negative;
  negative.position = 1ULL << 63;
  EntryBytes flags;
  flags.flags = 2;
  std::string seventeen;
  for (int i = 0; i < kLogSlots + 1; ++i) seventeen += entryBytes(good);
  return {
      {"unknown version", withChecksum(headerBytes(2, 1, kKey) + entryBytes(good)),
       "of an unknown version"},
      {"version zero", withChecksum(headerBytes(0, 0, kKey)), "of an unknown version"},
      {"more logs than slots", withChecksum(headerBytes(1, kLogSlots + 1, kKey) + seventeen),
       "lists more logs than a run reads"},
      {"more entries promised than held", withChecksum(headerBytes(1, 2, kKey) + entryBytes(good)),
       "cut short inside an entry"},
      {"fewer entries promised than held",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(good) + entryBytes(good)),
       "longer than its entries"},
      {"a path length past the end", withChecksum(headerBytes(1, 1, kKey) + entryBytes(long_path)),
       "cut short inside an entry"},
      {"a path longer than a slot holds",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(path_over_slot)),
       "cut short inside an entry"},
      {"a head longer than a mark", withChecksum(headerBytes(1, 1, kKey) + entryBytes(long_head)),
       "cut short inside an entry"},
      {"a head length past the end",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(head_past_end)),
       "cut short inside an entry"},
      {"a negative position", withChecksum(headerBytes(1, 1, kKey) + entryBytes(negative)),
       "cut short inside an entry"},
      {"unknown flags", withChecksum(headerBytes(1, 1, kKey) + entryBytes(flags)),
       "cut short inside an entry"},
      {"trailing bytes", withChecksum(headerBytes(1, 0, kKey) + "x"), "longer than its entries"},
      {"another magic", withChecksum("HCPOS\r\n\x1b" + headerBytes(1, 0, kKey).substr(8)),
       "not a positions file"},
      {"a database file", withChecksum(std::string("2.3.0 (Beta)") + std::string(44, '\0')),
       "not a positions file"},
      {"a wrong checksum", headerBytes(1, 0, kKey) + le32(0), "its checksum does not match"},
      {"nothing", "", "cut short"},
  };
}

TEST(PositionsCodingTest, ContentThatDoesNotHoldIsRefusedWhole) {
  // The hand-written good file decodes: the cases below differ in one thing.
  ASSERT_EQ(decode(withChecksum(headerBytes(1, 1, kKey) + entryBytes(EntryBytes{}))),
            POSITIONS_LOADED);
  for (const BadFileCase& c : badFiles()) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(decode(c.bytes, &problem), POSITIONS_DAMAGED);
    EXPECT_EQ(problem, c.problem);
  }
}

class PositionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    copyText(work_dir, kTextSize, dir_.path().c_str());
  }
  std::string path() const { return dir_.file(kPositionsName); }

  TempDir dir_;
};

TEST_F(PositionsFileTest, SavedMarksLoadForTheirDatabaseOnly) {
  const std::vector<LogMarkEntry> marks = sampleMarks();
  Status why = savePositionsFile(kKey, marks);
  ASSERT_TRUE(why.isOk()) << why.message();
  EXPECT_EQ(readFile(path()), encodePositions(kKey, marks));
  // Replaced whole: no temporary name is left.
  EXPECT_EQ(testing_support::listDir(dir_.path()), std::vector<std::string>{kPositionsName});

  std::vector<LogMarkEntry> got;
  PositionsStatus outcome;
  EXPECT_TRUE(loadPositionsFile(kKey, &got, &outcome).isOk());
  EXPECT_EQ(outcome, POSITIONS_LOADED);
  expectSameMarks(got, marks);

  got = marks;
  EXPECT_TRUE(loadPositionsFile(kKey + 1, &got, &outcome).isOk());
  EXPECT_EQ(outcome, POSITIONS_FOREIGN);
  EXPECT_TRUE(got.empty());
}

TEST_F(PositionsFileTest, MissingFileIsMissing) {
  std::vector<LogMarkEntry> got = sampleMarks();
  PositionsStatus outcome;
  EXPECT_TRUE(loadPositionsFile(kKey, &got, &outcome).isOk());
  EXPECT_EQ(outcome, POSITIONS_MISSING);
  EXPECT_TRUE(got.empty());
}

TEST_F(PositionsFileTest, DamagedFileNamesItselfAndWhatIsWrong) {
  const std::string bytes = encodePositions(kKey, sampleMarks());
  struct {
    std::string content;
    std::string reason;
  } cases[] = {
      {bytes.substr(0, bytes.size() / 2), "its checksum does not match"},
      {bytes.substr(0, 10), "cut short"},
      {std::string(70 * 1024, 'x'), "larger than a positions file can be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    writeFile(path(), c.content);
    std::vector<LogMarkEntry> got = sampleMarks();
    PositionsStatus outcome;
    Status why = loadPositionsFile(kKey, &got, &outcome);
    EXPECT_EQ(outcome, POSITIONS_DAMAGED);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(why.message(), path() + ": " + c.reason);
    EXPECT_TRUE(why.isCorrupt());
  }
}

TEST_F(PositionsFileTest, FileThatCannotBeReadIsUnreadable) {
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  std::vector<LogMarkEntry> got = sampleMarks();
  PositionsStatus outcome;
  Status why = loadPositionsFile(kKey, &got, &outcome);
  EXPECT_EQ(outcome, POSITIONS_UNREADABLE);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(why.message(), path() + ": Is a directory");
  EXPECT_EQ(why.code(), StatusCode::kIoError);
}

}  // namespace
