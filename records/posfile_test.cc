/*
 * Checks that position marks survive encoding, decoding, saving and loading, and that a file with
 * anything wrong in it is refused whole. The expected bytes are built separately from the encoder:
 * headerBytes and entryBytes lay out the fields, withChecksum closes the file, and markOf gives
 * the marks that the same EntryBytes should decode to. The coding tests work on strings in memory,
 * mostly through decode, which also checks that a refused file leaves no marks behind. The
 * PositionsFileTest cases go through the real file in a temporary directory, which they reach
 * through the global work_dir.
 */
#include "records/posfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/digest.h"
#include "core/settings.h"
#include "records/posformat.h"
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

// Its eight bytes all differ, so a key written in another byte order or cut short would not
// compare equal.
constexpr std::uint64_t kKey = 0x0123456789abcdefULL;

// Spelled out rather than taken from posformat, so that changing the magic there makes the layout
// test fail.
const std::string kMagic("HCPOS\r\n\x1a", 8);

// Twenty bytes: 8 of magic, 2 of version, 2 of entry count, 8 of key. The count is whatever the
// caller states and is not compared with what follows, which is how the bad files promise one
// entry more or less than they hold.
std::string headerBytes(unsigned version, unsigned entries, std::uint64_t key) {
  return kMagic + le16(version) + le16(entries) + le64(key);
}

// An entry as the file holds it. Versions 2 and 3 hold the number and
// digest of head and tail, version 3 then the time since which a mark is
// kept; version 1 held head and tail themselves.
struct EntryBytes {
  // Chooses the layout entryBytes writes, not the version in the header. The two are set
  // separately and must agree in a good file.
  unsigned version = posformat::kVersion;
  std::string path = "/var/log/apache2/access.log";
  std::uint64_t position = 300;
  std::uint64_t device = 2049;
  std::uint64_t inode = 77;
  std::uint64_t size = 400;
  std::uint64_t mtime_ns = 1'700'000'000'123'456'789ULL;
  // Bit 1 is at_end and bit 2 is held; bit 2 is valid in version 3 only.
  unsigned flags = 0;
  std::string head = "head bytes";
  std::string tail = "tail bytes";
  // Stated lengths; npos: the true one.
  std::size_t path_length = std::string::npos;
  std::size_t head_length = std::string::npos;
  // Version 2: the digest written for the head; empty: the head's own.
  std::string head_digest;
  std::uint64_t kept_since = 0;  // version 3
};

