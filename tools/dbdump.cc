// Prints each record of a database file as the walk of records/dbreader.h,
// the one the run's loader is built on, hands it over.
//
// Invariants:
// 1. The file is read by that walk alone; nothing is allocated per record,
//    so a header that promises millions of records costs nothing until they
//    are really there.
// 2. No byte of the file is trusted: every string is read within its field
//    (the field's end ends a string without NUL) and printed with every byte
//    outside printable ASCII, the quote and the backslash escaped, so a site
//    name from a log cannot send control sequences to the terminal.
// 3. The status returned is the walk's, the one the loader gives the same
//    file: the first record that the file ends in (or fails to read) decides
//    it.
#include "tools/dbdump.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <string_view>

#include "core/tstamp.h"
#include "records/dbfile.h"
#include "records/dbreader.h"
#include "records/recordreader.h"

namespace {

// Prints a stored text, quoted and escaped.
void printText(std::FILE* out, std::string_view text) {
  std::fputc('"', out);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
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

void printTime(std::FILE* out, const TimeStamp& t) {
  std::fprintf(out, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
               t.second);
}

const char* plural(Ulong n) { return n == 1 ? "" : "s"; }

// Prints each record as the walk hands it over, and where the file ends
// short.
class Dump : public StoredRecordHandler {
 public:
  explicit Dump(std::FILE* out) : out_(out) {}

  Int header(const StoredHeaderEntry& entry) {
    std::fputs("  version          ", out_);
    printText(out_, entry.version);
    std::fputs("\n  last_access      ", out_);
    printTime(out_, entry.last_access);
    std::fprintf(out_,
                 "\n  log_entries      %" PRIu32 "\n  page_entries     %" PRIu32
                 "\n  visitor_entries  %" PRIu32 "\n",
                 entry.log_entries, entry.page_entries, entry.visitor_entries);
    return 0;
  }

  Int beginLogs(Ulong count) { return beginPart("logs", count); }

  Int log(const StoredLogEntry& entry) {
    std::fprintf(out_, "  %" PRIu32 "  offset %" PRId32 "%s  type %u  ", ++number_, entry.offset,
                 entry.offset < 0 ? " (negative: read from the start)" : "", entry.log_type);
    printText(out_, entry.name);
    std::fputc('\n', out_);
    return 0;
  }

  Int beginPages(Ulong count) { return beginPart("pages", count); }

  Int page(const StoredPageEntry& entry) {
    std::fprintf(out_, "  %" PRIu32 "  ", ++number_);
    printText(out_, entry.id);
    std::fputs("  label ", out_);
    printText(out_, entry.label);
    std::fprintf(out_, "  %" PRIu32 " day record%s\n", entry.time_entries,
                 plural(entry.time_entries));
    return 0;
  }

  Int beginVisitors(Ulong count) {
    in_visitors_ = true;
    return beginPart("visitors", count);
  }

  Int visitor(const StoredVisitorEntry& entry) {
    const Ulong days = entry.time_entries;
    std::fprintf(out_, "  %" PRIu32 "  ", ++number_);
    printText(out_, entry.site_id);
    std::fprintf(out_, "  %" PRIu32 " day record%s%s\n", days, plural(days),
                 days == 0 ? " (dropped by the loader)" : "");
    return 0;
  }

  Int day(const StoredDayEntry& entry) {
    std::fputs("      ", out_);
    printTime(out_, entry.access_time);
    std::fprintf(out_, "  %u\n", entry.access_count);
    if (in_visitors_) {
      ++visitor_days_;
      visitor_requests_ += entry.access_count;
    }
    return 0;
  }

  void cut(const StoredCutEntry& entry) {
    if (entry.read_error != 0) {
      std::fprintf(out_, "  %s at byte %" PRId64 ": read error: %s\n", entry.record, entry.start,
                   std::strerror(entry.read_error));
    } else {
      std::fprintf(out_, "  %s at byte %" PRId64 ": incomplete, %zu of %zu bytes\n", entry.record,
                   entry.start, entry.got, entry.size);
    }
  }

  // After the last visitor: the visitors' day records and their requests.
  void printTotal() const {
    std::fprintf(out_, "  total: %" PRIu64 " day records, %" PRIu64 " requests\n", visitor_days_,
                 visitor_requests_);
  }

 private:
  Int beginPart(const char* name, Ulong count) {
    std::fprintf(out_, "\n%s (%" PRIu32 ")\n", name, count);
    number_ = 0;
    return 0;
  }

  std::FILE* out_;
  Ulong number_ = 0;  // of the record in its part, from 1
  bool in_visitors_ = false;
  std::uint64_t visitor_days_ = 0;
  std::uint64_t visitor_requests_ = 0;
};

Int dumpRecords(RecordReader& file, std::FILE* out) {
  std::fputs("header\n", out);
  Dump dump(out);
  Int status = walkStoredRecords(file, dump);
  if (status != 0) return status;
  dump.printTotal();
  std::int64_t rest = file.size() - file.position();
  if (rest > 0) std::fprintf(out, "\n%" PRId64 " bytes after the last record (never read)\n", rest);
  return 0;
}

}  // namespace

Int dumpDatabaseFile(const char* path, std::FILE* out) {
  RecordReader file;
  Int status = 0;
  Status opened;
  if (file.open(path, &opened) != 0) {
    status = opened.isNotFound() ? LOADSTATUS_FRESH : LOADSTATUS_HEADER;
    std::fprintf(out, "%s\n", opened.message().c_str());
  } else {
    std::fprintf(out, "%s: %" PRId64 " bytes\n\n", path, file.size());
    status = dumpRecords(file, out);
  }
  std::fprintf(out, "\nstatus %" PRId32 ": %s\n", status, describeLoadStatus(status));
  return status;
}
