// Invariants:
// 1. Every member name of the document is written here and nowhere else,
//    in the order docs/hitcove.schema.json lists them.
// 2. Dates are "YYYY-MM-DD" and times "hh:mm:ss" with at least that many
//    digits, written as the fields stand: a damaged database's month 13 is
//    shown as 13, never refused.
// 3. The day tally counts day records, not visitors, for each date: the
//    figure the page's previous days show, also for a file that holds one
//    visitor's date twice.
#include "report/jsondoc.h"

#include <algorithm>
#include <charconv>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Appends value with at least width digits.
char* putNumber(char* out, unsigned value, int width) {
  char digits[8];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  for (auto n = static_cast<int>(end - digits); n < width; ++n) *out++ = '0';
  return std::copy(digits, end, out);
}

// "YYYY-MM-DD" into out; returns the end.
char* putDate(char* out, const TimeStamp& t) {
  out = putNumber(out, t.year, 4);
  *out++ = '-';
  out = putNumber(out, t.month, 2);
  *out++ = '-';
  return putNumber(out, t.day, 2);
}

// "hh:mm:ss" into out; returns the end.
char* putTime(char* out, const TimeStamp& t) {
  out = putNumber(out, t.hour, 2);
  *out++ = ':';
  out = putNumber(out, t.minute, 2);
  *out++ = ':';
  return putNumber(out, t.second, 2);
}

// Room for a date and a time of six 5-digit fields.
constexpr std::size_t kStampText = 48;

void writeDate(JsonWriter& w, const TimeStamp& t) {
  char text[kStampText];
  w.string(std::string_view(text, static_cast<std::size_t>(putDate(text, t) - text)));
}

void writeTime(JsonWriter& w, const TimeStamp& t) {
  char text[kStampText];
  w.string(std::string_view(text, static_cast<std::size_t>(putTime(text, t) - text)));
}

// "YYYY-MM-DDThh:mm:ss", the local time without a zone.
void writeDateTime(JsonWriter& w, const TimeStamp& t) {
  char text[kStampText];
  char* end = putDate(text, t);
  *end++ = 'T';
  end = putTime(end, t);
  w.string(std::string_view(text, static_cast<std::size_t>(end - text)));
}

void writeCount(JsonWriter& w, bool known, std::uint64_t count) {
  if (known) {
    w.number(count);
  } else {
    w.null();
  }
}

void writeText(JsonWriter& w, const char* text) {
  if (text != nullptr) {
    w.string(text);
  } else {
    w.null();
  }
}

std::uint64_t dateKey(const TimeStamp& t) {
  return (std::uint64_t{t.year} << 32) | (std::uint64_t{t.month} << 16) | t.day;
}

TimeStamp dateOfKey(std::uint64_t key) {
  return makeTimeStamp(static_cast<Ushort>(key >> 32), static_cast<Ushort>(key >> 16),
                       static_cast<Ushort>(key));
}

}  // namespace

void writeJsonHead(JsonWriter& w, const JsonHeadBlock& head) {
  w.beginObject();
  w.key("schema_version");
  w.number(kJsonSchemaVersion);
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
  try {
    Figures& day = days_[dateKey(access_time)];
    ++day.unique;
    day.total += visits;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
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

void beginJsonPages(JsonWriter& w) {
  w.key("pages");
  w.beginArray();
}

void beginJsonVisitors(JsonWriter& w) {
  w.key("visitors");
  w.beginArray();
}

void endJsonList(JsonWriter& w) { w.endArray(); }

void writeJsonDayRecord(JsonWriter& w, const TimeStamp& access_time, std::uint64_t visits) {
  w.beginObject();
  w.key("date");
  writeDate(w, access_time);
  w.key("latest");
  writeTime(w, access_time);
  w.key("visits");
  w.number(visits);
  w.endObject();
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

void beginJsonVisitor(JsonWriter& w, const JsonVisitorBlock& visitor) {
  w.beginObject();
  w.key("site");
  w.string(visitor.site);
  w.key("country");
  writeText(w, visitor.country);
  w.key("country_name");
  writeText(w, visitor.country_name);
  w.key("total");
  w.number(visitor.total);
  w.key("first_visit");
  writeDateTime(w, visitor.first_visit);
  w.key("latest_visit");
  writeDateTime(w, visitor.latest_visit);
  w.key("days");
  w.beginArray();
}

void endJsonVisitor(JsonWriter& w) {
  w.endArray();
  w.endObject();
}
