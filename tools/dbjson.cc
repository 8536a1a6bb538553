// Reads the database file twice through one open descriptor: the first pass
// checks it whole and tallies what the document's head needs, the second
// writes the document while it reads. Nothing but one visitor's day records
// is held at a time.
//
// Invariants:
// 1. Records are read by the walk the run's loader is built on
//    (records/dbreader.h) and dropped as the loader drops them (a visitor
//    without day records is dropped), and a visitor's first and
//    latest visit, the logged-since time and the days are chosen by the
//    rules of the visitor database's queries, so a run's report of the same
//    file gives the same figures.
// 2. A file that the loader would refuse gives no document at all, never a
//    part of one.
#include "tools/dbjson.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/jsonwriter.h"
#include "common/version.h"
#include "core/tstamp.h"
#include "records/dbfile.h"
#include "records/dbreader.h"
#include "records/periodtally.h"
#include "records/recordreader.h"
#include "records/sitetool.h"
#include "report/jsondoc.h"

namespace {

struct DayBlock {
  TimeStamp access_time;
  Ushort count;
};

// What a pass does with the records, in file order.
class RecordHandler {
 public:
  virtual ~RecordHandler() = default;
  virtual void header(const TimeStamp& last_access) = 0;
  virtual void page(const char* id, const char* label, const std::vector<DayBlock>& days) = 0;
  virtual void visitor(const char* site, const std::vector<DayBlock>& days) = 0;
};

// Hands a pass each page and each visitor with its day records, dropping a
// visitor without day records as the loader drops it. An allocation that
// fails in a pass ends the walk, so that no exception passes through it.
class Walk : public StoredRecordHandler {
 public:
  explicit Walk(RecordHandler* handler) : handler_(handler) {}
  // The loader's status of the file.
  Int run(RecordReader* in) { return walkStoredRecords(*in, *this); }
  bool outOfMemory() const { return out_of_memory_; }

  Int header(const StoredHeaderEntry& entry) {
    return guard([&] { handler_->header(entry.last_access); });
  }
  Int page(const StoredPageEntry& entry) {
    return guard([&] {
      in_visitors_ = false;
      id_.assign(entry.id);
      label_.assign(entry.label);
      days_.clear();
    });
  }
  Int visitor(const StoredVisitorEntry& entry) {
    return guard([&] {
      in_visitors_ = true;
      site_.assign(entry.site_id);
      days_.clear();
    });
  }
  Int day(const StoredDayEntry& entry) {
    return guard([&] { days_.push_back(DayBlock{entry.access_time, entry.access_count}); });
  }
  Int endDays() {
    return guard([&] {
      if (!in_visitors_) {
        handler_->page(id_.c_str(), label_.c_str(), days_);
      } else if (!days_.empty()) {
        handler_->visitor(site_.c_str(), days_);
      }
    });
  }

 private:
  template <typename Step>
  Int guard(Step step) {
    try {
      step();
    } catch (const std::bad_alloc&) {
      out_of_memory_ = true;
      return LOADSTATUS_VISITOR_DAY_MEMORY;
    }
    return 0;
  }

  RecordHandler* handler_;
  bool in_visitors_ = false;
  bool out_of_memory_ = false;
  std::string id_;
  std::string label_;
  std::string site_;
  std::vector<DayBlock> days_;
};

// The first pass: the head's figures and the days.
class TallyPass : public RecordHandler {
 public:
  TallyPass(JsonHeadBlock* head, DayTally* tally, PeriodTally* periods)
      : head_(*head), tally_(*tally), periods_(*periods) {}
  void header(const TimeStamp& last_access) override { head_.last_access = last_access; }
  void page(const char* /*id*/, const char* /*label*/,
            const std::vector<DayBlock>& /*days*/) override {}
  void visitor(const char* /*site*/, const std::vector<DayBlock>& days) override {
    ++head_.unique;
    periods_.beginVisitor();
    for (const DayBlock& day : days) {
      head_.total += day.count;
      if (tally_.add(day.access_time, day.count) != 0) out_of_memory_ = true;
      periods_.addDay(dateKeyOf(day.access_time), day.count);
      // The earliest day record met first, as getFirstSiteStatistics finds it.
      if (compareTimeStamps(&day.access_time, &earliest_) < 0) {
        earliest_ = day.access_time;
        head_.has_logged_since = true;
        head_.logged_since = day.access_time;
      }
    }
  }
  bool outOfMemory() const { return out_of_memory_ || !periods_.complete(); }

