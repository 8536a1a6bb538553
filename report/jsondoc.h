// The shape of the JSON report (docs/hitcove.schema.json), shared by the
// run's report and by hitcove-dump --json, so that the two give one database
// the same document: the head with the totals, every day of the database,
// the watched pages and the visitors, each with its day records.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "common/jsonwriter.h"
#include "common/types.h"
#include "core/tstamp.h"

// The third layout: every document holds "months" and "years", which a
// reader of the first two (which allow no other members) could not read;
// "automated" is in it only when the programs' requests are tallied apart.
// (The first layout had neither, the second "automated".)
constexpr std::uint64_t kJsonSchemaVersion = 3;
// The document, its totals and its lists are wrapped one member a line; a
// day, a page and a visitor stand on one line each.
constexpr int kJsonWrapDepth = 2;

struct AutomatedSummaryBlock;
class PeriodTally;

// What stands before the lists.
struct JsonHeadBlock {
  std::uint64_t schema_version = kJsonSchemaVersion;
  const char* generator = "";  // the program and its version
  TimeStamp generated{};       // when the document was written
  TimeStamp last_access{};     // the newest request counted (the file's header)
  bool has_logged_since = false;
  TimeStamp logged_since{};  // the earliest day record of the visitors
  bool has_today = false;    // false: the today figures are null
  std::uint64_t unique_today = 0;
  std::uint64_t total_today = 0;
  std::uint64_t unique = 0;
  std::uint64_t total = 0;
};

// Opens the document and writes the head, up to and including the totals.
void writeJsonHead(JsonWriter& w, const JsonHeadBlock& head);
// Closes the document.
void endJsonDocument(JsonWriter& w);

// The days of the database: for each date, the number of day records of
// visitors with that date and the sum of their visits, as the page's
// previous days count them.
class DayTally {
 public:
  DayTally() = default;
  // The recent slots point into the map of their own tally.
  DayTally(const DayTally&) = delete;
  DayTally& operator=(const DayTally&) = delete;
  DayTally(DayTally&&) = delete;
  DayTally& operator=(DayTally&&) = delete;
  ~DayTally() = default;

  // 0, or -1 when memory ran out.
  int add(const TimeStamp& access_time, std::uint64_t visits);
  // The records and visits of the date of t so far (0 and 0 when none): as
  // getDailySiteStatistics gives them for that date.
  void figuresOf(const TimeStamp& t, std::uint64_t* unique, std::uint64_t* total) const;
  // Writes the member "days", in date order.
  void write(JsonWriter& w) const;

 private:
  struct Figures {
    std::uint64_t unique = 0;
    std::uint64_t total = 0;
  };
  // The figures of recently seen dates, by a hash of the date: a day record
  // finds its date here nearly always, without a lookup in days_.
  struct RecentBlock {
    std::uint64_t key = 0;
    Figures* figures = nullptr;  // in days_; null: the slot is empty
  };
  static constexpr std::size_t kRecentSlots = 64;

  // By date: year, month and day in one key that sorts as the dates do.
  std::unordered_map<std::uint64_t, Figures> days_;
  RecentBlock recent_[kRecentSlots];
};

// Writes the members "months" and "years": every month and every year from
// the first that holds a day record through the later of the last one and
// through_month (a month key) or through_year; 0 and 0 for none in between.
void writeJsonPeriods(JsonWriter& w, const PeriodTally& periods, std::uint64_t through_month,
                      Ushort through_year);

// Open the member "pages" or "visitors"; endJsonList closes either.
void beginJsonPages(JsonWriter& w);
void beginJsonVisitors(JsonWriter& w);
void endJsonList(JsonWriter& w);

// One day record: its date, the time of its latest request, its visits.
void writeJsonDayRecord(JsonWriter& w, const TimeStamp& access_time, std::uint64_t visits);

struct JsonPageBlock {
  const char* id = "";
  const char* label = "";
  bool has_today = false;  // false: "today" is null
  std::uint64_t today = 0;
  std::uint64_t total = 0;
};

// Writes a page's members and opens its "days"; the caller writes them and
// ends the page.
void beginJsonPage(JsonWriter& w, const JsonPageBlock& page);
void endJsonPage(JsonWriter& w);

// Writes the member "automated": the programs' requests of every day
// tallied and every agent.
void writeJsonAutomated(JsonWriter& w, const AutomatedSummaryBlock& automated);

struct JsonVisitorBlock {
  const char* site = "";
  const char* country = nullptr;  // the code, or null when unknown
  const char* country_name = nullptr;
  std::uint64_t total = 0;
  TimeStamp first_visit{};
  TimeStamp latest_visit{};
};

void beginJsonVisitor(JsonWriter& w, const JsonVisitorBlock& visitor);
void endJsonVisitor(JsonWriter& w);
