// Invariants:
// 1. Every figure is the one the page's queries give (the totals of today
//    and overall, the logged-since time, each page's today and total, each
//    visitor's statistics), so the report and the page agree; the days are
//    tallied from the same day records that the previous days count. The
//    pages' figures are asked of the queries; each visitor's is the tally
//    the queries take theirs from (tallyVisitor), just before its day
//    records are written; the head's is worked out by the queries' rules in
//    the walk that tallies the days; json_test holds them against the
//    queries.
// 2. The report walks the lists as they stand and builds no tree: memory
//    stays that of the day tally and one buffer, whatever the visitors.
// 3. The visitors are listed, in the order of the visitor list, only when
//    FULL_LIST is enabled; their countries only when COUNTRY_NAMES is, and
//    the owner's own country is given like any other (it is data here, not
//    a label left out).
// 4. The programs' requests ("automated") are written only when ROBOTS is
//    separated.
// 5. The months and years come from the walk that tallies the days, each
//    visitor's records counted into them as into the days.
// 6. With PUBLISH_SITES masked no full name is written: each visitor is a
//    published form (report/sitemask) with the figures and the day records,
//    merged by date, of every visitor that has it. Only then does the
//    report hold the forms and the visitors grouped by them besides the day
//    tally; the head's figures count the visitors as the database has them.
#include "report/json.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/jsonwriter.h"
#include "common/status.h"
#include "common/version.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "records/pagetool.h"
#include "records/periodtally.h"
#include "records/sitetool.h"
#include "report/automated.h"
#include "report/country.h"
#include "report/jsondoc.h"
#include "report/sitemask.h"

namespace {

class TempFileSink : public JsonSink {
 public:
  explicit TempFileSink(platform::TempFileWriter* writer) : writer_(writer) {}
  int write(const char* data, std::size_t size) override { return writer_->append(data, size); }

 private:
  platform::TempFileWriter* writer_;
};

bool isEarlier(const TimeStamp& a, const TimeStamp& b) {
  std::uint64_t date_a = dateKeyOf(a);
  std::uint64_t date_b = dateKeyOf(b);
  return date_a < date_b || (date_a == date_b && timeKeyOf(a) < timeKeyOf(b));
}

// Tallies the days, the months and the years and, from the same day
// records, the head's overall figures and its logged-since time (as
// getFirstSiteStatistics: the earliest record before kLatestStamp). 0, or -1
// when memory for the tallies ran out.
int tallyDays(DayTally* tally, PeriodTally* periods, JsonHeadBlock* head) {
  TimeStamp earliest = kLatestStamp;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    ++head->unique;
    periods->beginVisitor();
    for (const TimeStampBlock* day = v->time_list; day != nullptr; day = day->next) {
      if (tally->add(day->access_time, day->access_count) != 0) return -1;
      periods->addDay(dateKeyOf(day->access_time), day->access_count);
      head->total += day->access_count;
      if (isEarlier(day->access_time, earliest)) {
        earliest = day->access_time;
        head->has_logged_since = true;
      }
    }
  }
  if (head->has_logged_since) head->logged_since = earliest;
  return periods->complete() ? 0 : -1;
}

// A visitor's figures as getSiteStatistics gives them.
void figureVisitor(const VisitorEntryBlock* v, JsonVisitorBlock* block) {
  const VisitorTallyBlock tally = tallyVisitor(v, kNoDateKey);
  block->total = tally.total;
  block->first_visit = *tally.first;
  block->latest_visit = *tally.last;
}

void writeDays(JsonWriter& w, const TimeStampBlock* day) {
  for (; day != nullptr; day = day->next)
    writeJsonDayRecord(w, day->access_time, day->access_count);
}

// The slot whose counts getPageStatistics gives for the id: the first with
// that id.
const PageEntryBlock& slotOf(const PageEntryBlock& page) {
  for (const PageEntryBlock& slot : page_list) {
    if (std::strcmp(slot.page_id, page.page_id) == 0) return slot;
  }
  return page;
}

