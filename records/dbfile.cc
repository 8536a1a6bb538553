// The database file: loading restores the visitors, the watched pages' day
// records, the log positions and the header; saving writes them all back
// beside the previous generation.
//
// Invariants:
// 1. The loader has the file's bytes only from the walk of records/dbreader.h;
//    the save writes every byte through the field helpers of common/coding.h
//    and the stamp codec at the offsets of records/dbformat.h. No struct's
//    memory is read or written.
// 2. The loader never sizes an allocation from a stored count (it allocates
//    a block for each record the walk hands over) and lets no visitor without
//    a day record into the list.
// 3. At every instant of a save "hitcove.db" is a complete file, the previous
//    one or the new one: the new file is written and synced under a temporary
//    name and only then moved into place by rename. A save that returns -1
//    has left "hitcove.db" as it was and removed its temporary file.
// 4. After a successful save "_hitcove.db" holds the file that "hitcove.db"
//    held before it (absent after the first save).
// 5. A save walks the visitors once: the header goes out first with the
//    visitor count and the newest visit still open, and is rewritten in the
//    temporary file, before the sync, once the walk has them.
// 6. The loader sees each record in place in the reader's buffer, as the walk
//    hands it over; nothing of a record is kept but what it copies out.
// 7. What is loaded keeps the day lists' rule, one day record per date: the
//    records of one visitor or one watched page that carry the same date
//    are merged into the first of them (counts added, stopping at 65535;
//    the later time kept), every other record keeps its place, and a load
//    that merged any says so in one warning. The next save writes them
//    merged.
#include "records/dbfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/checksum.h"
#include "common/coding.h"
#include "common/diagnostics.h"
#include "common/warning.h"
#include "core/settings.h"
#include "loginput/logtools.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/daylist.h"
#include "records/dbformat.h"
#include "records/dbreader.h"
#include "records/pagetool.h"
#include "records/recordmemory.h"
#include "records/recordreader.h"
#include "records/sitelist.h"
#include "records/sitetool.h"

