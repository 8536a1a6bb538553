// Decodes a database file record by record and prints each record as it
// comes, the way a run's loader reads it.
//
// Invariants:
// 1. The file is read front to back in whole records through one buffer;
//    nothing is allocated per record, so a header that promises millions of
//    records costs nothing until they are really there.
// 2. No byte of the file is trusted: every string is read within its field
//    (the field's end ends a string without NUL) and printed with every byte
//    outside printable ASCII, the quote and the backslash escaped, so a site
//    name from a log cannot send control sequences to the terminal.
// 3. The status returned is the one the loader gives the same file: the
//    first record that the file ends in (or fails to read) decides it.
#include "tools/dbdump.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <new>

#include "common/coding.h"
#include "platform/env.h"
#include "records/dbformat.h"

namespace {

using dbformat::kDayAccessCount;
using dbformat::kDayAccessTime;
using dbformat::kDayRecordSize;
using dbformat::kHeaderLastAccess;
using dbformat::kHeaderLogEntries;
using dbformat::kHeaderPageEntries;
using dbformat::kHeaderSize;
using dbformat::kHeaderVersion;
using dbformat::kHeaderVisitorEntries;
using dbformat::kLargestRecord;
using dbformat::kLogName;
using dbformat::kLogNameSize;
using dbformat::kLogOffset;
using dbformat::kLogRecordSize;
using dbformat::kLogType;
using dbformat::kPageId;
using dbformat::kPageIdSize;
using dbformat::kPageLabel;
using dbformat::kPageLabelSize;
using dbformat::kPageRecordSize;
using dbformat::kPageTimeEntries;
using dbformat::kVersionSize;
using dbformat::kVisitorRecordSize;
using dbformat::kVisitorSiteId;
using dbformat::kVisitorSiteIdSize;
using dbformat::kVisitorTimeEntries;

constexpr std::size_t kBufferSize = 1 << 16;

// Reads whole records from an open file through one buffer.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile() {
    if (fd_ >= 0) platform::env().closeFile(fd_);
  }

  // 0, or -1 with errno set (ENOMEM when the buffer cannot be had).
  int open(const char* path) {
    buffer_.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!buffer_) {
      errno = ENOMEM;
      return -1;
    }
    fd_ = platform::env().openFile(path, platform::OPEN_READ);
    if (fd_ < 0) return -1;
    platform::FileInfo info;
    if (platform::env().statOpenFile(fd_, &info) == 0) size_ = info.size;
    return 0;
  }

  // Copies the next size bytes into dst. Returns the number copied: size, or
  // fewer when the file ends or a read fails (read_error() tells which).
  std::size_t read(unsigned char* dst, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      if (begin_ == end_ && fill() <= 0) break;
      std::size_t n = end_ - begin_;
      if (n > size - done) n = size - done;
      std::memcpy(dst + done, buffer_.get() + begin_, n);
      begin_ += n;
      done += n;
    }
    position_ += static_cast<std::int64_t>(done);
    return done;
  }

  std::int64_t position() const { return position_; }
  std::int64_t size() const { return size_; }
  int readError() const { return read_error_; }

 private:
  long fill() {
    long n = platform::env().readFile(fd_, buffer_.get(), kBufferSize);
    if (n < 0) {
      read_error_ = errno != 0 ? errno : EIO;
      return n;
    }
    begin_ = 0;
    end_ = static_cast<std::size_t>(n);
    return n;
  }

  int fd_ = -1;
  std::int64_t size_ = -1;
  std::int64_t position_ = 0;
  int read_error_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::unique_ptr<unsigned char[]> buffer_;
};

struct Dump {
  RecordFile file;
  std::FILE* out = nullptr;
  unsigned char record[kLargestRecord] = {};
};

