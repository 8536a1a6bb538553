#include "records/dbreader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/support/faultenv.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::FaultEnv;
using testing_support::numbered;
using testing_support::Op;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

// What a byte of a record is to the walk.
enum class Part {
  kCount,  // a record count: the records that follow depend on it
  kLink,   // a link slot: carries nothing
  kValue,  // a number or a stamp handed over with its record
  kText,   // a text's character or its terminator
  kPad,    // a text field's byte after its terminator: carries nothing
};

// Builds a file image from little-endian bytes written out by hand,
// independent of the program's own encoders, and notes what each byte is and
// which record it belongs to.
class FileImage {
 public:
  void header(const std::string& version, Ushort year, Ulong logs, Ulong pages, Ulong visitors) {
    startRecord();
    text(version, 32);
    stamp(year, 3, 5, 14, 22, 1);
    u32(logs, Part::kCount);
    u32(pages, Part::kCount);
    u32(visitors, Part::kCount);
  }
  void log(const std::string& name, Ulong offset, Ushort type = 0) {
    startRecord();
    text(name, 256);
    u32(offset, Part::kValue);
    u16(type, Part::kValue);
  }
  void page(const std::string& id, const std::string& label, Ulong days) {
    startRecord();
    text(id, 256);
    text(label, 256);
    u32(days, Part::kCount);
    u32(0xdeadbeef, Part::kLink);
  }
  void visitor(const std::string& site, Ulong days) {
    startRecord();
    u32(0xffffffff, Part::kLink);
    text(site, 80);
    u32(days, Part::kCount);
    u32(0x12345678, Part::kLink);
  }
  void day(Ushort month, Ushort day_of_month, Ushort count) {
    startRecord();
    u32(0xabcdef01, Part::kLink);
    stamp(2024, month, day_of_month, 10, 0, 0);
    u16(count, Part::kValue);
  }

  const std::string& bytes() const { return bytes_; }
  Part partOf(std::size_t at) const { return parts_[at]; }
  // The index of the record that holds the byte at, from 0 in file order.
  int recordOf(std::size_t at) const { return records_[at]; }

 private:
  void startRecord() { ++record_; }
  void put(char byte, Part part) {
    bytes_ += byte;
    parts_.push_back(part);
    records_.push_back(record_);
  }
  void u16(unsigned v, Part part) {
    put(static_cast<char>(v & 0xff), part);
    put(static_cast<char>(v >> 8 & 0xff), part);
  }
  void u32(unsigned long v, Part part) {
    u16(v & 0xffff, part);
    u16(v >> 16 & 0xffff, part);
  }
  void stamp(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    for (unsigned v : {y, mo, d, h, mi, s}) u16(v, Part::kValue);
  }
  // A text in a field of size bytes, NUL-terminated when it is shorter, the
  // rest filled with bytes the walk must not read as text.
  void text(const std::string& s, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      if (i < s.size()) {
        put(s[i], Part::kText);
      } else if (i == s.size()) {
        put('\0', Part::kText);
      } else {
        put('#', Part::kPad);
      }
    }
  }

  std::string bytes_;
  std::vector<Part> parts_;
  std::vector<int> records_;
  int record_ = -1;
};

// Two logs, a page with two day records and one without, a visitor with one
// day record and one without: 1858 bytes.
FileImage smallFile() {
  FileImage f;
  f.header("2.3.0 (Beta)", 2024, 2, 2, 2);
  f.log("/var/log/httpd/access_log", 12345, 0);
  f.log("/var/log/old_log", 0x80000000u, 3);
  f.page("/~jdoe/cv.html", "My CV", 2);
  f.day(3, 4, 3);
  f.day(3, 5, 1);
  f.page("/gone.html", "", 0);
  f.visitor("host.example.com", 1);
  f.day(4, 6, 7);
  f.visitor("empty.example.com", 0);
  return f;
}

// The small file's parts, by the offset each ends at.
struct RegionEntry {
  std::size_t end;
  Int status;
};
// header, two logs, page, its two days, page, visitor, its day, visitor
const RegionEntry kSmallFileRegions[] = {{56, -1},   {580, -2},  {1100, -3}, {1136, -5},
                                         {1656, -3}, {1748, -7}, {1766, -9}, {1858, -7}};