namespace {

// The file layout's constants are used throughout this file.
using namespace dbformat;  // NOLINT(google-build-using-namespace)

constexpr std::size_t kPathSize = 2 * kTextSize;

static_assert(kLargestRecord <= platform::TempFileWriter::kBufferSize);

// The hash of the header and the log records of the file loaded or saved
// last, and of its day records' summary: what names this database to the
// positions file.
std::uint64_t database_key = 0;

// The number of day records in the file and the sum of their counts. A run
// that records a visit changes one of them even where the header and the
// log records stay as they were (a visit by a known site at or before the
// newest one, read from a log past 2 GiB whose position is stored as 0), so
// a positions file left by a crash between the two saves is not taken for
// the new database's.
struct DaySummaryBlock {
  std::uint64_t records = 0;
  std::uint64_t requests = 0;
};

DaySummaryBlock day_summary;

void countDayRecord(Ushort access_count) {
  ++day_summary.records;
  day_summary.requests += access_count;
}

void foldDaySummary() {
  unsigned char rec[16];
  encodeFixed64(rec, day_summary.records);
  encodeFixed64(rec + 8, day_summary.requests);
  database_key = extendFnv64(database_key, rec, sizeof rec);
}
constexpr const char* kPreviousTempName = "_hitcove.db.tmp";

// Opens "hitcove.db", or "_hitcove.db" when there is no "hitcove.db" (a save
// that stopped between its renames leaves only that one), and names it in
// path. 0 when in is open; 1 when neither exists; -1 when one exists but
// cannot be opened or is no regular file (*why says why): a named pipe in
// place of "hitcove.db" is no reason to load the generation before it.
int openDatabase(RecordReader* in, char* path, Status* why) {
  for (const char* name : {kDatabaseName, kPreviousName}) {
    if (platform::joinPath(path, kPathSize, work_dir, name) != 0) {
      *why = Status::systemError(std::string(work_dir) + platform::kPathSeparator + name,
                                 ENAMETOOLONG);
      return -1;
    }
    if (in->open(path, why) == 0) return 0;
    if (!why->isNotFound()) return -1;
  }
  *why = Status::ok();
  return 1;
}

// The day records that the load merged into an earlier record of their
// date (invariant 7), and the lists that held them.
struct MergeTallyBlock {
  Ulong records = 0;
  Ulong visitors = 0;
  Ulong pages = 0;
};

MergeTallyBlock merge_tally;

// Adds from's requests to into, a record of the same date.
void mergeDayInto(TimeStampBlock* into, const TimeStampBlock* from) {
  const Ulong count = Ulong{into->access_count} + from->access_count;
  into->access_count = count < kMaxAccessCount ? static_cast<Ushort>(count) : kMaxAccessCount;
  if (compareTimeStamps(&from->access_time, &into->access_time) > 0) {
    into->access_time = from->access_time;
  }
}

bool datesAscend(const TimeStampBlock* list) {
  for (const TimeStampBlock* day = list; day != nullptr && day->next != nullptr; day = day->next) {
    if (compareDates(&day->next->access_time, &day->access_time) <= 0) return false;
  }
  return true;
}

// Merges the day records of list that repeat a date into the first record
// of that date and unlinks them; the head stays. The number unlinked. A
// list in date order, as nearly every one is, costs one look at each record;
// any other is sorted by date beside the list, so that no file makes the
// load quadratic. May throw std::bad_alloc.
Ulong mergeRepeatedDates(TimeStampBlock* list) {
  if (datesAscend(list)) return 0;
  std::vector<TimeStampBlock*> days;
  for (TimeStampBlock* day = list; day != nullptr; day = day->next) days.push_back(day);
  std::vector<std::size_t> order(days.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Stable: of the records of one date, the first in the list comes first.
  std::stable_sort(order.begin(), order.end(), [&days](std::size_t a, std::size_t b) {
    return compareDates(&days[a]->access_time, &days[b]->access_time) < 0;
  });
  std::vector<char> dropped(days.size(), 0);
  Ulong merged = 0;
  for (std::size_t g = 0; g < order.size();) {
    TimeStampBlock* first = days[order[g]];
    std::size_t k = g + 1;
    for (; k < order.size() && isSameDate(days[order[k]]->access_time, first->access_time); ++k) {
      mergeDayInto(first, days[order[k]]);
      dropped[order[k]] = 1;
      ++merged;
    }
    g = k;
  }
  TimeStampBlock* tail = days[0];
  for (std::size_t i = 1; i < days.size(); ++i) {
    if (dropped[i] != 0) continue;
    tail->next = days[i];
    tail = days[i];
  }
  tail->next = nullptr;
  HITCOVE_ASSERT(dropped[0] == 0);  // the list's owner keeps its head
  return merged;
}

// Merges a loaded list's repeated dates and tallies them for the warning.
// The number unlinked.
Ulong mergeLoadedDays(TimeStampBlock* list, Ulong* lists) {
  const Ulong merged = mergeRepeatedDates(list);
  merge_tally.records += merged;
  if (merged != 0) ++*lists;
  return merged;
}

// The load's one line about the records it merged, when it merged any.
void reportMergedDays(const char* path) {
  if (merge_tally.records == 0) return;
  reportWarning(Warning(
      std::string(path) + ": day records merged into an earlier one of their date: " +
      std::to_string(merge_tally.records) + " (visitors: " + std::to_string(merge_tally.visitors) +
      ", watched pages: " + std::to_string(merge_tally.pages) +
      "); the next save writes them merged"));
}

struct StoredPage {
  char page_id[kTextSize];
  TimeStampBlock* days;
};

int configuredPages() {
  int n = 0;
  while (n < kPageSlots && page_list[n].page_id[0] != '\0') ++n;
  return n;
}

// Gives each configured page at most one stored record: first the records
// whose id is the page's id, then the rest by the substring rule, each in
// file order, so that a page never takes over another page's counts.
void attachStoredPages(const std::vector<StoredPage>& stored, std::vector<char>& taken) {
  bool received[kPageSlots] = {};
  const int pages = configuredPages();
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t r = 0; r < stored.size(); ++r) {
      if (taken[r]) continue;
      for (int s = 0; s < pages; ++s) {
        if (received[s]) continue;
        bool match = pass == 0 ? std::strcmp(page_list[s].page_id, stored[r].page_id) == 0
                               : std::strstr(stored[r].page_id, page_list[s].page_id) != nullptr;
        if (!match) continue;
        page_list[s].time_list = stored[r].days;
        if (stored[r].days != nullptr) mergeLoadedDays(stored[r].days, &merge_tally.pages);
        resetDayCursor(page_list[s].time_list, &page_list[s].day_cursor);
        received[s] = true;
        taken[r] = 1;
        break;
      }
    }
  }
}