// Prints the string held in a field of field_size bytes, quoted and escaped.
void printField(std::FILE* out, const unsigned char* field, std::size_t field_size) {
  char text[kTextSize + 1];  // the widest field is kTextSize bytes
  decodeFixedString(field, field_size, text, std::min(field_size + 1, sizeof text));
  std::fputc('"', out);
  for (const char* c = text; *c != '\0'; ++c) {
    auto byte = static_cast<unsigned char>(*c);
    if (byte == '"' || byte == '\\') {
      std::fprintf(out, "\\%c", byte);
    } else if (byte < 0x20 || byte > 0x7e) {
      std::fprintf(out, "\\x%02x", byte);
    } else {
      std::fputc(byte, out);
    }
  }
  std::fputc('"', out);
}

void printTime(std::FILE* out, const unsigned char* time) {
  std::fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u", decodeFixed16(time), decodeFixed16(time + 2),
               decodeFixed16(time + 4), decodeFixed16(time + 6), decodeFixed16(time + 8),
               decodeFixed16(time + 10));
}

// Reads the next record of size bytes into dump->record. Returns 0, or
// cut_status after saying where and why the record is incomplete.
Int readRecord(Dump* dump, std::size_t size, const char* what, Int cut_status) {
  std::int64_t start = dump->file.position();
  std::size_t got = dump->file.read(dump->record, size);
  if (got == size) return 0;
  if (dump->file.readError() != 0) {
    std::fprintf(dump->out, "  %s at byte %" PRId64 ": read error: %s\n", what, start,
                 std::strerror(dump->file.readError()));
  } else {
    std::fprintf(dump->out, "  %s at byte %" PRId64 ": incomplete, %zu of %zu bytes\n", what, start,
                 got, size);
  }
  return cut_status;
}

// Prints count day records. Returns 0 with *requests the sum of their
// counts, or cut_status.
Int dumpDays(Dump* dump, Ulong count, Int cut_status, std::uint64_t* requests) {
  *requests = 0;
  for (Ulong i = 0; i < count; ++i) {
    Int status = readRecord(dump, kDayRecordSize, "day record", cut_status);
    if (status != 0) return status;
    Ushort access_count = decodeFixed16(dump->record + kDayAccessCount);
    std::fputs("      ", dump->out);
    printTime(dump->out, dump->record + kDayAccessTime);
    std::fprintf(dump->out, "  %u\n", access_count);
    *requests += access_count;
  }
  return 0;
}

struct Counts {
  Ulong logs = 0;
  Ulong pages = 0;
  Ulong visitors = 0;
};

Int dumpHeader(Dump* dump, Counts* counts) {
  std::fputs("header\n", dump->out);
  Int status = readRecord(dump, kHeaderSize, "header", -1);
  if (status != 0) return status;
  const unsigned char* r = dump->record;
  counts->logs = decodeFixed32(r + kHeaderLogEntries);
  counts->pages = decodeFixed32(r + kHeaderPageEntries);
  counts->visitors = decodeFixed32(r + kHeaderVisitorEntries);
  std::fputs("  version          ", dump->out);
  printField(dump->out, r + kHeaderVersion, kVersionSize);
  std::fputs("\n  last_access      ", dump->out);
  printTime(dump->out, r + kHeaderLastAccess);
  std::fprintf(dump->out,
               "\n  log_entries      %" PRIu32 "\n  page_entries     %" PRIu32
               "\n  visitor_entries  %" PRIu32 "\n",
               counts->logs, counts->pages, counts->visitors);
  return 0;
}

Int dumpLogs(Dump* dump, Ulong count) {
  std::fprintf(dump->out, "\nlogs (%" PRIu32 ")\n", count);
  for (Ulong i = 0; i < count; ++i) {
    Int status = readRecord(dump, kLogRecordSize, "log record", -2);
    if (status != 0) return status;
    auto offset = static_cast<std::int32_t>(decodeFixed32(dump->record + kLogOffset));
    std::fprintf(dump->out, "  %" PRIu32 "  offset %" PRId32 "%s  type %u  ", i + 1, offset,
                 offset < 0 ? " (negative: read from the start)" : "",
                 decodeFixed16(dump->record + kLogType));
    printField(dump->out, dump->record + kLogName, kLogNameSize);
    std::fputc('\n', dump->out);
  }
  return 0;
}

