// Walks a database file's records in file order and hands each one, decoded,
// to a handler: the one reader of the file's layout (records/dbformat.h),
// under the run's loader and hitcove-dump's text and JSON dumps.
//
// Invariants:
// 1. Every byte of the file is read here and nowhere else, through the field
//    helpers of common/coding.h and the stamp codec of records/dbformat.h,
//    at the offsets of records/dbformat.h.
// 2. A record is handed over only when the file holds it whole; the first
//    one it does not hold is reported to the handler's cut() and ends the
//    walk with the load status of its part of the file.
// 3. The walk allocates nothing and no stored count sizes anything: a count
//    only bounds a loop that stops at the file's end.
// 4. Each record is decoded in place in the reader's buffer; what is handed
//    over is valid until the next record is read.
// 5. The walk is a template over the handler's class and calls its members
//    directly, so that the loader's work for a record is compiled into the
//    loop as if it were written there: a million visitors load as fast as by
//    a loop of the loader's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/coding.h"
#include "common/types.h"
#include "core/tstamp.h"
#include "records/dbfile.h"
#include "records/dbformat.h"
#include "records/recordreader.h"

static_assert(dbformat::kLargestRecord <= RecordReader::kMaxView);

// Every entry holds only during the call that hands it over: bytes is the
// record as stored, in the reader's buffer, and a text is a view of its
// field there, up to the field's first NUL or its end (never a NUL inside).
struct StoredHeaderEntry {
  const unsigned char* bytes;
  std::string_view version;
  TimeStamp last_access;
  Ulong log_entries;
  Ulong page_entries;
  Ulong visitor_entries;
};

struct StoredLogEntry {
  const unsigned char* bytes;
  std::string_view name;
  std::int32_t offset;  // as stored: a negative one means the log's start
  Ushort log_type;
};

struct StoredPageEntry {
  const unsigned char* bytes;
  std::string_view id;
  std::string_view label;
  Ulong time_entries;
};

struct StoredVisitorEntry {
  const unsigned char* bytes;
  std::string_view site_id;
  Ulong time_entries;
};

struct StoredDayEntry {
  const unsigned char* bytes;
  TimeStamp access_time;
  Ushort access_count;
};

// The record that the file does not hold whole: where the walk stopped.
struct StoredCutEntry {
  const char* record;  // "header", "log record", "page record", "visitor record", "day record"
  std::int64_t start;  // the offset of its first byte
  std::size_t got;     // how many of its bytes there were
  std::size_t size;
  int read_error;  // the errno of the read that failed, or 0 when the file ends
};

// The members the walk calls, in the order of the file: the header, the log
// records, each page record followed by its day records, each visitor record
// followed by its day records. A handler derives from this class and hides
// the members it needs with its own of the same name and type (the walk
// calls the derived class's, with no virtual call). Each returns 0 to go on,
// or a negative status that ends the walk with that status.
class StoredRecordHandler {
 public:
  // Members, not static functions: the walk calls them on the handler.
  // NOLINTBEGIN(readability-convert-member-functions-to-static)
  Int header(const StoredHeaderEntry& /*entry*/) { return 0; }
  // Each part of the file begins with the number of records the header
  // gives it, before the first of them is read.
  Int beginLogs(Ulong /*count*/) { return 0; }
  Int log(const StoredLogEntry& /*entry*/) { return 0; }
  Int beginPages(Ulong /*count*/) { return 0; }
  Int page(const StoredPageEntry& /*entry*/) { return 0; }
  Int beginVisitors(Ulong /*count*/) { return 0; }
  Int visitor(const StoredVisitorEntry& /*entry*/) { return 0; }
  // A day record of the page or the visitor handed over last.
  Int day(const StoredDayEntry& /*entry*/) { return 0; }
  // The page or the visitor handed over last has had all its day records.
  Int endDays() { return 0; }
  // The record in which the file ends or a read fails; the walk's status
  // follows.
  void cut(const StoredCutEntry& /*entry*/) {}
  // NOLINTEND(readability-convert-member-functions-to-static)
};

// Walks the file open in in, which stands at its start (just opened or
// rewound). Reads whole records only, never more than the file holds: a
// header that promises millions of records costs nothing until they are
// there. Returns 0 once every record the header promises has been handed
// over (bytes after them are not read), a handler's negative status, or the
// load status of the record the file ends in or fails to be read in
// (records/dbfile.h: LOADSTATUS_HEADER, _LOG, _PAGE, _PAGE_DAY, _VISITOR,
// _VISITOR_DAY).
template <class Handler>
Int walkStoredRecords(RecordReader& in, Handler& handler);