// Copies a stored text into out (out_size bytes), cut to out_size - 1
// characters and terminated.
void copyStoredText(std::string_view text, char* out, std::size_t out_size) {
  decodeFixedString(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out,
                    out_size);
}

// Restores the lists from the records as the walk hands them over. Each day
// record goes straight into the list of its page or visitor; a page record
// that matches no configured page has its day records read and dropped.
class DatabaseLoader : public StoredRecordHandler {
 public:
  // The header and the log records go to the run's globals, yet they are
  // members like the rest: the walk calls them on the loader.
  // NOLINTBEGIN(readability-convert-member-functions-to-static)
  Int header(const StoredHeaderEntry& entry) {
    database_key = extendFnv64(kFnvStart, entry.bytes, kHeaderSize);
    copyStoredText(entry.version, site_db.version, sizeof site_db.version);
    site_db.last_access = entry.last_access;
    site_db.log_entries = entry.log_entries;
    site_db.page_entries = entry.page_entries;
    site_db.visitor_entries = entry.visitor_entries;
    return 0;
  }

  Int log(const StoredLogEntry& entry) {
    database_key = extendFnv64(database_key, entry.bytes, kLogRecordSize);
    char logname[kTextSize];
    copyStoredText(entry.name, logname, sizeof logname);
    updateLogInLogList(logname, LOGTYPE_WWW, entry.offset < 0 ? 0 : entry.offset);
    return 0;
  }
  // NOLINTEND(readability-convert-member-functions-to-static)

  Int page(const StoredPageEntry& entry) {
    page_ = StoredPage{};
    copyStoredText(entry.id, page_.page_id, sizeof page_.page_id);
    const bool wanted = searchPageList(page_.page_id) >= 0;
    startDays(wanted ? &pageArena() : nullptr, LOADSTATUS_PAGE_MEMORY, &page_.days);
    return 0;
  }

  Int beginVisitors(Ulong /*count*/) {
    in_visitors_ = true;
    try {
      std::vector<char> taken(stored_.size(), 0);
      attachStoredPages(stored_, taken);
    } catch (const std::bad_alloc&) {
      return LOADSTATUS_PAGE_MEMORY;
    }
    return 0;
  }

  Int visitor(const StoredVisitorEntry& entry) {
    // The block holds just the name: its length is known before it is made.
    length_ = std::min(entry.site_id.size(), kSiteIdSize - 1);
    visitor_ = newVisitorBlock(length_);
    if (visitor_ == nullptr) return LOADSTATUS_VISITOR_MEMORY;
    copyStoredText(entry.site_id, visitor_->site_id, length_ + 1);
    visitor_->time_entries = entry.time_entries;
    startDays(&siteArena(), LOADSTATUS_VISITOR_DAY_MEMORY, &visitor_->time_list);
    return 0;
  }