Int dumpPages(Dump* dump, Ulong count) {
  std::fprintf(dump->out, "\npages (%" PRIu32 ")\n", count);
  for (Ulong i = 0; i < count; ++i) {
    Int status = readRecord(dump, kPageRecordSize, "page record", -3);
    if (status != 0) return status;
    Ulong days = decodeFixed32(dump->record + kPageTimeEntries);
    std::fprintf(dump->out, "  %" PRIu32 "  ", i + 1);
    printField(dump->out, dump->record + kPageId, kPageIdSize);
    std::fputs("  label ", dump->out);
    printField(dump->out, dump->record + kPageLabel, kPageLabelSize);
    std::fprintf(dump->out, "  %" PRIu32 " day record%s\n", days, days == 1 ? "" : "s");
    std::uint64_t requests = 0;
    status = dumpDays(dump, days, -5, &requests);
    if (status != 0) return status;
  }
  return 0;
}

Int dumpVisitors(Dump* dump, Ulong count) {
  std::fprintf(dump->out, "\nvisitors (%" PRIu32 ")\n", count);
  std::uint64_t all_requests = 0;
  std::uint64_t all_days = 0;
  for (Ulong i = 0; i < count; ++i) {
    Int status = readRecord(dump, kVisitorRecordSize, "visitor record", -7);
    if (status != 0) return status;
    Ulong days = decodeFixed32(dump->record + kVisitorTimeEntries);
    std::fprintf(dump->out, "  %" PRIu32 "  ", i + 1);
    printField(dump->out, dump->record + kVisitorSiteId, kVisitorSiteIdSize);
    std::fprintf(dump->out, "  %" PRIu32 " day record%s%s\n", days, days == 1 ? "" : "s",
                 days == 0 ? " (dropped by the loader)" : "");
    std::uint64_t requests = 0;
    status = dumpDays(dump, days, -9, &requests);
    if (status != 0) return status;
    all_requests += requests;
    all_days += days;
  }
  std::fprintf(dump->out, "  total: %" PRIu64 " day records, %" PRIu64 " requests\n", all_days,
               all_requests);
  return 0;
}

Int dumpRecords(Dump* dump) {
  Counts counts;
  Int status = dumpHeader(dump, &counts);
  if (status == 0) status = dumpLogs(dump, counts.logs);
  if (status == 0) status = dumpPages(dump, counts.pages);
  if (status == 0) status = dumpVisitors(dump, counts.visitors);
  std::int64_t rest = dump->file.size() - dump->file.position();
  if (status == 0 && rest > 0) {
    std::fprintf(dump->out, "\n%" PRId64 " bytes after the last record (never read)\n", rest);
  }
  return status;
}

}  // namespace

Int dumpDatabaseFile(const char* path, std::FILE* out) {
  Dump dump_storage;
  Dump* dump = &dump_storage;
  dump->out = out;
  Int status = 0;
  if (dump->file.open(path) != 0) {
    int error = errno;
    status = error == ENOENT ? kDumpNoFile : -1;
    std::fprintf(out, "%s: %s\n", path, std::strerror(error));
  } else {
    std::fprintf(out, "%s: %" PRId64 " bytes\n\n", path, dump->file.size());
    status = dumpRecords(dump);
  }
  std::fprintf(out, "\nstatus %" PRId32 ": %s\n", status, describeLoadStatus(status));
  return status;
}

const char* describeLoadStatus(Int status) {
  switch (status) {
    case 1:
      return "no database file; a run starts afresh, or loads \"_hitcove.db\" when that exists";
    case 0:
      return "complete";
    case -1:
      return "header incomplete, or the file cannot be read";
    case -2:
      return "a log record is incomplete";
    case -3:
      return "a page record is incomplete";
    case -4:
      return "no memory for a page's day record";
    case -5:
      return "a page's day record is incomplete";
    case -6:
      return "no memory for a visitor";
    case -7:
      return "a visitor record is incomplete";
    case -8:
      return "no memory for a visitor's day record";
    case -9:
      return "a visitor's day record is incomplete";
    default:
      return "unknown status";
  }
}