// No bytes give a digest of zeros, not the digest of an empty input: getMarkBytes accepts a length
// of 0 only together with a zero digest.
std::string digestOf(const std::string& bytes) {
  if (bytes.empty()) return std::string(kDigestSize, '\0');
  const Digest d = digestBytes(bytes.data(), bytes.size());
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// Writes the path, the numbers and flags, then head and tail in the form of e.version. The fields
// that override a length or digest let the result contradict itself while the bytes around it stay
// good.
std::string entryBytes(const EntryBytes& e) {
  // A stated length replaces only the number, not the bytes after it: with head_length 60000 the
  // file says 60000 and still holds the ten bytes of "head bytes".
  auto length = [](std::size_t stated, const std::string& s) {
    return le16(static_cast<unsigned>(stated == std::string::npos ? s.size() : stated));
  };
  std::string out = length(e.path_length, e.path) + e.path + le64(e.position) + le64(e.device) +
                    le64(e.inode) + le64(e.size) + le64(e.mtime_ns) +
                    std::string(1, static_cast<char>(e.flags)) + length(e.head_length, e.head);
  // In version 1 each length is followed by the bytes themselves, so the entry has no fixed size
  // after the flags.
  if (e.version == posformat::kVersionRawBytes) {
    return out + e.head + le16(static_cast<unsigned>(e.tail.size())) + e.tail;
  }
  out += (e.head_digest.empty() ? digestOf(e.head) : e.head_digest) +
         le16(static_cast<unsigned>(e.tail.size())) + digestOf(e.tail);
  // Version 2 ends with the tail's digest; version 3 adds eight bytes for kept_since.
  return e.version == posformat::kVersionDigests ? out : out + le64(e.kept_since);
}

// The mark that entryBytes(e) holds.
LogMarkEntry markOf(const EntryBytes& e) {
  // The overrides path_length, head_length and head_digest are ignored, so the result matches the
  // file only for an entry that leaves them unset. The version is ignored too: the same entry
  // gives the same mark in all three.
  LogMarkEntry m;
  m.path = e.path;
  m.position = static_cast<std::int64_t>(e.position);
  m.device = e.device;
  m.inode = e.inode;
  m.size = static_cast<std::int64_t>(e.size);
  m.mtime_ns = static_cast<std::int64_t>(e.mtime_ns);
  // The bits are written as numbers, apart from posformat's names, so flags of 3 must come back as
  // both at_end and held.
  m.at_end = (e.flags & 1) != 0;
  m.held = (e.flags & 2) != 0;
  m.kept_since = static_cast<std::int64_t>(e.kept_since);
  m.head = markBytes(e.head);
  m.tail = markBytes(e.tail);
  return m;
}

// A few entries, near the limits: a position past 4 GiB, every byte value in
// the marked bytes, a mark of one byte, none at all, the longest path.
std::vector<EntryBytes> sampleEntries(unsigned version) {
  std::vector<EntryBytes> entries(3);
  // Must equal the version given to fileOf, or the header would announce one layout and the
  // entries follow another.
  for (EntryBytes& e : entries) e.version = version;
  entries[0].path = "/var/log/apache2/access.log.2.gz";
  entries[0].position = 5'000'000'000ULL;
  entries[0].device = 0xfd01;
  entries[0].inode = 0x1122334455667788ULL;
  entries[0].size = 123'456;
  entries[0].mtime_ns = 1'766'000'000'000'000'001ULL;
  entries[0].head = std::string(kMarkBytes, '\x1f');
  // The length 4 is needed because the literal starts with a zero byte; without it the string
  // would be empty. The tail is then exactly kMarkBytes long, the most a mark may have.
  entries[0].tail = std::string("\0\r\n\xff", 4) + std::string(kMarkBytes - 4, 'z');
  // Only bit 1 is used, and kept_since stays 0 in these entries: versions 1 and 2 can hold neither
  // a held file nor a time, and all three versions have to decode to the same marks.
  entries[0].flags = 1;
  entries[1].path = "/var/log/apache2/access.log.1";
  entries[1].position = 1;
  entries[1].device = entries[1].inode = entries[1].size = entries[1].mtime_ns = 0;
  entries[1].head = "a";
  entries[1].tail = "\n";
  entries[2].path = std::string(kTextSize - 1, 'p');  // the longest path a slot holds
  entries[2].position = 0;                            // nothing read yet: no tail
  entries[2].device = entries[2].inode = entries[2].size = entries[2].mtime_ns = 0;
  // The defaults of EntryBytes are not empty, so a mark of no bytes has to be asked for.
  entries[2].head.clear();
  entries[2].tail.clear();
  return entries;
}

// States the true number of entries and a matching checksum, so the result is a file that should
// load.
std::string fileOf(const std::vector<EntryBytes>& entries, unsigned version) {
  std::string body = headerBytes(version, static_cast<unsigned>(entries.size()), kKey);
  for (const EntryBytes& e : entries) body += entryBytes(e);
  return withChecksum(body);
}

// The expected marks for sample files of every version, as markOf does not depend on the version.
std::vector<LogMarkEntry> sampleMarks() {
  std::vector<LogMarkEntry> marks;
  for (const EntryBytes& e : sampleEntries(posformat::kVersion)) marks.push_back(markOf(e));
  return marks;
}

// The size check comes first because the loop indexes both lists by got's size. A failed ASSERT
// leaves only this function; the calling test goes on.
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
    EXPECT_EQ(got[i].held, want[i].held);
    EXPECT_EQ(got[i].kept_since, want[i].kept_since);
  }
}