  Int day(const StoredDayEntry& entry) {
    countDayRecord(entry.access_count);
    if (arena_ == nullptr) return 0;
    auto* day = static_cast<TimeStampBlock*>(arena_->allocate(sizeof(TimeStampBlock)));
    if (day == nullptr) return no_memory_;
    day->next = nullptr;
    day->access_time = entry.access_time;
    day->access_count = entry.access_count;
    if (tail_ == nullptr) {
      *head_ = day;
    } else {
      tail_->next = day;
    }
    tail_ = day;
    return 0;
  }

  Int endDays() { return in_visitors_ ? endVisitor() : endPage(); }

 private:
  // The day records that follow go into a new list at *head, allocated from
  // arena (with a null arena they are read and dropped); no_memory is the
  // status when the arena has no room.
  void startDays(RecordArena* arena, Int no_memory, TimeStampBlock** head) {
    arena_ = arena;
    no_memory_ = no_memory;
    head_ = head;
    *head_ = nullptr;
    tail_ = nullptr;
  }

  Int endPage() {
    if (arena_ == nullptr) return 0;  // matches no configured page
    try {
      stored_.push_back(page_);
    } catch (const std::bad_alloc&) {
      return LOADSTATUS_PAGE_MEMORY;
    }
    return 0;
  }

  Int endVisitor() {
    if (visitor_->time_list == nullptr) {
      releaseVisitorBlock(visitor_, length_);  // no day record: the visitor is dropped
      return 0;
    }
    try {
      visitor_->time_entries -= mergeLoadedDays(visitor_->time_list, &merge_tally.visitors);
    } catch (const std::bad_alloc&) {
      return LOADSTATUS_VISITOR_DAY_MEMORY;
    }
    resetDayCursor(visitor_->time_list, &visitor_->day_cursor);
    return appendVisitor(visitor_) != 0 ? LOADSTATUS_VISITOR_MEMORY : 0;
  }

  std::vector<StoredPage> stored_;  // the wanted page records, in file order
  StoredPage page_{};
  VisitorEntryBlock* visitor_ = nullptr;
  std::size_t length_ = 0;  // of visitor_'s name
  bool in_visitors_ = false;
  RecordArena* arena_ = nullptr;
  Int no_memory_ = 0;
  TimeStampBlock** head_ = nullptr;
  TimeStampBlock* tail_ = nullptr;
};

// The header's figures that do not need the walk over the visitors; the
// walk that writes them adds the rest (writeVisitors).
void startHeader() {
  copyText(site_db.version, sizeof site_db.version, kFormatVersion);
  site_db.last_access = kEarliestAccess;
  site_db.log_entries = 0;
  for (const LogEntryBlock& log : log_list) site_db.log_entries += log.logname[0] != '\0';
  site_db.page_entries = 0;
  for (const PageEntryBlock& page : page_list) site_db.page_entries += page.page_id[0] != '\0';
  site_db.visitor_entries = 0;
}

void updateHeader() {
  startHeader();
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    ++site_db.visitor_entries;
    for (const TimeStampBlock* d = v->time_list; d != nullptr; d = d->next) {
      if (compareTimeStamps(&d->access_time, &site_db.last_access) > 0) {
        site_db.last_access = d->access_time;
      }
    }
  }
}

void encodeHeader(unsigned char* rec) {
  encodeFixedString(rec + kHeaderVersion, kVersionSize, site_db.version);
  encodeStamp(rec + kHeaderLastAccess, site_db.last_access);
  encodeFixed32(rec + kHeaderLogEntries, site_db.log_entries);
  encodeFixed32(rec + kHeaderPageEntries, site_db.page_entries);
  encodeFixed32(rec + kHeaderVisitorEntries, site_db.visitor_entries);
}

void encodeLog(const LogEntryBlock& log, unsigned char* rec) {
  encodeFixedString(rec + kLogName, kLogNameSize, log.logname);
  // A position beyond the signed 32-bit field is stored as 0: the log is
  // then read again from its start and the cut-off drops what was counted.
  std::int64_t offset = log.offset >= 0 && log.offset <= INT32_MAX ? log.offset : 0;
  encodeFixed32(rec + kLogOffset, static_cast<std::uint32_t>(offset));
  encodeFixed16(rec + kLogType, log.log_type);
}