// The walk itself.
namespace storedwalk {

inline std::string_view fieldText(const unsigned char* field, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(field);
  return {text, strnlen(text, size)};
}

// The next record of size bytes in place, or null once the handler has been
// told where and why the file does not hold it.
template <class Handler>
const unsigned char* nextRecord(RecordReader& in, Handler& handler, std::size_t size,
                                const char* what) {
  const std::int64_t start = in.position();
  const unsigned char* rec = in.next(size);
  if (rec == nullptr) {
    handler.cut(StoredCutEntry{what, start, static_cast<std::size_t>(in.position() - start), size,
                               in.readError()});
  }
  return rec;
}

template <class Handler>
Int walkHeader(RecordReader& in, Handler& handler, StoredHeaderEntry* header) {
  using namespace dbformat;  // NOLINT(google-build-using-namespace)
  const unsigned char* rec = nextRecord(in, handler, kHeaderSize, "header");
  if (rec == nullptr) return LOADSTATUS_HEADER;
  *header = StoredHeaderEntry{rec,
                              fieldText(rec + kHeaderVersion, kVersionSize),
                              decodeStamp(rec + kHeaderLastAccess),
                              decodeFixed32(rec + kHeaderLogEntries),
                              decodeFixed32(rec + kHeaderPageEntries),
                              decodeFixed32(rec + kHeaderVisitorEntries)};
  return handler.header(*header);
}

template <class Handler>
Int walkLogs(RecordReader& in, Handler& handler, Ulong count) {
  using namespace dbformat;  // NOLINT(google-build-using-namespace)
  Int status = handler.beginLogs(count);
  for (Ulong i = 0; i < count && status == 0; ++i) {
    const unsigned char* rec = nextRecord(in, handler, kLogRecordSize, "log record");
    if (rec == nullptr) return LOADSTATUS_LOG;
    status = handler.log(StoredLogEntry{rec, fieldText(rec + kLogName, kLogNameSize),
                                        static_cast<std::int32_t>(decodeFixed32(rec + kLogOffset)),
                                        decodeFixed16(rec + kLogType)});
  }
  return status;
}

// The count day records that follow a page or a visitor record; incomplete
// is the status of a day record the file does not hold. Compiled into both
// of its callers: a call of its own for each visitor costs the loader a
// twentieth of its time.
template <class Handler>
[[gnu::always_inline]] inline Int walkDays(RecordReader& in, Handler& handler, Ulong count,
                                           Int incomplete) {
  using namespace dbformat;  // NOLINT(google-build-using-namespace)
  for (Ulong i = 0; i < count; ++i) {
    const unsigned char* rec = nextRecord(in, handler, kDayRecordSize, "day record");
    if (rec == nullptr) return incomplete;
    Int status = handler.day(StoredDayEntry{rec, decodeStamp(rec + kDayAccessTime),
                                            decodeFixed16(rec + kDayAccessCount)});
    if (status != 0) return status;
  }
  return handler.endDays();
}

template <class Handler>
Int walkPages(RecordReader& in, Handler& handler, Ulong count) {
  using namespace dbformat;  // NOLINT(google-build-using-namespace)
  Int status = handler.beginPages(count);
  for (Ulong i = 0; i < count && status == 0; ++i) {
    const unsigned char* rec = nextRecord(in, handler, kPageRecordSize, "page record");
    if (rec == nullptr) return LOADSTATUS_PAGE;
    const Ulong days = decodeFixed32(rec + kPageTimeEntries);
    status = handler.page(StoredPageEntry{rec, fieldText(rec + kPageId, kPageIdSize),
                                          fieldText(rec + kPageLabel, kPageLabelSize), days});
    if (status == 0) status = walkDays(in, handler, days, LOADSTATUS_PAGE_DAY);
  }
  return status;
}

template <class Handler>
Int walkVisitors(RecordReader& in, Handler& handler, Ulong count) {
  using namespace dbformat;  // NOLINT(google-build-using-namespace)
  Int status = handler.beginVisitors(count);
  for (Ulong i = 0; i < count && status == 0; ++i) {
    const unsigned char* rec = nextRecord(in, handler, kVisitorRecordSize, "visitor record");
    if (rec == nullptr) return LOADSTATUS_VISITOR;
    const Ulong days = decodeFixed32(rec + kVisitorTimeEntries);
    status = handler.visitor(
        StoredVisitorEntry{rec, fieldText(rec + kVisitorSiteId, kVisitorSiteIdSize), days});
    if (status == 0) status = walkDays(in, handler, days, LOADSTATUS_VISITOR_DAY);
  }
  return status;
}

}  // namespace storedwalk

template <class Handler>
Int walkStoredRecords(RecordReader& in, Handler& handler) {
  static_assert(std::is_base_of_v<StoredRecordHandler, Handler>);
  StoredHeaderEntry header{};
  Int status = storedwalk::walkHeader(in, handler, &header);
  if (status == 0) status = storedwalk::walkLogs(in, handler, header.log_entries);
  if (status == 0) status = storedwalk::walkPages(in, handler, header.page_entries);
  if (status == 0) status = storedwalk::walkVisitors(in, handler, header.visitor_entries);
  return status;
}