Int decode(const std::string& bytes, std::string* problem = nullptr,
           std::vector<LogMarkEntry>* marks_out = nullptr) {
  std::uint64_t key = 0;
  // Starts with one mark in the list, so that finding it empty after a refusal shows that
  // decodePositions cleared it.
  std::vector<LogMarkEntry> marks{LogMarkEntry{}};
  Int rc = decodePositions(bytes, &key, &marks, problem);
  // Nothing of a file that is not taken is handed out.
  if (rc != POSITIONS_LOADED) {
    EXPECT_TRUE(marks.empty());
  }
  // Copied after a refusal as well, when the list should be empty.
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

// Compares the encoder with bytes put together field by field. A round trip alone would not notice
// a change made alike in encoder and decoder, which would make files already on disk unreadable.
TEST(PositionsCodingTest, TheLayoutIsTheDocumentedOne) {
  EntryBytes e;
  e.flags = 1;
  const std::string bytes = encodePositions(kKey, {markOf(e)});
  EXPECT_EQ(bytes, withChecksum(headerBytes(3, 1, kKey) + entryBytes(e)));
  EXPECT_EQ(encodePositions(kKey, {}), withChecksum(headerBytes(3, 0, kKey)));
  // A held file, and a kept mark with its time.
  EntryBytes held = e;
  // Both known bits at once, at_end and held.
  held.flags = 3;
  held.kept_since = 1'766'000'000;
  EXPECT_EQ(encodePositions(kKey, {markOf(held)}),
            withChecksum(headerBytes(3, 1, kKey) + entryBytes(held)));
  // The named offsets are the ones written.
  const std::size_t fixed = posformat::kHeaderSize + posformat::kPathLengthSize + e.path.size();
  // The fixed part starts after the header, the path's length and the path: 20 + 2 + 27 = 49 for
  // the default path. The 10 is the length of "head bytes".
  EXPECT_EQ(bytes.substr(fixed + posformat::kEntryHeadLength, 2), le16(10));
  EXPECT_EQ(bytes.substr(fixed + posformat::kEntryTailDigest, kDigestSize), digestOf(e.tail));
  EXPECT_EQ(bytes.substr(fixed + posformat::kEntryKeptSince, 8), le64(0));
  // With one entry the parts must add up to the whole file, so nothing is written between or after
  // them.
  EXPECT_EQ(bytes.size(), fixed + posformat::kEntryFixedSize + posformat::kChecksumSize);
}

// No byte of a log reaches the file: only their number and digest.
TEST(PositionsCodingTest, TheMarkedBytesAreNotInTheFile) {
  EntryBytes e;
  e.head = "203.0.113.9 - - [22/Dec/2026] \"GET /~jdoe/?token=3f9a1c77e2 HTTP/1.1\"";
  e.tail = "GET /private/?token=b81d44a0c9 HTTP/1.1\" 200 512\n";
  const std::string bytes = encodePositions(kKey, {markOf(e)});
  // Both head and tail contain "token=", so this one search covers the two marks.
  EXPECT_EQ(bytes.find("token="), std::string::npos);
  EXPECT_EQ(bytes.find("203.0.113.9"), std::string::npos);
}

// A file the previous version wrote, with the bytes themselves, loads as
// the marks of those bytes: the marks the reading would make of the same
// logs now, so that they are placed as before.
TEST(PositionsCodingTest, AVersionOneFileLoadsAsTheDigestsOfItsBytes) {
  const std::vector<EntryBytes> entries = sampleEntries(posformat::kVersionRawBytes);
  std::vector<LogMarkEntry> got;
  ASSERT_EQ(decode(fileOf(entries, posformat::kVersionRawBytes), nullptr, &got), POSITIONS_LOADED);
  // The expected marks come from version 3 entries, yet must match exactly: the decoder digests
  // version 1's raw bytes as it reads them.
  expectSameMarks(got, sampleMarks());
  // The next save writes the current version.
  EXPECT_EQ(encodePositions(kKey, got),
            fileOf(sampleEntries(posformat::kVersion), posformat::kVersion));
}

// A file of version 2, without the kept marks' time and the held files: its
// entries are the marks of the logs it read, so an upgrade loses none.
TEST(PositionsCodingTest, AVersionTwoFileLoadsAsTheListedLogsMarks) {
  std::vector<LogMarkEntry> got;
  ASSERT_EQ(decode(fileOf(sampleEntries(posformat::kVersionDigests), posformat::kVersionDigests),
                   nullptr, &got),
            POSITIONS_LOADED);
  // For version 2 the decoder does not set kept_since, so the comparison with 0 also checks the
  // value a new LogMarkEntry starts with.
  expectSameMarks(got, sampleMarks());
  EXPECT_EQ(encodePositions(kKey, got),
            fileOf(sampleEntries(posformat::kVersion), posformat::kVersion));
}

// No entries is a valid state, told apart from damage by the result: the list is empty in both
// cases.
TEST(PositionsCodingTest, AnEmptyListIsAFileToo) {
  std::vector<LogMarkEntry> got;
  EXPECT_EQ(decode(encodePositions(kKey, {}), nullptr, &got), POSITIONS_LOADED);
  EXPECT_TRUE(got.empty());
}

// The files of every version that the tests below cut and flip.
std::vector<std::string> sampleFiles() {
  // The encoder writes only the current version, so the files of versions 2 and 1 come from
  // fileOf.
  return {encodePositions(kKey, sampleMarks()),
          fileOf(sampleEntries(posformat::kVersionDigests), posformat::kVersionDigests),
          fileOf(sampleEntries(posformat::kVersionRawBytes), posformat::kVersionRawBytes)};
}

TEST(PositionsCodingTest, AFileCutAtAnyLengthIsDamaged) {
  for (const std::string& bytes : sampleFiles()) {
    // The whole file must load first, else the refusals below would prove nothing about the cut.
    ASSERT_EQ(decode(bytes), POSITIONS_LOADED);
    // Below 24 bytes, header plus checksum, the decoder refuses by length. From there on it takes
    // the last four bytes left as the checksum, and these do not match the bytes before them.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      // Byte 8 is the first after the magic and holds the low byte of the version.
      SCOPED_TRACE(numbered("version ", bytes[8]) + numbered(" cut at ", static_cast<long>(n)));
      EXPECT_EQ(decode(bytes.substr(0, n)), POSITIONS_DAMAGED);
    }
  }
}

