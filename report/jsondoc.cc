// Invariants:
// 1. Every member name of the document is written here and nowhere else,
//    in the order docs/hitcove.schema.json lists them.
// 2. Dates are "YYYY-MM-DD" and times "hh:mm:ss" with at least that many
//    digits, written as the fields stand: a damaged database's month 13 is
//    shown as 13, never refused.
// 3. The day tally counts day records, not visitors, for each date: the
//    figure the page's previous days show, also for a file that holds one
//    visitor's date twice. A month's or a year's unique counts visitors
//    (records/periodtally), each once.
#include "report/jsondoc.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "records/periodtally.h"
#include "report/automated.h"

namespace {

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// value with at least two digits.
char* putTwo(char* out, unsigned value) {
  if (value >= 100) return std::to_chars(out, out + 8, value).ptr;
  std::memcpy(out, kTwoDigits + 2 * std::size_t{value}, 2);
  return out + 2;
}

// value with at least four digits.
char* putFour(char* out, unsigned value) {
  if (value >= 10000) return std::to_chars(out, out + 8, value).ptr;
  std::memcpy(out, kTwoDigits + 2 * std::size_t{value / 100}, 2);
  std::memcpy(out + 2, kTwoDigits + 2 * std::size_t{value % 100}, 2);
  return out + 4;
}

// "YYYY-MM-DD" into out; returns the end.
char* putDate(char* out, const TimeStamp& t) {
  out = putFour(out, t.year);
  *out++ = '-';
  out = putTwo(out, t.month);
  *out++ = '-';
  return putTwo(out, t.day);
}

// "hh:mm:ss" into out; returns the end.
char* putTime(char* out, const TimeStamp& t) {
  out = putTwo(out, t.hour);
  *out++ = ':';
  out = putTwo(out, t.minute);
  *out++ = ':';
  return putTwo(out, t.second);
}

// "YYYY-MM-DDThh:mm:ss", the local time without a zone.
char* putDateTime(char* out, const TimeStamp& t) {
  out = putDate(out, t);
  *out++ = 'T';
  return putTime(out, t);
}

// Room for a date and a time of six 5-digit fields, quoted.
constexpr std::size_t kStampText = 48;

// Text known to need no escape, as it stands.
template <std::size_t N>
char* putLiteral(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* putQuoted(char* out, std::string_view text) {
  *out++ = '"';
  out = putJsonStringBody(out, text);
  *out++ = '"';
  return out;
}

// A text that may be null, measured once.
struct OptionalText {
  explicit OptionalText(const char* text)
      : known(text != nullptr),
        view(text != nullptr ? std::string_view(text) : std::string_view()) {}
  // The most its quoted, escaped form or null takes.
  std::size_t room() const { return view.size() * kJsonEscapeFactor + 4; }
  bool known;
  std::string_view view;
};

char* putText(char* out, const OptionalText& text) {
  if (!text.known) return putLiteral(out, "null");
  return putQuoted(out, text.view);
}

template <char* (*Put)(char*, const TimeStamp&)>
void writeStamp(JsonWriter& w, const TimeStamp& t) {
  char* out = w.valueRoom(kStampText);
  *out++ = '"';
  out = Put(out, t);
  *out++ = '"';
  w.commit(out);
}

void writeDate(JsonWriter& w, const TimeStamp& t) { writeStamp<putDate>(w, t); }
void writeDateTime(JsonWriter& w, const TimeStamp& t) { writeStamp<putDateTime>(w, t); }

void writeCount(JsonWriter& w, bool known, std::uint64_t count) {
  if (known) {
    w.number(count);
  } else {
    w.null();
  }
}

}  // namespace

void writeJsonHead(JsonWriter& w, const JsonHeadBlock& head) {
  w.beginObject();
  w.key("schema_version");
  w.number(head.schema_version);
  w.key("generator");
  w.string(head.generator);
  w.key("generated");
  writeDateTime(w, head.generated);
  w.key("last_access");
  writeDateTime(w, head.last_access);
  w.key("logged_since");
  if (head.has_logged_since) {
    writeDateTime(w, head.logged_since);
  } else {
    w.null();
  }
  w.key("totals");
  w.beginObject();
  w.key("unique_today");
  writeCount(w, head.has_today, head.unique_today);
  w.key("total_today");
  writeCount(w, head.has_today, head.total_today);
  w.key("unique");
  w.number(head.unique);
  w.key("total");
  w.number(head.total);
  w.endObject();
}

void endJsonDocument(JsonWriter& w) { w.endObject(); }

int DayTally::add(const TimeStamp& access_time, std::uint64_t visits) {
  std::uint64_t key = dateKeyOf(access_time);
  // Consecutive days of a month fall into distinct slots.
  RecentBlock& recent = recent_[(access_time.month * 32u + access_time.day) % kRecentSlots];
  if (recent.figures == nullptr || recent.key != key) {
    try {
      // Elements of the map stay where they are while it grows.
      recent = RecentBlock{key, &days_[key]};
    } catch (const std::bad_alloc&) {
      return -1;
    }
  }
  ++recent.figures->unique;
  recent.figures->total += visits;
  return 0;
}

void DayTally::figuresOf(const TimeStamp& t, std::uint64_t* unique, std::uint64_t* total) const {
  auto found = days_.find(dateKeyOf(t));
  *unique = found != days_.end() ? found->second.unique : 0;
  *total = found != days_.end() ? found->second.total : 0;
}

void DayTally::write(JsonWriter& w) const {
  std::vector<std::uint64_t> keys;
  keys.reserve(days_.size());
  for (const auto& day : days_) keys.push_back(day.first);
  std::sort(keys.begin(), keys.end());
  w.key("days");
  w.beginArray();
  for (std::uint64_t key : keys) {
    const Figures& day = days_.at(key);
    w.beginObject();
    w.key("date");
    writeDate(w, dateOfKey(key));
    w.key("unique");
    w.number(day.unique);
    w.key("total");
    w.number(day.total);
    w.endObject();
  }
  w.endArray();
}

namespace {

// "YYYY-MM", or "YYYY" for a year's figures (month 0), quoted.
void writePeriodName(JsonWriter& w, const PeriodFiguresBlock& period, bool month) {
  char* out = w.valueRoom(kStampText);
  *out++ = '"';
  out = putFour(out, period.year);
  if (month) {
    *out++ = '-';
    out = putTwo(out, period.month);
  }
  *out++ = '"';
  w.commit(out);
}

void writePeriods(JsonWriter& w, const char* name, const std::vector<PeriodFiguresBlock>& periods,
                  bool months) {
  w.key(name);
  w.beginArray();
  for (const PeriodFiguresBlock& period : periods) {
    w.beginObject();
    w.key(months ? "month" : "year");
    writePeriodName(w, period, months);
    w.key("unique");
    w.number(period.unique);
    w.key("total");
    w.number(period.total);
    w.endObject();
  }
  w.endArray();
}

}  // namespace

void writeJsonPeriods(JsonWriter& w, const PeriodTally& periods, std::uint64_t through_month,
                      Ushort through_year) {
  writePeriods(w, "months", periods.listMonths(through_month), true);
  writePeriods(w, "years", periods.listYears(through_year), false);
}

void beginJsonPages(JsonWriter& w) {
  w.key("pages");
  w.beginArray();
}

void beginJsonVisitors(JsonWriter& w) {
  w.key("visitors");
  w.beginArray();
}

void endJsonList(JsonWriter& w) { w.endArray(); }

// The most a day record takes: its member names and marks, a date and a
// time of 5-digit fields, and a 20-digit count.
constexpr std::size_t kDayRecordText = 128;

void writeJsonDayRecord(JsonWriter& w, const TimeStamp& access_time, std::uint64_t visits) {
  char* out = w.valueRoom(kDayRecordText);
  out = putLiteral(out, R"({"date":")");
  out = putDate(out, access_time);
  out = putLiteral(out, R"(","latest":")");
  out = putTime(out, access_time);
  out = putLiteral(out, R"(","visits":)");
  out = putJsonNumber(out, visits);
  *out++ = '}';
  w.commit(out);
}

void beginJsonPage(JsonWriter& w, const JsonPageBlock& page) {
  w.beginObject();
  w.key("id");
  w.string(page.id);
  w.key("label");
  w.string(page.label);
  w.key("today");
  writeCount(w, page.has_today, page.today);
  w.key("total");
  w.number(page.total);
  w.key("days");
  w.beginArray();
}

void endJsonPage(JsonWriter& w) {
  w.endArray();
  w.endObject();
}

void writeJsonAutomated(JsonWriter& w, const AutomatedSummaryBlock& automated) {
  w.key("automated");
  w.beginObject();
  w.key("days");
  w.beginArray();
  for (const AutomatedDayBlock& day : automated.days) {
    w.beginObject();
    w.key("date");
    writeDate(w, day.date);
    w.key("requests");
    w.number(day.requests);
    w.key("sites");
    w.number(day.sites);
    w.key("kinds");
    w.beginObject();
    for (int kind = AGENT_PERSON + 1; kind < kAgentKinds; ++kind) {
      w.key(agentKindName(static_cast<AgentKind>(kind)));
      w.number(day.kinds[kind]);
    }
    w.endObject();
    w.endObject();
  }
  w.endArray();
  w.key("agents");
  w.beginArray();
  for (const AutomatedAgentBlock& agent : automated.agents) {
    w.beginObject();
    w.key("name");
    w.string(agent.name);
    w.key("kind");
    w.string(agentKindName(agent.kind));
    w.key("requests");
    w.number(agent.requests);
    w.key("sites");
    w.number(agent.sites);
    w.endObject();
  }
  w.endArray();
  w.endObject();
}

// The member names and marks of a visitor up to the opening of its days,
// two times and a count, with some to spare.
constexpr std::size_t kVisitorText = 256;

void beginJsonVisitor(JsonWriter& w, const JsonVisitorBlock& visitor) {
  w.beginObject();
  const OptionalText site(visitor.site);
  const OptionalText country(visitor.country);
  const OptionalText country_name(visitor.country_name);
  char* out = w.membersRoom(kVisitorText + site.room() + country.room() + country_name.room());
  out = putLiteral(out, R"("site":)");
  out = putText(out, site);
  out = putLiteral(out, R"(,"country":)");
  out = putText(out, country);
  out = putLiteral(out, R"(,"country_name":)");
  out = putText(out, country_name);
  out = putLiteral(out, R"(,"total":)");
  out = putJsonNumber(out, visitor.total);
  out = putLiteral(out, R"(,"first_visit":")");
  out = putDateTime(out, visitor.first_visit);
  out = putLiteral(out, R"(","latest_visit":")");
  out = putDateTime(out, visitor.latest_visit);
  out = putLiteral(out, R"(","days":[)");
  w.commitOpened(out);
}

void endJsonVisitor(JsonWriter& w) {
  w.endArray();
  w.endObject();
}
