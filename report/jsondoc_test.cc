/*
 * Checks formatters that write JSON day records, visitor heads, stamps and day tallies against
 * plainer ways to get the same text. The first test drives two writers in step with random data,
 * one through the formatters and one through the reference functions here, and compares the whole
 * output. The others look for snprintf-made stamps in a generated head and compare a small tally
 * with text written by hand. A StringSink gathers what a writer sends and is read only after
 * finish() has returned 0.
 */
#include "report/jsondoc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

namespace {

// Appends each piece it is given, so the text can be compared however the writer splits its
// output.
class StringSink : public JsonSink {
 public:
  int write(const char* data, std::size_t size) override {
    text.append(data, size);
    return 0;
  }
  std::string text;
};

// Dates and times as printf writes them, field by field.
std::string dateOf(const TimeStamp& t) {
  char text[64];
  // %02u sets a minimum width, not a maximum: month 7 gives 07, month 65535 all five digits. Three
  // such fields and two dashes take 17 characters, well inside the 64.
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned{t.year}, unsigned{t.month},
                unsigned{t.day});
  return text;
}

std::string timeOf(const TimeStamp& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second});
  return text;
}

// A day record and a visitor's head through the writer's general calls, one
// member at a time: the reference for the formatters that write them whole.
void referenceDayRecord(JsonWriter& w, const TimeStamp& t, std::uint64_t visits) {
  w.beginObject();
  w.key("date");
  w.string(dateOf(t));
  w.key("latest");
  w.string(timeOf(t));
  w.key("visits");
  w.number(visits);
  w.endObject();
}

void referenceText(JsonWriter& w, const char* text) {
  if (text != nullptr) {
    w.string(text);
  } else {
    w.null();
  }
}

void referenceVisitor(JsonWriter& w, const JsonVisitorBlock& v) {
  w.beginObject();
  w.key("site");
  w.string(v.site);
  w.key("country");
  referenceText(w, v.country);
  w.key("country_name");
  referenceText(w, v.country_name);
  w.key("total");
  w.number(v.total);
  w.key("first_visit");
  w.string(dateOf(v.first_visit) + "T" + timeOf(v.first_visit));
  w.key("latest_visit");
  w.string(dateOf(v.latest_visit) + "T" + timeOf(v.latest_visit));
  w.key("days");
  // The array and the object stay open: the caller adds the day records and then calls
  // endJsonVisitor.
  w.beginArray();
}

// Fields of any size a damaged file can hold, mostly those of real dates.
TimeStamp randomStamp(std::mt19937& random) {
  // Of eight draws, about one takes any 16-bit value, one a value below 1000 and six a value below
  // usual. Zero is possible throughout, so field(13) mostly gives 0 to 12.
  auto field = [&random](unsigned usual) {
    unsigned kind = random() % 8;
    if (kind == 0) return static_cast<Ushort>(random() % 65536);
    if (kind == 1) return static_cast<Ushort>(random() % 1000);
    return static_cast<Ushort>(random() % usual);
  };
  return makeTimeStamp(field(3000), field(13), field(32), field(24), field(60), field(60));
}

std::uint64_t randomCount(std::mt19937_64& random) {
  switch (random() % 4) {
    case 0:
      return random();
    case 1:
      return random() % 100;
    default:
      // A shift of 0 to 63 spreads the counts over short and long numbers; a shift of 64 would be
      // undefined.
      return random() >> (random() % 64);
  }
}

// Site names and country names, some of them needing escapes.
std::string randomName(std::mt19937& random) {
  const char* const parts[] = {"www", ".example", ".de",          "\"",   "\\", "<",
                               "&",   "\xc3\xb4", "\xe2\x80\xa8", "\xff", "\n", "192.0.2.7"};
  std::string name;
  // Joins 0 to 8 parts, so a name may be empty or begin and end with a character to escape. The 12
  // is the number of parts above.
  for (unsigned n = random() % 9; n > 0; --n) name += parts[random() % 12];
  return name;
}