TEST(PositionsCodingTest, AnyByteFlippedIsDamaged) {
  for (const std::string& bytes : sampleFiles()) {
    // The lowest bit, the highest bit and all eight. A flip in the magic is caught by comparing
    // it; one further on, even in the checksum itself, by the checksum, before the version or
    // count is looked at.
    for (unsigned char mask : {0x01, 0x80, 0xff}) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        SCOPED_TRACE(numbered("version ", bytes[8]) + numbered(" byte ", static_cast<long>(i)) +
                     numbered(" mask ", mask));
        std::string flipped = bytes;
        flipped[i] = static_cast<char>(flipped[i] ^ mask);
        EXPECT_EQ(decode(flipped), POSITIONS_DAMAGED);
      }
    }
  }
}

// Files whose checksum holds but whose content does not: each is refused
// whole, with the reason the loader gives.
struct BadFileCase {
  const char* name;
  std::string bytes;
  // The exact text decodePositions must put into *problem.
  const char* problem;
};

// In version 3 unless the case says otherwise.
std::vector<BadFileCase> badFiles() {
  // Each entry below departs from this one in the point its case is about; the raw ones also
  // change the version, to reach the separate reading of version 1.
  EntryBytes good;
  EntryBytes long_path;
  long_path.path_length = 4000;  // past the end of the file
  EntryBytes path_over_slot;
  path_over_slot.path = std::string(kTextSize, 'p');  // one more than a slot holds
  EntryBytes long_head;
  // Length and digest agree with each other here; it is refused only because the length exceeds
  // kMarkBytes.
  long_head.head = std::string(kMarkBytes + 1, 'h');
  EntryBytes raw_long_head = long_head;
  // Here the bytes are really present in the file, so it is the limit in getBytes that refuses
  // them, not the end of the file.
  raw_long_head.version = posformat::kVersionRawBytes;
  EntryBytes raw_head_past_end;
  raw_head_past_end.version = posformat::kVersionRawBytes;
  raw_head_past_end.head_length = 60000;
  EntryBytes digest_of_nothing;
  digest_of_nothing.head.clear();
  // A length of 0 beside a digest that is not zero: a mark of no bytes has only one accepted form.
  digest_of_nothing.head_digest = std::string(kDigestSize, '\x01');
  EntryBytes negative;
  // The top bit alone: an unsigned value that turns into the lowest negative number when decoded
  // as a signed 64-bit position.
  negative.position = 1ULL << 63;
  EntryBytes raw_negative = negative;
  raw_negative.version = posformat::kVersionRawBytes;
  EntryBytes flags;
  // The lowest bit that no version knows.
  flags.flags = 4;
  EntryBytes held_in_two;
  held_in_two.version = posformat::kVersionDigests;
  // The held bit, which version 3 accepts, is unknown to version 2.
  held_in_two.flags = 2;
  EntryBytes negative_time;
  negative_time.kept_since = 1ULL << 63;
  std::string too_many;
  // The entries are really there, one over the limit, so that the count is the only thing wrong
  // with the file.
  for (std::size_t i = 0; i < posformat::kMaxEntries + 1; ++i) too_many += entryBytes(good);
  // All but the last two files carry a matching checksum, so they get past that check or fail
  // earlier on the magic. "cut short inside an entry" is the answer to whatever getEntry refuses,
  // including a value out of range in an entry of full length. The database file case is 60 bytes
  // with its checksum, enough to pass the length check and be refused by its magic.
  return {
      {"unknown version", withChecksum(headerBytes(4, 1, kKey) + entryBytes(good)),
       "of an unknown version"},
      {"a held file in version 2", withChecksum(headerBytes(2, 1, kKey) + entryBytes(held_in_two)),
       "cut short inside an entry"},
      {"a negative time", withChecksum(headerBytes(3, 1, kKey) + entryBytes(negative_time)),
       "cut short inside an entry"},
      {"version 1 with version 3's entry", withChecksum(headerBytes(1, 1, kKey) + entryBytes(good)),
       "cut short inside an entry"},
      {"a version 1 head longer than a mark",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(raw_long_head)),
       "cut short inside an entry"},
      {"a version 1 head length past the end",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(raw_head_past_end)),
       "cut short inside an entry"},
      {"a version 1 negative position",
       withChecksum(headerBytes(1, 1, kKey) + entryBytes(raw_negative)),
       "cut short inside an entry"},
      {"a digest of no bytes",
       withChecksum(headerBytes(3, 1, kKey) + entryBytes(digest_of_nothing)),
       "cut short inside an entry"},
      {"version zero", withChecksum(headerBytes(0, 0, kKey)), "of an unknown version"},
      {"more entries than a file keeps",
       withChecksum(headerBytes(3, static_cast<unsigned>(posformat::kMaxEntries + 1), kKey) +
                    too_many),
       "holds more entries than a positions file keeps"},
      {"more entries promised than held", withChecksum(headerBytes(3, 2, kKey) + entryBytes(good)),
       "cut short inside an entry"},
      {"fewer entries promised than held",
       withChecksum(headerBytes(3, 1, kKey) + entryBytes(good) + entryBytes(good)),
       "longer than its entries"},
      {"a path length past the end", withChecksum(headerBytes(3, 1, kKey) + entryBytes(long_path)),
       "cut short inside an entry"},
      {"a path longer than a slot holds",
       withChecksum(headerBytes(3, 1, kKey) + entryBytes(path_over_slot)),
       "cut short inside an entry"},
      {"a head longer than a mark", withChecksum(headerBytes(3, 1, kKey) + entryBytes(long_head)),
       "cut short inside an entry"},
      {"a negative position", withChecksum(headerBytes(3, 1, kKey) + entryBytes(negative)),
       "cut short inside an entry"},
      {"unknown flags", withChecksum(headerBytes(3, 1, kKey) + entryBytes(flags)),
       "cut short inside an entry"},
      {"trailing bytes", withChecksum(headerBytes(3, 0, kKey) + "x"), "longer than its entries"},
      {"another magic", withChecksum("HCPOS\r\n\x1b" + headerBytes(3, 0, kKey).substr(8)),
       "not a positions file"},
      {"a database file", withChecksum(std::string("2.3.0 (Beta)") + std::string(44, '\0')),
       "not a positions file"},
      {"a wrong checksum", headerBytes(3, 0, kKey) + le32(0), "its checksum does not match"},
      {"nothing", "", "cut short"},
  };
}