// The key of the header and the log records as written.
void keyHeaderAndLogs() {
  unsigned char rec[kLogRecordSize];
  encodeHeader(rec);
  database_key = extendFnv64(kFnvStart, rec, kHeaderSize);
  for (const LogEntryBlock& log : log_list) {
    if (log.logname[0] == '\0') continue;
    encodeLog(log, rec);
    database_key = extendFnv64(database_key, rec, kLogRecordSize);
  }
}

int writeLogs(platform::TempFileWriter& out) {
  for (const LogEntryBlock& log : log_list) {
    if (log.logname[0] == '\0') continue;
    auto* rec = static_cast<unsigned char*>(out.appendSpace(kLogRecordSize));
    if (rec == nullptr) return -1;
    encodeLog(log, rec);
  }
  return 0;
}

Ulong countDays(const TimeStampBlock* day) {
  Ulong n = 0;
  for (; day != nullptr; day = day->next) ++n;
  return n;
}

void encodeDay(const TimeStampBlock* day, unsigned char* rec) {
  encodeFixed32(rec + kDayLink, 0);
  encodeStamp(rec + kDayAccessTime, day->access_time);
  encodeFixed16(rec + kDayAccessCount, day->access_count);
  countDayRecord(day->access_count);
}

// With latest given, also keeps there the newest visit it writes.
int writeDays(platform::TempFileWriter& out, const TimeStampBlock* day,
              TimeStamp* latest = nullptr) {
  for (; day != nullptr; day = day->next) {
    auto* rec = static_cast<unsigned char*>(out.appendSpace(kDayRecordSize));
    if (rec == nullptr) return -1;
    encodeDay(day, rec);
    if (latest != nullptr && compareTimeStamps(&day->access_time, latest) > 0) {
      *latest = day->access_time;
    }
  }
  return 0;
}

int writePages(platform::TempFileWriter& out) {
  for (PageEntryBlock& page : page_list) {
    if (page.page_id[0] == '\0') continue;
    page.time_entries = countDays(page.time_list);
    auto* rec = static_cast<unsigned char*>(out.appendSpace(kPageRecordSize));
    if (rec == nullptr) return -1;
    encodeFixedString(rec + kPageId, kPageIdSize, page.page_id);
    encodeFixedString(rec + kPageLabel, kPageLabelSize, page.page_label);
    encodeFixed32(rec + kPageTimeEntries, page.time_entries);
    encodeFixed32(rec + kPageDayLink, 0);
    if (writeDays(out, page.time_list) != 0) return -1;
  }
  return 0;
}

// A visitor's day records lie wherever its visits were first recorded on
// those days, so the walk over its list would wait for each: the first and
// last ones (most visitors have no others) of the visitor kDaysAhead on are
// fetched while this one is written.
constexpr int kDaysAhead = 8;

void prefetchDays(const VisitorEntryBlock* v) {
  __builtin_prefetch(v->time_list);
  __builtin_prefetch(v->day_cursor.tail);
}

// Also counts the visitors and finds the latest visit for the header, so
// that the visitors are walked once.
int writeVisitors(platform::TempFileWriter& out) {
  Ulong visitors = 0;
  TimeStamp latest = kEarliestAccess;
  const VisitorEntryBlock* ahead = site_visitors;
  for (int i = 0; i < kDaysAhead && ahead != nullptr; ++i) ahead = ahead->next;
  for (VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next, ++visitors) {
    if (ahead != nullptr) {
      prefetchDays(ahead);
      ahead = ahead->next;
    }
    v->time_entries = countDays(v->time_list);
    auto* rec = static_cast<unsigned char*>(out.appendSpace(kVisitorRecordSize));
    if (rec == nullptr) return -1;
    encodeFixed32(rec + kVisitorLink, 0);
    encodeFixedString(rec + kVisitorSiteId, kVisitorSiteIdSize, v->site_id);
    encodeFixed32(rec + kVisitorTimeEntries, v->time_entries);
    encodeFixed32(rec + kVisitorDayLink, 0);
    if (writeDays(out, v->time_list, &latest) != 0) return -1;
  }
  site_db.last_access = latest;
  site_db.visitor_entries = visitors;
  return 0;
}