void writePages(JsonWriter& w, const TimeStamp& today) {
  beginJsonPages(w);
  for (const PageEntryBlock& page : page_list) {
    if (page.page_id[0] == '\0') break;
    Ulong current = 0;
    Ulong total = 0;
    getPageStatistics(page.page_id, &today, &current, &total);
    JsonPageBlock block;
    block.id = page.page_id;
    block.label = page.page_label;
    block.has_today = true;
    block.today = current;
    block.total = total;
    beginJsonPage(w, block);
    writeDays(w, slotOf(page).time_list);
    endJsonPage(w);
  }
  endJsonList(w);
}

void writeVisitors(JsonWriter& w) {
  beginJsonVisitors(w);
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    JsonVisitorBlock block;
    block.site = v->site_id;
    SiteCountry country{};
    if (country_names_flag != 0 && findSiteCountry(v->site_id, &country) != 0) {
      block.country = country.code;
      block.country_name = country.name;
    }
    // The walk over the visitor's day records leaves them in the cache for
    // the writing right after it.
    figureVisitor(v, &block);
    beginJsonVisitor(w, block);
    writeDays(w, v->time_list);
    endJsonVisitor(w);
  }
  endJsonList(w);
}

// One day of a published form: the day records of its visitors with that
// date merged.
struct FormDayEntry {
  std::uint64_t key;  // dateKeyOf
  TimeStamp latest;   // the latest of their times
  std::uint64_t visits;
};

// The day records of visitors, merged by date in date order: visits added
// up to the 65535 a day record holds, the latest time kept.
std::vector<FormDayEntry> mergeDays(const VisitorEntryBlock* const* members, std::size_t count) {
  std::vector<FormDayEntry> days;
  for (std::size_t i = 0; i < count; ++i) {
    for (const TimeStampBlock* day = members[i]->time_list; day != nullptr; day = day->next) {
      days.push_back({dateKeyOf(day->access_time), day->access_time, day->access_count});
    }
  }
  std::stable_sort(days.begin(), days.end(),
                   [](const FormDayEntry& a, const FormDayEntry& b) { return a.key < b.key; });
  std::size_t kept = 0;
  for (const FormDayEntry& day : days) {
    if (kept == 0 || days[kept - 1].key != day.key) {
      days[kept++] = day;
      continue;
    }
    FormDayEntry& into = days[kept - 1];
    into.visits = std::min<std::uint64_t>(into.visits + day.visits, 65535);
    if (timeKeyOf(day.latest) > timeKeyOf(into.latest)) into.latest = day.latest;
  }
  days.resize(kept);
  return days;
}

// The merged day of that date, or the stamp itself when there is none.
TimeStamp mergedDayOf(const std::vector<FormDayEntry>& days, const TimeStamp& stamp) {
  const std::uint64_t key = dateKeyOf(stamp);
  auto found =
      std::lower_bound(days.begin(), days.end(), key,
                       [](const FormDayEntry& day, std::uint64_t k) { return day.key < k; });
  return found != days.end() && found->key == key ? found->latest : stamp;
}