 private:
  JsonHeadBlock& head_;
  DayTally& tally_;
  PeriodTally& periods_;
  bool out_of_memory_ = false;
  TimeStamp earliest_ = kLatestStamp;
};

std::uint64_t sumOf(const std::vector<DayBlock>& days) {
  std::uint64_t total = 0;
  for (const DayBlock& day : days) total += day.count;
  return total;
}

void writeDays(JsonWriter& w, const std::vector<DayBlock>& days) {
  for (const DayBlock& day : days) writeJsonDayRecord(w, day.access_time, day.count);
}

// The second pass: the document.
class WritePass : public RecordHandler {
 public:
  WritePass(JsonWriter* w, const JsonHeadBlock* head, const DayTally* tally,
            const PeriodTally* periods)
      : w_(*w), head_(*head), tally_(*tally), periods_(*periods) {}
  void header(const TimeStamp& /*last_access*/) override {
    writeJsonHead(w_, head_);
    tally_.write(w_);
    // The dump knows no today: the months and years end with the last that
    // holds a day record.
    writeJsonPeriods(w_, periods_, 0, 0);
    beginJsonPages(w_);
  }
  void page(const char* id, const char* label, const std::vector<DayBlock>& days) override {
    JsonPageBlock block;
    block.id = id;
    block.label = label;
    block.total = sumOf(days);
    beginJsonPage(w_, block);
    writeDays(w_, days);
    endJsonPage(w_);
  }
  void visitor(const char* site, const std::vector<DayBlock>& days) override {
    beginVisitors();
    JsonVisitorBlock block;
    block.site = site;
    // As getSiteStatistics gives them.
    VisitorTallyBlock tally;
    for (const DayBlock& day : days) tallyVisitorDay(&tally, day.access_time, day.count);
    block.total = tally.total;
    block.first_visit = *tally.first;
    block.latest_visit = *tally.last;
    beginJsonVisitor(w_, block);
    writeDays(w_, days);
    endJsonVisitor(w_);
  }
  void end() {
    beginVisitors();
    endJsonList(w_);
    endJsonDocument(w_);
  }

 private:
  void beginVisitors() {
    if (in_visitors_) return;
    endJsonList(w_);
    beginJsonVisitors(w_);
    in_visitors_ = true;
  }

  JsonWriter& w_;
  const JsonHeadBlock& head_;
  const DayTally& tally_;
  const PeriodTally& periods_;
  bool in_visitors_ = false;
};

// The writer stops writing at the first failure and says so only when it
// is finished, after the rest of the walk: the failure's errno is kept when
// it happens.
class FileSink : public JsonSink {
 public:
  explicit FileSink(std::FILE* out) : out_(out) {}
  int write(const char* data, std::size_t size) override {
    if (std::fwrite(data, 1, size, out_) == size) return 0;
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return -1;
  }
  // The errno of the first failed write, or 0.
  int error() const { return error_; }

 private:
  std::FILE* out_;
  int error_ = 0;
};

std::string statusText(const char* path, Int status) {
  return std::string(path) + ": status " + std::to_string(status) + ": " +
         describeLoadStatus(status);
}

// dumpDatabaseJson without its guard against running out of memory.
Int writeDatabaseJson(const char* path, std::FILE* out, std::string* problem) {
  RecordReader in;
  Status opened;
  if (in.open(path, &opened) != 0) {
    *problem = opened.message();
    return opened.isNotFound() ? LOADSTATUS_FRESH : LOADSTATUS_HEADER;
  }
  JsonHeadBlock head;
  DayTally days;
  PeriodTally periods;
  TallyPass tally(&head, &days, &periods);
  Walk first(&tally);
  Int status = first.run(&in);
  if (first.outOfMemory()) throw std::bad_alloc();
  if (status == LOADSTATUS_OK && tally.outOfMemory()) status = LOADSTATUS_VISITOR_DAY_MEMORY;
  if (status != LOADSTATUS_OK) {
    *problem = statusText(path, status);
    return status;
  }
  if (in.rewind() != 0) {
    *problem = std::string(path) + ": " + std::strerror(errno);
    return LOADSTATUS_HEADER;
  }
  std::string generator = std::string("hitcove-dump ") + kHitcoveVersion;
  head.generator = generator.c_str();
  getCurrentTime(&head.generated);
  FileSink sink(out);
  JsonWriter w(&sink, kJsonWrapDepth);
  WritePass write(&w, &head, &days, &periods);
  Walk second(&write);
  status = second.run(&in);
  if (second.outOfMemory()) throw std::bad_alloc();
  if (status != LOADSTATUS_OK) {
    *problem = statusText(path, status) + " (the file changed while it was read)";
    return status;
  }
  write.end();
  if (w.finish() != 0) {
    *problem =
        std::string("standard output: ") + std::strerror(sink.error() != 0 ? sink.error() : EIO);
    return LOADSTATUS_HEADER;
  }
  return LOADSTATUS_OK;
}

}  // namespace

Int dumpDatabaseJson(const char* path, std::FILE* out, std::string* problem) {
  try {
    return writeDatabaseJson(path, out, problem);
  } catch (const std::bad_alloc&) {
    *problem = std::string(path) + ": out of memory";
    return LOADSTATUS_VISITOR_DAY_MEMORY;
  }
}