std::string timeText(const TimeStamp& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%u-%u-%u %u:%u:%u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

// Writes down every call of the walk, one line each, with the reader's
// position after it; its calls return 0 except the one numbered stop_at
// (from 1), which returns stop_status.
class Transcript : public StoredRecordHandler {
 public:
  explicit Transcript(RecordReader* in, int stop_at = 0, Int stop_status = 0)
      : in_(in), stop_at_(stop_at), stop_status_(stop_status) {}

  Int header(const StoredHeaderEntry& e) {
    return add("header \"" + std::string(e.version) + "\" " + timeText(e.last_access) + " " +
               std::to_string(e.log_entries) + "/" + std::to_string(e.page_entries) + "/" +
               std::to_string(e.visitor_entries));
  }
  Int beginLogs(Ulong count) { return add("logs " + std::to_string(count)); }
  Int log(const StoredLogEntry& e) {
    return add("log \"" + std::string(e.name) + "\" " + std::to_string(e.offset) + " type " +
               std::to_string(e.log_type));
  }
  Int beginPages(Ulong count) { return add("pages " + std::to_string(count)); }
  Int page(const StoredPageEntry& e) {
    return add("page \"" + std::string(e.id) + "\" \"" + std::string(e.label) + "\" " +
               std::to_string(e.time_entries));
  }
  Int beginVisitors(Ulong count) { return add("visitors " + std::to_string(count)); }
  Int visitor(const StoredVisitorEntry& e) {
    return add("visitor \"" + std::string(e.site_id) + "\" " + std::to_string(e.time_entries));
  }
  Int day(const StoredDayEntry& e) {
    return add("day " + timeText(e.access_time) + " x" + std::to_string(e.access_count));
  }
  Int endDays() { return add("end"); }
  void cut(const StoredCutEntry& e) {
    lines.push_back("cut " + std::string(e.record) + " at " + std::to_string(e.start) + ": " +
                    std::to_string(e.got) + " of " + std::to_string(e.size) + " error " +
                    std::to_string(e.read_error));
  }

  std::vector<std::string> lines;

 private:
  Int add(const std::string& line) {
    lines.push_back(line + " @" + std::to_string(in_->position()));
    return static_cast<int>(lines.size()) == stop_at_ ? stop_status_ : 0;
  }

  RecordReader* in_;
  int stop_at_;
  Int stop_status_;
};

struct WalkResult {
  Int status;
  std::vector<std::string> lines;
};

// One directory for every walk: the cut and flip tests write thousands of
// files.
const TempDir& walkDir() {
  static const TempDir dir;
  return dir;
}

WalkResult walkBytes(const std::string& bytes, int stop_at = 0, Int stop_status = 0) {
  const TempDir& dir = walkDir();
  writeFile(dir.file("hitcove.db"), bytes);
  RecordReader in;
  EXPECT_EQ(in.open(dir.file("hitcove.db").c_str(), nullptr), 0);
  Transcript transcript(&in, stop_at, stop_status);
  Int status = walkStoredRecords(in, transcript);
  return {status, transcript.lines};
}

// The position a line of the transcript was written at.
std::size_t positionOf(const std::string& line) {
  return std::stoul(line.substr(line.rfind('@') + 1));
}

// The lines that stand for a record (not the start of a part or the end of
// a record's days).
std::vector<std::string> recordLines(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& line : lines) {
    bool part = line.rfind("logs ", 0) == 0 || line.rfind("pages ", 0) == 0 ||
                line.rfind("visitors ", 0) == 0 || line.rfind("end ", 0) == 0;
    if (!part) records.push_back(line);
  }
  return records;
}

const std::vector<std::string> kSmallFileTranscript = {
    "header \"2.3.0 (Beta)\" 2024-3-5 14:22:1 2/2/2 @56",
    "logs 2 @56",
    "log \"/var/log/httpd/access_log\" 12345 type 0 @318",
    "log \"/var/log/old_log\" -2147483648 type 3 @580",
    "pages 2 @580",
    "page \"/~jdoe/cv.html\" \"My CV\" 2 @1100",
    "day 2024-3-4 10:0:0 x3 @1118",
    "day 2024-3-5 10:0:0 x1 @1136",
    "end @1136",
    "page \"/gone.html\" \"\" 0 @1656",
    "end @1656",
    "visitors 2 @1656",
    "visitor \"host.example.com\" 1 @1748",
    "day 2024-4-6 10:0:0 x7 @1766",
    "end @1766",
    "visitor \"empty.example.com\" 0 @1858",
    "end @1858",
};