TEST(PositionsCodingTest, ContentThatDoesNotHoldIsRefusedWhole) {
  // The hand-written good file decodes: the cases below differ in one thing.
  ASSERT_EQ(decode(withChecksum(headerBytes(3, 1, kKey) + entryBytes(EntryBytes{}))),
            POSITIONS_LOADED);
  // Version 1 is read by its own branch of getEntry, so its good entry needs its own check.
  EntryBytes raw;
  raw.version = posformat::kVersionRawBytes;
  ASSERT_EQ(decode(withChecksum(headerBytes(1, 1, kKey) + entryBytes(raw))), POSITIONS_LOADED);
  for (const BadFileCase& c : badFiles()) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(decode(c.bytes, &problem), POSITIONS_DAMAGED);
    // The reason matters as much as the refusal: a case refused by some other check than the one
    // it is meant for would fail here.
    EXPECT_EQ(problem, c.problem);
  }
}

// Gives each test a directory of its own and points work_dir at it, so that loading and saving
// find their file there.
class PositionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    // Set after resetSettings, so the reset cannot undo it. Load and save build the path from this
    // global on each call.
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

  // Filled again, so that the empty list below shows the load cleared it. A file with another key
  // is whole and no error: the status is ok and only the outcome tells.
  got = marks;
  EXPECT_TRUE(loadPositionsFile(kKey + 1, &got, &outcome).isOk());
  EXPECT_EQ(outcome, POSITIONS_FOREIGN);
  EXPECT_TRUE(got.empty());
}