// The header goes first with the figures known before the walk and is
// rewritten with the walk's once the visitors are written.
int writeRecords(platform::TempFileWriter& out) {
  startHeader();
  unsigned char rec[kHeaderSize];
  encodeHeader(rec);
  if (out.append(rec, sizeof rec) != 0 || writeLogs(out) != 0 || writePages(out) != 0 ||
      writeVisitors(out) != 0) {
    return -1;
  }
  encodeHeader(rec);
  return out.patch(0, rec, sizeof rec);
}

bool removeIfPresent(const char* path) {
  return platform::env().removeFile(path) == 0 || errno == ENOENT;
}

// Errors by which a file system says that it has no hard links.
bool linksUnsupported(int err) {
  // ENOTSUP and EOPNOTSUPP are one value on Linux but not everywhere.
  // NOLINTBEGIN(misc-redundant-expression)
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == EXDEV || err == EMLINK ||
         err == ENOSYS;
  // NOLINTEND(misc-redundant-expression)
}

struct DatabasePaths {
  char current[kPathSize];
  char previous[kPathSize];
  char previous_temp[kPathSize];
};

// The writer's cause of a failed step; one it did not keep is an I/O error
// of path, so that a failure is never taken for success.
Status failureOf(const platform::TempFileWriter& out, const char* path) {
  return out.failure().isOk() ? Status::systemError(path, EIO) : out.failure();
}

// Moves the finished new file into place. "hitcove.db" is first linked
// under a temporary name that then replaces "_hitcove.db", so both names
// always hold complete files; then the new file is renamed over
// "hitcove.db". Where the file system has no links, "hitcove.db" is renamed
// to "_hitcove.db" instead: until the second rename only "_hitcove.db"
// exists, which the loader takes.
// Ok, or the path and the system's reason of the step that failed.
Status moveGenerations(platform::TempFileWriter& out, const DatabasePaths& paths) {
  platform::Env& env = platform::env();
  if (!removeIfPresent(paths.previous_temp)) {
    return Status::systemError(paths.previous_temp, errno);
  }
  bool moved = false;
  if (env.linkFile(paths.current, paths.previous_temp) == 0) {
    if (env.renameFile(paths.previous_temp, paths.previous) != 0) {
      Status failed = Status::systemError(paths.previous, errno);
      env.removeFile(paths.previous_temp);
      return failed;
    }
    // When "_hitcove.db" already was "hitcove.db" (a run stopped right after
    // this step), the rename changes nothing and leaves the temporary name.
    if (!removeIfPresent(paths.previous_temp)) {
      return Status::systemError(paths.previous_temp, errno);
    }
  } else if (errno == ENOENT) {
    // No previous file: the first save, or one after a load of "_hitcove.db".
  } else if (linksUnsupported(errno)) {
    if (env.renameFile(paths.current, paths.previous) != 0) {
      return Status::systemError(paths.previous, errno);
    }
    moved = true;
  } else {
    return Status::systemError(paths.previous_temp, errno);
  }
  if (out.commit(paths.current) != 0) {
    Status failed = failureOf(out, paths.current);
    if (moved) env.renameFile(paths.previous, paths.current);
    return failed;
  }
  // The new file is in place; a directory that cannot be synced (some file
  // systems refuse) leaves it there all the same.
  env.syncDirectory(work_dir);
  return Status::ok();
}

int joinDatabasePaths(DatabasePaths* paths) {
  if (platform::joinPath(paths->current, kPathSize, work_dir, kDatabaseName) != 0) return -1;
  if (platform::joinPath(paths->previous, kPathSize, work_dir, kPreviousName) != 0) return -1;
  return platform::joinPath(paths->previous_temp, kPathSize, work_dir, kPreviousTempName);
}

