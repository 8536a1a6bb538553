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

#include "common/coding.h"
#include "core/tstamp.h"
#include "platform/env.h"
#include "records/dbfile.h"
#include "records/dbformat.h"
#include "records/recordreader.h"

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

struct Dump {
  RecordReader file;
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

void printTime(std::FILE* out, const unsigned char* field) {
  const TimeStamp t = dbformat::decodeStamp(field);
  std::fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
               t.second);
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
  Int status = readRecord(dump, kHeaderSize, "header", LOADSTATUS_HEADER);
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
    Int status = readRecord(dump, kLogRecordSize, "log record", LOADSTATUS_LOG);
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
    Int status = readRecord(dump, kPageRecordSize, "page record", LOADSTATUS_PAGE);
    if (status != 0) return status;
    Ulong days = decodeFixed32(dump->record + kPageTimeEntries);
    std::fprintf(dump->out, "  %" PRIu32 "  ", i + 1);
    printField(dump->out, dump->record + kPageId, kPageIdSize);
    std::fputs("  label ", dump->out);
    printField(dump->out, dump->record + kPageLabel, kPageLabelSize);
    std::fprintf(dump->out, "  %" PRIu32 " day record%s\n", days, days == 1 ? "" : "s");
    std::uint64_t requests = 0;
    status = dumpDays(dump, days, LOADSTATUS_PAGE_DAY, &requests);
    if (status != 0) return status;
  }
  return 0;
}

Int dumpVisitors(Dump* dump, Ulong count) {
  std::fprintf(dump->out, "\nvisitors (%" PRIu32 ")\n", count);
  std::uint64_t all_requests = 0;
  std::uint64_t all_days = 0;
  for (Ulong i = 0; i < count; ++i) {
    Int status = readRecord(dump, kVisitorRecordSize, "visitor record", LOADSTATUS_VISITOR);
    if (status != 0) return status;
    Ulong days = decodeFixed32(dump->record + kVisitorTimeEntries);
    std::fprintf(dump->out, "  %" PRIu32 "  ", i + 1);
    printField(dump->out, dump->record + kVisitorSiteId, kVisitorSiteIdSize);
    std::fprintf(dump->out, "  %" PRIu32 " day record%s%s\n", days, days == 1 ? "" : "s",
                 days == 0 ? " (dropped by the loader)" : "");
    std::uint64_t requests = 0;
    status = dumpDays(dump, days, LOADSTATUS_VISITOR_DAY, &requests);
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
    status = error == ENOENT ? LOADSTATUS_FRESH : LOADSTATUS_HEADER;
    std::fprintf(out, "%s: %s\n", path, std::strerror(error));
  } else {
    std::fprintf(out, "%s: %" PRId64 " bytes\n\n", path, dump->file.size());
    status = dumpRecords(dump);
  }
  std::fprintf(out, "\nstatus %" PRId32 ": %s\n", status, describeLoadStatus(status));
  return status;
}