// Readable by its owner only, whatever the umask and whatever the mode of
// the file it replaces: the marks come from logs others may not read.
TEST_F(PositionsFileTest, SavedFileIsTheOwnersAlone) {
  for (mode_t before : {0644, 0666, 0600}) {
    SCOPED_TRACE(numbered("mode before ", static_cast<long>(before)));
    writeFile(path(), "an older file");
    // Set explicitly, as the mode a new file gets also depends on the umask.
    ASSERT_EQ(::chmod(path().c_str(), before), 0);
    // With a umask of 077 even a file created with mode 0666 would come out as 0600 and the test
    // would pass for the wrong reason. The old umask is put back before the first check that can
    // leave the test, since it belongs to the whole process.
    const mode_t umask_before = ::umask(0);
    Status why = savePositionsFile(kKey, sampleMarks());
    ::umask(umask_before);
    ASSERT_TRUE(why.isOk()) << why.message();
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so none of these may be set
    // either.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

TEST_F(PositionsFileTest, MissingFileIsMissing) {
  // Filled beforehand, to show that a missing file still empties the caller's list.
  std::vector<LogMarkEntry> got = sampleMarks();
  PositionsStatus outcome;
  EXPECT_TRUE(loadPositionsFile(kKey, &got, &outcome).isOk());
  EXPECT_EQ(outcome, POSITIONS_MISSING);
  EXPECT_TRUE(got.empty());
}

TEST_F(PositionsFileTest, DamagedFileNamesItselfAndWhatIsWrong) {
  const std::string bytes = encodePositions(kKey, sampleMarks());
  // Three different checks: half the file is still over 24 bytes and fails on its checksum, 10
  // bytes are fewer than header and checksum need, and 71680 bytes are refused by size in
  // readSmallFile, before any decoding.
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
    // Both sources of the message, the reading and the decoding, must put the path in front of the
    // reason.
    EXPECT_EQ(why.message(), path() + ": " + c.reason);
    EXPECT_TRUE(why.isCorrupt());
  }
}

TEST_F(PositionsFileTest, FileThatCannotBeReadIsUnreadable) {
  // A directory under the file's name fails to read for every user, root included, whereas taking
  // away the permissions would not stop root.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  std::vector<LogMarkEntry> got = sampleMarks();
  PositionsStatus outcome;
  Status why = loadPositionsFile(kKey, &got, &outcome);
  EXPECT_EQ(outcome, POSITIONS_UNREADABLE);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(why.message(), path() + ": Is a directory");
  // Not a corrupt status, which is what makes the loader report UNREADABLE instead of DAMAGED.
  EXPECT_EQ(why.code(), StatusCode::kIoError);
}

}  // namespace