TEST(StoredRecordWalkTest, CompleteFileIsHandedOverRecordByRecordInFileOrder) {
  const std::string bytes = smallFile().bytes();
  ASSERT_EQ(bytes.size(), 1858u);
  WalkResult r = walkBytes(bytes);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, kSmallFileTranscript);
  // Bytes after the last record are not read.
  r = walkBytes(bytes + "anything after the last record");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.lines, kSmallFileTranscript);
}

// Cut anywhere, the file gives every call up to the last record it holds
// whole, then the cut of the record it ends in, and the status of that
// record's part.
TEST(StoredRecordWalkTest, FileCutAtEveryLengthHandsOverWhatItHoldsThenTheCut) {
  const std::string bytes = smallFile().bytes();
  const std::vector<std::string> records = recordLines(kSmallFileTranscript);
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    Int want = 0;
    for (const RegionEntry& region : kSmallFileRegions) {
      if (length < region.end) {
        want = region.status;
        break;
      }
    }
    WalkResult r = walkBytes(bytes.substr(0, length));
    ASSERT_EQ(r.status, want) << "cut at " << length;
    ASSERT_FALSE(r.lines.empty());
    const std::string cut = r.lines.back();
    r.lines.pop_back();
    std::vector<std::string> whole;
    std::size_t start = 0;
    for (const std::string& line : kSmallFileTranscript) {
      if (positionOf(line) > length) break;
      whole.push_back(line);
      start = positionOf(line);
    }
    EXPECT_EQ(r.lines, whole) << "cut at " << length;
    // The record cut is the one after the last whole one.
    const std::string next = records[recordLines(whole).size()];
    const std::string kind = next.substr(0, next.find(' '));
    const std::size_t size = positionOf(next) - start;
    const std::string name = kind == "header" ? kind : kind + " record";
    EXPECT_EQ(cut, "cut " + name + " at " + std::to_string(start) + ": " +
                       std::to_string(length - start) + " of " + std::to_string(size) + " error 0")
        << "cut at " << length;
  }
}

// A flipped byte changes the record it lies in and nothing else, or nothing
// at all where it carries nothing; a flipped count promises records the
// file does not hold.
TEST(StoredRecordWalkTest, AFlippedByteChangesOnlyTheRecordItLiesIn) {
  const FileImage image = smallFile();
  const std::vector<std::string> clean = recordLines(kSmallFileTranscript);
  for (std::size_t at = 0; at < image.bytes().size(); ++at) {
    std::string bytes = image.bytes();
    bytes[at] = static_cast<char>(bytes[at] ^ 0xff);
    WalkResult r = walkBytes(bytes);
    switch (image.partOf(at)) {
      case Part::kCount:
        EXPECT_LT(r.status, 0) << "byte " << at;
        break;
      case Part::kLink:
      case Part::kPad:
        EXPECT_EQ(r.status, 0) << "byte " << at;
        EXPECT_EQ(r.lines, kSmallFileTranscript) << "byte " << at;
        break;
      case Part::kValue:
      case Part::kText: {
        EXPECT_EQ(r.status, 0) << "byte " << at;
        const std::vector<std::string> records = recordLines(r.lines);
        ASSERT_EQ(records.size(), clean.size()) << "byte " << at;
        for (std::size_t i = 0; i < records.size(); ++i) {
          bool own = static_cast<int>(i) == image.recordOf(at);
          EXPECT_EQ(records[i] != clean[i], own) << "byte " << at << ", record " << i;
        }
        break;
      }
    }
  }
}