TEST(JsonDocTest, DayRecordsAndVisitorsAgreeWithTheMemberByMemberWriting) {
  std::mt19937 random(1130);
  std::mt19937_64 counts(2026);
  for (int round = 0; round < 3000; ++round) {
    std::string site = randomName(random);
    std::string code = randomName(random);
    std::string name = randomName(random);
    JsonVisitorBlock visitor;
    visitor.site = site.c_str();
    visitor.country = random() % 3 == 0 ? nullptr : code.c_str();
    visitor.country_name = random() % 3 == 0 ? nullptr : name.c_str();
    visitor.total = randomCount(counts);
    visitor.first_visit = randomStamp(random);
    visitor.latest_visit = randomStamp(random);
    struct Day {
      TimeStamp t;
      std::uint64_t visits;
    } days[4];
    unsigned day_count = random() % 5;
    for (unsigned i = 0; i < day_count; ++i)
      days[i] = Day{randomStamp(random), randomCount(counts)};

    // As in the document: visitors in a list of a wrapped object.
    StringSink fast_sink;
    StringSink reference_sink;
    JsonWriter fast(&fast_sink, kJsonWrapDepth);
    JsonWriter reference(&reference_sink, kJsonWrapDepth);
    for (JsonWriter* w : {&fast, &reference}) {
      w->beginObject();
      beginJsonVisitors(*w);
    }
    // The second copy follows a finished visitor, so the separator between list entries is
    // compared too.
    for (int copy = 0; copy < 2; ++copy) {
      beginJsonVisitor(fast, visitor);
      referenceVisitor(reference, visitor);
      for (unsigned i = 0; i < day_count; ++i) {
        writeJsonDayRecord(fast, days[i].t, days[i].visits);
        referenceDayRecord(reference, days[i].t, days[i].visits);
      }
      endJsonVisitor(fast);
      // The same call ends both, so the formatters must leave their writer nested as the single
      // calls leave the other.
      endJsonVisitor(reference);
    }
    for (JsonWriter* w : {&fast, &reference}) {
      endJsonList(*w);
      endJsonDocument(*w);
      ASSERT_EQ(w->finish(), 0);
    }
    ASSERT_EQ(fast_sink.text, reference_sink.text) << round;
  }
}

TEST(JsonDocTest, HeadAndTallyWriteTheirStampsAsPrintfDoes) {
  std::mt19937 random(22);
  for (int round = 0; round < 2000; ++round) {
    JsonHeadBlock head;
    head.generated = randomStamp(random);
    head.last_access = randomStamp(random);
    head.has_logged_since = true;
    head.logged_since = randomStamp(random);
    TimeStamp day = randomStamp(random);
    StringSink sink;
    JsonWriter w(&sink, kJsonWrapDepth);
    writeJsonHead(w, head);
    DayTally tally;
    ASSERT_EQ(tally.add(day, 3), 0);
    tally.write(w);
    endJsonDocument(w);
    ASSERT_EQ(w.finish(), 0);
    auto stamp = [](const TimeStamp& t) { return dateOf(t) + "T" + timeOf(t); };
    // The head's members stand on lines of their own with a space after the colon, the day entry
    // on one line without spaces. One record of 3 visits counts as unique 1, total 3.
    for (const std::string& want :
         {"\"generated\": \"" + stamp(head.generated) + "\",\n",
          "\"last_access\": \"" + stamp(head.last_access) + "\",\n",
          "\"logged_since\": \"" + stamp(head.logged_since) + "\",\n",
          "{\"date\":\"" + dateOf(day) + "\",\"unique\":1,\"total\":3}"}) {
      ASSERT_NE(sink.text.find(want), std::string::npos) << want << sink.text;
    }
  }
}

TEST(JsonDocTest, TallyCountsRecordsAndVisitsByDateWhateverTheOrder) {
  // Dates that share a recent slot, met in turn, and one date met often.
  const TimeStamp a = makeTimeStamp(2026, 11, 30, 1, 0, 0);
  const TimeStamp b = makeTimeStamp(2026, 9, 30, 2, 0, 0);   // the slot of a
  const TimeStamp c = makeTimeStamp(2025, 11, 30, 3, 0, 0);  // the slot of a
  const TimeStamp d = makeTimeStamp(2026, 12, 1, 23, 59, 59);
  DayTally tally;
  // Each record adds 1 to unique and its 2 visits to total: a comes three times, giving 3 and 6,
  // and b twice, giving 2 and 4. The entries must still come out in ascending order of date.
  for (const TimeStamp& t : {a, b, a, c, d, a, b, d, d}) ASSERT_EQ(tally.add(t, 2), 0);
  StringSink sink;
  JsonWriter w(&sink, 0);
  w.beginObject();
  tally.write(w);
  w.endObject();
  ASSERT_EQ(w.finish(), 0);
  EXPECT_EQ(sink.text,
            "{\"days\":[{\"date\":\"2025-11-30\",\"unique\":1,\"total\":2},"
            "{\"date\":\"2026-09-30\",\"unique\":2,\"total\":4},"
            "{\"date\":\"2026-11-30\",\"unique\":3,\"total\":6},"
            "{\"date\":\"2026-12-01\",\"unique\":3,\"total\":6}]}\n");
}

}  // namespace