// One published form as a visitor: the visits of all its visitors, the
// earliest first and the latest latest visit as the merged days have them,
// the country of its visitor with the most visits (the first on a tie).
void writeFormVisitor(JsonWriter& w, const std::string& form,
                      const VisitorEntryBlock* const* members, std::size_t count) {
  JsonVisitorBlock block;
  block.site = form.c_str();
  const VisitorEntryBlock* country_site = members[0];
  std::uint64_t most = 0;
  TimeStamp first = kLatestStamp;
  TimeStamp latest = kEarliestAccess;
  for (std::size_t i = 0; i < count; ++i) {
    const VisitorTallyBlock tally = tallyVisitor(members[i], kNoDateKey);
    block.total += tally.total;
    if (i == 0 || tally.total > most) {
      most = tally.total;
      country_site = members[i];
    }
    if (i == 0 || dateKeyOf(*tally.first) < dateKeyOf(first)) first = *tally.first;
    if (i == 0 || dateKeyOf(*tally.last) > dateKeyOf(latest)) latest = *tally.last;
  }
  const std::vector<FormDayEntry> days = mergeDays(members, count);
  block.first_visit = mergedDayOf(days, first);
  block.latest_visit = mergedDayOf(days, latest);
  SiteCountry country{};
  if (country_names_flag != 0 && findSiteCountry(country_site->site_id, &country) != 0) {
    block.country = country.code;
    block.country_name = country.name;
  }
  beginJsonVisitor(w, block);
  for (const FormDayEntry& day : days) writeJsonDayRecord(w, day.latest, day.visits);
  endJsonVisitor(w);
}

// Masked: the visitors grouped by published form, each form where its
// first visitor stands in the list.
void writeMaskedVisitors(JsonWriter& w) {
  const PublishedFormsBlock& published = findPublishedForms();
  const PublishedSiteIndex& forms = published.index;
  const std::vector<std::uint32_t>& numbers = published.numbers;
  // The visitors of each form together, in list order: form k's from
  // starts[k] to starts[k + 1].
  std::vector<std::size_t> starts(forms.size() + 1, 0);
  for (std::uint32_t number : numbers) ++starts[number + 1];
  for (std::size_t k = 1; k < starts.size(); ++k) starts[k] += starts[k - 1];
  std::vector<const VisitorEntryBlock*> grouped(numbers.size());
  std::vector<std::size_t> filled(starts.begin(), starts.end() - 1);
  // The forms were worked out from this list as it stands: one a visitor.
  std::size_t i = 0;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr && i < numbers.size();
       v = v->next) {
    grouped[filled[numbers[i++]]++] = v;
  }
  beginJsonVisitors(w);
  for (std::uint32_t k = 0; k < forms.size(); ++k) {
    writeFormVisitor(w, forms.formOf(k), grouped.data() + starts[k], starts[k + 1] - starts[k]);
  }
  endJsonList(w);
}

// 0, or -1 when memory ran out (the writer's own failures it keeps itself).
int writeReport(JsonWriter& w) {
  const std::string generator = std::string("hitcove ") + kHitcoveVersion;
  JsonHeadBlock head;
  head.generator = generator.c_str();
  getCurrentTime(&head.generated);
  head.last_access = site_db.last_access;
  DayTally tally;
  PeriodTally periods;
  if (tallyDays(&tally, &periods, &head) != 0) return -1;
  head.has_today = true;
  tally.figuresOf(head.generated, &head.unique_today, &head.total_today);
  writeJsonHead(w, head);
  tally.write(w);
  // Through this month and year, so that a month or year without a visit
  // yet stands there with 0.
  writeJsonPeriods(w, periods, monthKeyOf(head.generated), head.generated.year);
  writePages(w, head.generated);
  if (isAutomatedShown()) writeJsonAutomated(w, summarizeAutomated());
  if (full_list_flag != 0 && publish_sites == PUBLISHSITES_MASKED) {
    writeMaskedVisitors(w);
  } else if (full_list_flag != 0) {
    writeVisitors(w);
  }
  endJsonDocument(w);
  return 0;
}

}  // namespace

Status prepareJSONReport(const char* path, platform::TempFileWriter* writer) {
  int err = 0;
  try {
    if (writer->create(path) == 0) {
      TempFileSink sink(writer);
      JsonWriter w(&sink, kJsonWrapDepth);
      if (writeReport(w) != 0) err = ENOMEM;
      if (w.finish() == 0 && err == 0 && writer->finish(false) == 0) return Status::ok();
    }
    if (err == 0) err = writer->error();
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  writer->abandon();
  return Status::systemError(path, err);
}