TEST(StoredRecordWalkTest, HeadersThatPromiseMoreThanTheFileHoldsEndAtTheFirstMissingRecord) {
  auto fileOf = [](Ulong logs, Ulong pages, Ulong visitors, Ulong page_days, Ulong visitor_days) {
    FileImage f;
    f.header("x", 2026, logs, pages, visitors);
    if (pages > 0) f.page("/~jdoe/cv.html", "", page_days);
    if (visitors > 0) f.visitor("v", visitor_days);
    f.day(1, 1, 1);
    return f.bytes();
  };
  struct Case {
    std::string bytes;
    Int status;
    std::string cut;
  };
  const Case cases[] = {
      {"", -1, "cut header at 0: 0 of 56 error 0"},
      {std::string(55, '\0'), -1, "cut header at 0: 55 of 56 error 0"},
      {fileOf(0xffffffff, 0, 0, 0, 0), -2, "cut log record at 56: 18 of 262 error 0"},
      {fileOf(0, 0xffffffff, 0, 0, 0), -3, "cut page record at 576: 18 of 520 error 0"},
      {fileOf(0, 1, 0, 0xffffffff, 0), -5, "cut day record at 594: 0 of 18 error 0"},
      {fileOf(0, 0, 0xffffffff, 0, 1), -7, "cut visitor record at 166: 0 of 92 error 0"},
      {fileOf(0, 0, 1, 0, 0xffffffff), -9, "cut day record at 166: 0 of 18 error 0"},
  };
  for (const Case& c : cases) {
    WalkResult r = walkBytes(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.cut;
    ASSERT_FALSE(r.lines.empty());
    EXPECT_EQ(r.lines.back(), c.cut);
  }
}

TEST(StoredRecordWalkTest, TextsFillingTheirFieldEndAtTheFieldsEnd) {
  FileImage f;
  f.header(std::string(32, 'v'), 2026, 1, 1, 1);
  f.log(std::string(256, 'l'), 0);
  f.page(std::string(256, 'p'), std::string(256, 'q'), 0);
  f.visitor(std::string(80, 's'), 1);
  f.day(1, 1, 1);
  WalkResult r = walkBytes(f.bytes());
  ASSERT_EQ(r.status, 0);
  const std::vector<std::string> records = recordLines(r.lines);
  ASSERT_EQ(records.size(), 5u);
  const std::string texts[] = {
      "header \"" + std::string(32, 'v') + "\" ",
      "log \"" + std::string(256, 'l') + "\" 0 ",
      "page \"" + std::string(256, 'p') + "\" \"" + std::string(256, 'q') + "\" 0 ",
      "visitor \"" + std::string(80, 's') + "\" 1 ",
  };
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(records[i].rfind(texts[i], 0), 0u) << records[i];
}

TEST(StoredRecordWalkTest, AReadErrorEndsTheWalkAtTheRecordItFailsIn) {
  // Enough visitors that the file takes two reads of the reader's buffer:
  // visitor 595 starts at byte 65506 and the first read ends at 65536.
  FileImage f;
  f.header("x", 2026, 0, 0, 700);
  for (int i = 0; i < 700; ++i) {
    f.visitor(numbered("v", i), 1);
    f.day(1, 1, 1);
  }
  struct Case {
    int nth_read;
    Int status;
    std::string cut;
  };
  const Case cases[] = {
      {1, -1, "cut header at 0: 0 of 56 error " + std::to_string(EIO)},
      {2, -7, "cut visitor record at 65506: 30 of 92 error " + std::to_string(EIO)},
  };
  TempDir dir;
  writeFile(dir.file("hitcove.db"), f.bytes());
  for (const Case& c : cases) {
    FaultEnv fault;
    ScopedEnv scoped(&fault);
    fault.failNth(Op::kRead, c.nth_read, EIO, "hitcove.db");
    RecordReader in;
    ASSERT_EQ(in.open(dir.file("hitcove.db").c_str(), nullptr), 0);
    Transcript transcript(&in);
    EXPECT_EQ(walkStoredRecords(in, transcript), c.status);
    ASSERT_FALSE(transcript.lines.empty());
    EXPECT_EQ(transcript.lines.back(), c.cut);
  }
}

// A handler's negative status at any call ends the walk right there.
TEST(StoredRecordWalkTest, AHandlersStatusEndsTheWalkAtThatCall) {
  const std::string bytes = smallFile().bytes();
  for (std::size_t n = 1; n <= kSmallFileTranscript.size(); ++n) {
    const Int stop = -100 - static_cast<Int>(n);
    WalkResult r = walkBytes(bytes, static_cast<int>(n), stop);
    EXPECT_EQ(r.status, stop) << "stop at call " << n;
    EXPECT_EQ(r.lines, std::vector<std::string>(kSmallFileTranscript.begin(),
                                                kSmallFileTranscript.begin() + n))
        << "stop at call " << n;
  }
}

}  // namespace