// Ok, or the path and the system's reason of the step that failed.
Status writeDatabase(const DatabasePaths& paths) {
  platform::TempFileWriter out;  // removes the temporary file unless committed
  day_summary = DaySummaryBlock{};
  out.writeEarly();
  if (out.create(paths.current) != 0 || writeRecords(out) != 0 || out.finish(true) != 0) {
    updateHeader();  // the header's figures as a complete save would have left them
    return failureOf(out, paths.current);
  }
  keyHeaderAndLogs();
  foldDaySummary();
  return moveGenerations(out, paths);
}

}  // namespace

namespace {

// The cause of a load that stopped with status: the read's own reason when a
// read failed, else what the file lacks.
Status describeLoadFailure(const char* path, Int status, int read_error) {
  if (read_error != 0) return Status::systemError(path, read_error);
  std::string message = std::string(path) + ": " + describeLoadStatus(status);
  const bool memory = status == LOADSTATUS_PAGE_MEMORY || status == LOADSTATUS_VISITOR_MEMORY ||
                      status == LOADSTATUS_VISITOR_DAY_MEMORY;
  return memory ? Status::noMemory(std::move(message)) : Status::corrupt(std::move(message));
}

Int loadRecords(RecordReader& in) {
  day_summary = DaySummaryBlock{};
  merge_tally = MergeTallyBlock{};
  DatabaseLoader loader;
  Int status = walkStoredRecords(in, loader);
  if (status == 0) foldDaySummary();
  return status;
}

}  // namespace

Int loadSiteDatabase(Status* why) {
  database_key = 0;
  RecordReader in;
  char path[kPathSize];
  Status cause;
  int opened = openDatabase(&in, path, &cause);
  if (opened == 1) return LOADSTATUS_FRESH;
  if (opened != 0) {
    setStatus(why, std::move(cause));
    return LOADSTATUS_HEADER;
  }
  Int status = loadRecords(in);
  if (status == 0) reportMergedDays(path);
  if (status < 0) setStatus(why, describeLoadFailure(path, status, in.readError()));
  return status;
}

const char* describeLoadStatus(Int status) {
  switch (status) {
    case LOADSTATUS_FRESH:
      return "no database file; a run starts afresh, or loads \"_hitcove.db\" when that exists";
    case LOADSTATUS_OK:
      return "complete";
    case LOADSTATUS_HEADER:
      return "header incomplete, or the file cannot be read";
    case LOADSTATUS_LOG:
      return "a log record is incomplete";
    case LOADSTATUS_PAGE:
      return "a page record is incomplete";
    case LOADSTATUS_PAGE_MEMORY:
      return "no memory for a page's day record";
    case LOADSTATUS_PAGE_DAY:
      return "a page's day record is incomplete";
    case LOADSTATUS_VISITOR_MEMORY:
      return "no memory for a visitor";
    case LOADSTATUS_VISITOR:
      return "a visitor record is incomplete";
    case LOADSTATUS_VISITOR_DAY_MEMORY:
      return "no memory for a visitor's day record";
    case LOADSTATUS_VISITOR_DAY:
      return "a visitor's day record is incomplete";
    default:
      return "unknown status";
  }
}

Int saveSiteDatabase(Status* why) {
  DatabasePaths paths{};
  if (joinDatabasePaths(&paths) != 0) {
    updateHeader();
    setStatus(why, Status::systemError(work_dir, ENAMETOOLONG));
    return -1;
  }
  Status cause;
  try {
    cause = writeDatabase(paths);
  } catch (const std::bad_alloc&) {
    cause = Status::systemError(paths.current, ENOMEM);
  }
  if (cause.isOk()) return 0;
  setStatus(why, std::move(cause));
  return -1;
}

std::uint64_t getDatabaseKey() { return database_key; }
