/*
 * Exercises the in-memory visitor database through its public functions, with made-up requests
 * recorded by addSiteToSiteDatabase and the results read back from the global list site_visitors.
 * Most tests share a fixture that empties that list first, because the list, its index and the
 * header outlive a single test. The tally has its own test on hand-built day lists. Failed
 * allocations are provoked with failRecordAllocation, and each such test then checks that nothing
 * was half recorded. The later tests compare the one-walk summary, its kept totals and the month
 * and year figures with the single operations or with a plain recount, so a change in one path
 * that the other does not follow shows up here.
 */
#include "records/sitetool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "records/periodtally.h"
#include "records/recordmemory.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::numbered;

class SiteDatabaseTest : public ::testing::Test {
 protected:
  // The database is global, so without this a test would start with the visitors of the one before
  // it.
  void SetUp() override { initSiteDatabase(); }
  // Switches a provoked allocation failure off even when an ASSERT left the test early; otherwise
  // it would strike in whichever test runs next.
  void TearDown() override { failRecordAllocation(0); }

  // A stamp in May 2026, at noon unless told otherwise, so most tests need to name only the day.
  static TimeStamp at(Ushort day, Ushort hour = 12, Ushort minute = 0, Ushort second = 0) {
    return makeTimeStamp(2026, 5, day, hour, minute, second);
  }
  // The stamp is taken by value so that a temporary such as at(3) has an address to hand on.
  static Int add(const std::string& site, TimeStamp t) {
    return addSiteToSiteDatabase(site.c_str(), &t);
  }
  // Walks the list by its next pointers, so the result shows the order of the visitors as well as
  // their names.
  static std::vector<std::string> names() {
    std::vector<std::string> out;
    for (VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) out.push_back(v->site_id);
    return out;
  }
  // Searches the list itself and not the index, which makes it an independent answer to compare
  // the index's lookups with.
  static VisitorEntryBlock* find(const std::string& site) {
    for (VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
      if (site == v->site_id) return v;
    }
    return nullptr;
  }
  // The dates (day of month) and counts of a visitor's day list, in list order.
  static std::vector<std::pair<int, int>> days(const VisitorEntryBlock* v) {
    std::vector<std::pair<int, int>> out;
    for (const TimeStampBlock* d = v->time_list; d != nullptr; d = d->next) {
      out.emplace_back(d->access_time.day, d->access_count);
    }
    return out;
  }
};

// Does not stop the test on a mismatch, so the remaining checks of a case still run and report.
void expectStamp(const TimeStamp& got, const TimeStamp& want) {
  EXPECT_EQ(compareTimeStamps(&got, &want), 0)
      << got.year << "-" << got.month << "-" << got.day << " " << got.hour << ":" << got.minute
      << ":" << got.second;
}

TEST_F(SiteDatabaseTest, InitialisingSetsTheCutOffTo1990AndEmptiesTheList) {
  // A header date well after 1990 makes sure that the reset is really written and was not there
  // already.
  site_db.last_access = makeTimeStamp(2030, 1, 1);
  ASSERT_EQ(add("a.example", at(1)), 0);
  initSiteDatabase();
  EXPECT_EQ(site_visitors, nullptr);
  expectStamp(site_db.last_access, makeTimeStamp(1990, 1, 1, 0, 0, 0));
  // The same name again after the reset: an index still holding the old visitor would count the
  // request there and leave the new list empty.
  ASSERT_EQ(add("a.example", at(1)), 0);
  EXPECT_EQ(names(), std::vector<std::string>{"a.example"});
}

TEST_F(SiteDatabaseTest, RequestsOnOneDateCountUpAndKeepTheLatestTime) {
  // One request, then the count and the stored time expected after it; the steps build on each
  // other, so their order matters.
  struct Step {
    TimeStamp time;
    int count;
    TimeStamp kept;
  };
  const Step steps[] = {
      {at(3, 10), 1, at(3, 10)},          // creates the visitor
      {at(3, 9), 2, at(3, 10)},           // earlier in the day: time kept
      {at(3, 11, 30), 3, at(3, 11, 30)},  // later: replaces it
      {at(3, 11, 30), 4, at(3, 11, 30)},  // equal: kept
  };
  for (const Step& s : steps) {
    ASSERT_EQ(add("host.example", s.time), 0);
    VisitorEntryBlock* v = site_visitors;
    ASSERT_NE(v, nullptr);
    // All four requests must stay with one visitor and one day record; a second block in either
    // list means that a lookup missed.
    ASSERT_EQ(v->next, nullptr);
    ASSERT_NE(v->time_list, nullptr);
    EXPECT_EQ(v->time_list->next, nullptr);
    EXPECT_EQ(v->time_list->access_count, s.count);
    expectStamp(v->time_list->access_time, s.kept);
  }
}

// Dates arrive as 10, 12, 4, 10, 12, 12. The day list keeps the order in which dates first came
// and is not sorted, so 4 stands last although it is the earliest, and each repeat finds its own
// record: 2, 3 and 1 requests.
TEST_F(SiteDatabaseTest, AnEarlierDateIsAppendedAtTheEndOfTheDayList) {
  ASSERT_EQ(add("s", at(10)), 0);
  ASSERT_EQ(add("s", at(12)), 0);
  ASSERT_EQ(add("s", at(4)), 0);
  ASSERT_EQ(add("s", at(10)), 0);
  ASSERT_EQ(add("s", at(12)), 0);
  ASSERT_EQ(add("s", at(12)), 0);
  EXPECT_EQ(days(site_visitors), (std::vector<std::pair<int, int>>{{10, 2}, {12, 3}, {4, 1}}));
}

// Five requests give four visitors: upper case, a trailing space and a missing last letter each
// make another name, and only the fifth repeats the second, whose count becomes 2.
TEST_F(SiteDatabaseTest, NamesAreComparedByteForByteAsWholeStrings) {
  for (const char* site :
       {"Host.example", "host.example", "host.example ", "host.exampl", "host.example"}) {
    ASSERT_EQ(add(site, at(1)), 0);
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Host.example", "host.example", "host.example ",
                                               "host.exampl"}));
  EXPECT_EQ(find("host.example")->time_list->access_count, 2);
}

// The first three names share their first 79 characters and so become one visitor with a count of
// 3, which holds only if the cut comes before the lookup. The name of 78 characters is short
// enough to stay whole and is a visitor of its own.
TEST_F(SiteDatabaseTest, LongNamesAreCutTo79CharactersAndLandOnOneVisitor) {
  const std::string prefix(79, 'x');
  ASSERT_EQ(add(prefix + "a", at(1)), 0);                    // 80 characters
  ASSERT_EQ(add(prefix + std::string(121, 'b'), at(1)), 0);  // 200 characters
  ASSERT_EQ(add(prefix, at(1)), 0);                          // exactly 79
  ASSERT_EQ(add(prefix.substr(0, 78), at(1)), 0);            // a different site
  ASSERT_EQ(names(), (std::vector<std::string>{prefix, prefix.substr(0, 78)}));
  EXPECT_EQ(site_visitors->time_list->access_count, 3);
}

TEST_F(SiteDatabaseTest, SiteStatisticsChooseFirstAndLastVisitByDateAlone) {
  // Day list in the order 14 (2 requests), 20 (1), 9 (4): unsorted on purpose.
  ASSERT_EQ(add("s", at(14, 8)), 0);
  ASSERT_EQ(add("s", at(14, 23, 5)), 0);
  ASSERT_EQ(add("s", at(20, 1)), 0);
  // These four requests come at 6, 7, 8 and 9 o'clock on the 9th, and the day record keeps the
  // latest, so the first visit expected below is 9 May at 9:00 and not at 6:00.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(add("s", at(9, static_cast<Ushort>(6 + i))), 0);

  struct Case {
    TimeStamp asked;
    Ulong daily;
  };
  // The hours asked for differ from the recorded ones on purpose, since only the date may decide.
  // The 15th has no record and must give 0.
  const Case cases[] = {{at(14, 0), 2}, {at(20, 23), 1}, {at(9, 5), 4}, {at(15), 0}};
  for (const Case& c : cases) {
    // Starting at 99 shows up a result that is not written, above all the 0 expected for a day
    // without requests.
    Ulong unique = 99, total = 99, daily = 99;
    TimeStamp first, last;
    getSiteStatistics(site_visitors, &c.asked, &unique, &total, &first, &last, &daily);
    // For a single visitor unique is the number of its day records, here 14, 20 and 9; the total
    // is 2 + 1 + 4.
    EXPECT_EQ(unique, 3u);
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(daily, c.daily) << c.asked.day;
    expectStamp(first, at(9, 9));  // the latest time of that earliest day
    expectStamp(last, at(20, 1));
  }
}

TEST_F(SiteDatabaseTest, SiteStatisticsWithoutADateLeaveTheDailyResultAlone) {
  ASSERT_EQ(add("s", at(2)), 0);
  Ulong unique = 0, total = 0;
  TimeStamp first, last;
  // The last argument is null as well, so a write to the daily result would go through a null
  // pointer.
  getSiteStatistics(site_visitors, nullptr, &unique, &total, &first, &last, nullptr);
  EXPECT_EQ(unique, 1u);
  EXPECT_EQ(total, 1u);
  expectStamp(first, at(2));
  expectStamp(last, at(2));
}

TEST_F(SiteDatabaseTest, DatesAtTheLimitsNeverReplaceTheStartingVisits) {
  const TimeStamp top = makeTimeStamp(2099, 12, 31, 23, 59, 59);
  const TimeStamp bottom = makeTimeStamp(1990, 1, 1, 0, 0, 0);
  struct Case {
    TimeStamp only_record;
    TimeStamp first, last;
  };
  // A record must be strictly before the upper bound's date to become the first visit, and
  // strictly after the lower bound's to become the last. The record of 31 December 2099 is
  // therefore the last visit while the first stays at the bound, and the one of 1 January 1990 is
  // the reverse.
  const Case cases[] = {
      {makeTimeStamp(2099, 12, 31, 10), top, makeTimeStamp(2099, 12, 31, 10)},
      {makeTimeStamp(1990, 1, 1, 10), makeTimeStamp(1990, 1, 1, 10), bottom},
  };
  for (const Case& c : cases) {
    initSiteDatabase();
    ASSERT_EQ(addSiteToSiteDatabase("s", &c.only_record), 0);
    Ulong unique, total;
    TimeStamp first, last;
    getSiteStatistics(site_visitors, nullptr, &unique, &total, &first, &last, nullptr);
    expectStamp(first, c.first);
    expectStamp(last, c.last);
  }
}

struct TallyDayEntry {
  TimeStamp access_time;
  Ushort count;
};

// One day list and the figures expected of it. The total has 64 bits here, as in the tally, so
// that the last case can hold a sum that 32 bits cannot.
struct TallyCase {
  const char* what;
  std::vector<TallyDayEntry> days;  // in list order; dates may repeat, as in a damaged file
  TimeStamp today;
  std::uint64_t total;
  Ulong daily_total;
  Ulong daily_records;
  TimeStamp first;
  TimeStamp last;
};

// Every report takes a visitor's figures from the tally, so its rules are
// held here case by case: the first record of a date wins a tie, dates past
// the bounds are taken, today's count is the last record of today's date.
TEST(VisitorTallyTest, TableOfDayListsGivesTheFiguresOfEveryReport) {
  const TimeStamp top = kLatestStamp;
  const TimeStamp bottom = kEarliestAccess;
  const TimeStamp may1 = makeTimeStamp(2026, 5, 1, 12);
  // In the case with dates given twice the counts 5 + 6 + 1 + 1 make 13. Today's count is 6, from
  // the later record of 1 May, but the last visit is 7:00, from the earlier one, because a record
  // of an equal date does not replace the one already taken. The first visit is 30 April at 10:00
  // for the same reason.
  const TallyCase cases[] = {
      {"no day records", {}, may1, 0, 0, 0, top, bottom},
      {"one record, today",
       {{makeTimeStamp(2026, 5, 1, 8), 3}},
       may1,
       3,
       3,
       1,
       makeTimeStamp(2026, 5, 1, 8),
       makeTimeStamp(2026, 5, 1, 8)},
      {"unsorted dates, earliest and latest in the middle",
       {{makeTimeStamp(2026, 5, 14, 8), 2},
        {makeTimeStamp(2026, 5, 20, 1), 1},
        {makeTimeStamp(2026, 5, 9, 9), 4},
        {makeTimeStamp(2026, 5, 12, 0), 1}},
       may1,
       8,
       0,
       0,
       makeTimeStamp(2026, 5, 9, 9),
       makeTimeStamp(2026, 5, 20, 1)},
      {"one date twice: the first record of it is the visit, the last is today's count",
       {{makeTimeStamp(2026, 5, 1, 7), 5},
        {makeTimeStamp(2026, 5, 1, 23), 6},
        {makeTimeStamp(2026, 4, 30, 10), 1},
        {makeTimeStamp(2026, 4, 30, 22), 1}},
       may1,
       13,
       6,
       2,
       makeTimeStamp(2026, 4, 30, 10),
       makeTimeStamp(2026, 5, 1, 7)},
      // (A record of either bound's own date: DatesAtTheLimitsNeverReplaceTheStartingVisits.)
      {"records past the bounds are taken",
       {{makeTimeStamp(2100, 1, 1, 10), 1}, {makeTimeStamp(1989, 12, 31, 10), 1}},
       may1,
       2,
       0,
       0,
       makeTimeStamp(1989, 12, 31, 10),
       makeTimeStamp(2100, 1, 1, 10)},
      {"a total past 32 bits is kept whole",
       std::vector<TallyDayEntry>(65538, TallyDayEntry{makeTimeStamp(2026, 5, 2, 1), 65535}), may1,
       std::uint64_t{65538} * 65535, 0, 0, makeTimeStamp(2026, 5, 2, 1),
       makeTimeStamp(2026, 5, 2, 1)},
  };
  for (const TallyCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The same records as a visitor's day list, for tallyVisitor.
    std::vector<TimeStampBlock> blocks(c.days.size());
    for (std::size_t i = 0; i < c.days.size(); ++i) {
      // Links each block to its neighbour in the vector, the last one to null. The vector must
      // have its full size before this, because growing it would move the blocks and leave the
      // next pointers dangling.
      blocks[i] = TimeStampBlock{i + 1 < c.days.size() ? &blocks[i + 1] : nullptr,
                                 c.days[i].access_time, c.days[i].count};
    }
    VisitorEntryBlock visitor{};
    visitor.time_list = blocks.empty() ? nullptr : blocks.data();
    // The tally's first and last point into blocks, so blocks must outlive every check below.
    const VisitorTallyBlock tally = tallyVisitor(&visitor, dateKeyOf(c.today));
    EXPECT_EQ(tally.records, c.days.size());
    EXPECT_EQ(tally.total, c.total);
    EXPECT_EQ(tally.daily_total, c.daily_total);
    EXPECT_EQ(tally.daily_records, c.daily_records);
    expectStamp(*tally.first, c.first);
    expectStamp(*tally.last, c.last);

    const VisitorFiguresBlock f = figuresOfTally(&visitor, tally);
    // The figures keep the low 32 bits only: in the last case 65538 * 65535 is 4295032830, of
    // which 65534 remains after taking off 4294967296.
    EXPECT_EQ(f.total, static_cast<Ulong>(c.total));
    expectStamp(f.first_visit, c.first);
    expectStamp(f.last_visit, c.last);

    // Without a day of today nothing counts as today's, whatever the dates.
    const VisitorTallyBlock undated = tallyVisitor(&visitor, kNoDateKey);
    EXPECT_EQ(undated.daily_records, 0U);
    EXPECT_EQ(undated.daily_total, 0U);
  }
}

TEST_F(SiteDatabaseTest, ADayCountStopsAt65535WhileTotalsGoOnInThirtyTwoBits) {
  // One request more than the 16-bit count can hold: the last is still accepted with 0, but the
  // count stays at 65535 instead of wrapping to 0.
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(add("busy", at(1)), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(add("busy", at(2)), 0);
  EXPECT_EQ(site_visitors->time_list->access_count, 65535);
  Ulong unique, total;
  TimeStamp first, last;
  getSiteStatistics(site_visitors, nullptr, &unique, &total, &first, &last, nullptr);
  // 65535 from the first day and 10 from the second. The request past the limit is missing from
  // the total too, as totals are sums of the day counts.
  EXPECT_EQ(total, 65545u);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(add("other", at(1)), 0);
  TimeStamp day1 = at(1);
  getDailySiteStatistics(&day1, &unique, &total);
  EXPECT_EQ(unique, 2u);
  // Two visitors with 65535 each on the first day; the overall total below adds the 10 requests of
  // the second day.
  EXPECT_EQ(total, 131070u);
  getOverallSiteStatistics(&unique, &total);
  EXPECT_EQ(unique, 2u);
  EXPECT_EQ(total, 131080u);
}

TEST_F(SiteDatabaseTest, DailyAndOverallTotalsCountSitesAndRequests) {
  Ulong unique = 9, total = 9;
  TimeStamp day1 = at(1);
  getOverallSiteStatistics(&unique, &total);
  EXPECT_EQ(unique, 0u);
  EXPECT_EQ(total, 0u);
  // Set to 9 again so that the zeros checked next must come from this call and not from the one
  // before.
  unique = total = 9;
  getDailySiteStatistics(&day1, &unique, &total);
  EXPECT_EQ(unique, 0u);
  EXPECT_EQ(total, 0u);

  ASSERT_EQ(add("a", at(1, 1)), 0);
  ASSERT_EQ(add("a", at(1, 2)), 0);
  ASSERT_EQ(add("b", at(1, 3)), 0);
  ASSERT_EQ(add("b", at(2, 3)), 0);
  ASSERT_EQ(add("c", at(3, 3)), 0);
  struct Case {
    Ushort day;
    Ulong unique, total;
  };
  // The days' totals 3 + 1 + 1 add up to the overall 5, but their visitors 2 + 1 + 1 exceed the
  // overall 3, because b came on two days and counts once overall.
  for (const Case& c : {Case{1, 2, 3}, Case{2, 1, 1}, Case{3, 1, 1}, Case{4, 0, 0}}) {
    TimeStamp t = at(c.day, 0);  // the time of day does not matter
    getDailySiteStatistics(&t, &unique, &total);
    EXPECT_EQ(unique, c.unique) << c.day;
    EXPECT_EQ(total, c.total) << c.day;
  }
  getOverallSiteStatistics(&unique, &total);
  EXPECT_EQ(unique, 3u);
  EXPECT_EQ(total, 5u);
}

TEST_F(SiteDatabaseTest, ListsAreEmptyWithoutWritingTheResult) {
  VisitorEntryBlock* marker[1];
  // The result points at a local array only to have a known address to compare with; nothing is
  // read through it.
  VisitorEntryBlock** result = marker;
  TimeStamp t = at(1);
  EXPECT_EQ(getCompList(&result), 0);
  EXPECT_EQ(getDailyList(&t, &result), 0);
  // Now the list has a visitor, but none on the day asked for, which must count as empty as well.
  ASSERT_EQ(add("a", at(2)), 0);
  EXPECT_EQ(getDailyList(&t, &result), 0);
  EXPECT_EQ(result, marker);
}

TEST_F(SiteDatabaseTest, ListsFollowTheOrderOfFirstRecording) {
  // Pairs of site and day. On day 2, a comes before c, yet the daily list has c first: it follows
  // the visitors' order in the list and not the order of that day's requests.
  const char* requests[][2] = {{"c", "1"}, {"a", "2"}, {"c", "2"}, {"b", "1"},
                               {"a", "1"}, {"d", "2"}, {"b", "1"}};
  for (auto& r : requests) ASSERT_EQ(add(r[0], at(static_cast<Ushort>(std::atoi(r[1])))), 0);

  VisitorEntryBlock** all = nullptr;
  ASSERT_EQ(getCompList(&all), 4);
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) got.push_back(all[i]->site_id);
  EXPECT_EQ(got, (std::vector<std::string>{"c", "a", "b", "d"}));
  std::free(all);

  TimeStamp day2 = at(2);
  VisitorEntryBlock** daily = nullptr;
  ASSERT_EQ(getDailyList(&day2, &daily), 3);
  got.clear();
  for (int i = 0; i < 3; ++i) got.push_back(daily[i]->site_id);
  EXPECT_EQ(got, (std::vector<std::string>{"c", "a", "d"}));
  std::free(daily);
}

TEST_F(SiteDatabaseTest, FirstSiteIsTheHolderOfTheEarliestDayRecord) {
  // With an empty list the stamp must stay as it is. It still holds 1 May at the second call,
  // earlier than every record added, so a search that started from the caller's value would find
  // nobody.
  TimeStamp when = at(1);
  EXPECT_EQ(getFirstSiteStatistics(&when), nullptr);
  expectStamp(when, at(1));

  ASSERT_EQ(add("late", at(9, 8)), 0);
  ASSERT_EQ(add("mixed", at(12)), 0);
  ASSERT_EQ(add("mixed", at(5, 7)), 0);  // earliest record, not the visitor's first
  ASSERT_EQ(add("tie", at(5, 7)), 0);    // equal stamp later in the list: loses
  ASSERT_EQ(add("day-earlier-time-later", at(5, 8)), 0);
  // The holder is neither the first visitor in the list nor found by its first day record, so the
  // search has to look through whole day lists.
  VisitorEntryBlock* first = getFirstSiteStatistics(&when);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->site_id, "mixed");
  expectStamp(when, at(5, 7));
  EXPECT_EQ(getFirstSiteStatistics(), first);
}

// A record equal to the upper limit is not earlier than it, so the answer is null although the
// list holds a visitor. Callers must not take null to mean an empty list.
TEST_F(SiteDatabaseTest, FirstSiteIsNullWhenEveryRecordIsAtTheUpperLimit) {
  TimeStamp end = makeTimeStamp(2099, 12, 31, 23, 59, 59);
  ASSERT_EQ(addSiteToSiteDatabase("s", &end), 0);
  EXPECT_EQ(getFirstSiteStatistics(), nullptr);
}

TEST_F(SiteDatabaseTest, ManySitesEachLandOnTheirOwnVisitorInOrder) {
  const int kSites = 20000;
  // The rounds are the outer loop, so each site returns only after all the others have been
  // recorded, and the index has grown well past its first size between a site's first visit and
  // its second.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < kSites; ++i) {
      ASSERT_EQ(add(numbered("host", i) + ".example", at(static_cast<Ushort>(1 + round))), 0);
    }
  }
  int n = 0;
  for (VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next, ++n) {
    ASSERT_EQ(std::string(v->site_id), numbered("host", n) + ".example");
    ASSERT_EQ(days(v), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
  }
  EXPECT_EQ(n, kSites);
}

TEST_F(SiteDatabaseTest, AlternatingDatesStillCountOnTheirOwnDays) {
  // The dates jump back and forth, so the record used last is often the wrong one: day 1 must be
  // found again after days 2 and 3 were added, and no date may get a second record.
  for (Ushort d : {1, 2, 1, 3, 2, 1}) ASSERT_EQ(add("s", at(d)), 0);
  EXPECT_EQ(days(site_visitors), (std::vector<std::pair<int, int>>{{1, 3}, {2, 2}, {3, 1}}));
}

// The hints as the log phase gives them (the slot twelve visits ahead, the
// visitor six ahead, the day two ahead), some for another site than the
// one that comes and some left out, while the index grows under them: the
// visitors and their days are those of the same visits without hints.
TEST_F(SiteDatabaseTest, HintsChangeNothingEvenWhenStaleOrWrong) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(17);
  std::vector<std::string> sites;
  std::vector<TimeStamp> times;
  for (int i = 0; i < 6000; ++i) {
    // The range widens as i grows, from the single name h0 at the start to 1500 names at the end.
    // Known sites keep coming back while new ones go on appearing, which makes the index grow
    // while hints are pending.
    const int n = static_cast<int>(rng() % (1 + static_cast<unsigned>(i) / 4));
    sites.push_back(numbered("h", n) + ".example");
    times.push_back(at(static_cast<Ushort>(1 + i / 400)));
  }
  using Snapshot = std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>>;
  // Copies names, dates and counts instead of keeping pointers, since the blocks of the first run
  // do not survive the initSiteDatabase that comes before the second.
  auto snapshot = [] {
    Snapshot out;
    for (VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
      out.emplace_back(v->site_id, days(v));
    }
    return out;
  };
  for (std::size_t i = 0; i < sites.size(); ++i) ASSERT_EQ(add(sites[i], times[i]), 0);
  const Snapshot want = snapshot();

  initSiteDatabase();
  // A ring of hints, with visit k using block k % 16. The farthest hint is twelve visits ahead, so
  // a block is not refilled before its visit has come. It is declared after initSiteDatabase
  // because hints from before it must not be used.
  SiteHintBlock hints[16];
  for (std::size_t i = 0; i < sites.size(); ++i) {
    // About one hint in five is left out. Its block then still holds the hint of an earlier visit,
    // or nothing yet at the start, and the two later steps run on it all the same.
    if (i + 12 < sites.size() && rng() % 5 != 0) {
      // About one hint in seven is for a site drawn at random, which may not be in the list yet.
      const std::string& hinted = rng() % 7 == 0 ? sites[rng() % sites.size()] : sites[i + 12];
      prefetchSiteSlot(hinted.c_str(), &hints[(i + 12) % 16]);
    }
    if (i + 6 < sites.size()) prefetchSiteVisitor(&hints[(i + 6) % 16]);
    if (i + 2 < sites.size()) prefetchSiteDay(hints[(i + 2) % 16]);
    ASSERT_EQ(add(sites[i], times[i]), 0);
  }
  EXPECT_EQ(snapshot(), want);
}

// At nearly half load a good share of the visitors stand past their first
// slot; the hint must follow the probe to them, or their lookups wait.
TEST_F(SiteDatabaseTest, HintsFindEveryVisitorWhereverItsSlotIs) {
  std::vector<std::string> sites;
  // 500 sites stay just below the 512 after which the next new one makes the index grow, so the
  // slots are as crowded as they get.
  for (int i = 0; i < 500; ++i) sites.push_back(numbered("h", i) + ".example");
  for (const std::string& site : sites) ASSERT_EQ(add(site, at(1)), 0);
  for (const std::string& site : sites) {
    SiteHintBlock hint;
    prefetchSiteSlot(site.c_str(), &hint);
    prefetchSiteVisitor(&hint);
    EXPECT_EQ(hint.visitor, find(site.c_str())) << site;
  }
  SiteHintBlock stranger;
  // A name that was never recorded must end with null and not with some visitor met on the way.
  prefetchSiteSlot("never.example", &stranger);
  prefetchSiteVisitor(&stranger);
  EXPECT_EQ(stranger.visitor, nullptr);
}

// Each failing allocation of a request leaves the database as it was.
TEST_F(SiteDatabaseTest, OutOfMemoryRecordsNothing) {
  struct Case {
    const char* site;
    Ushort day;
  };
  // A new visitor, a new day of a known visitor, and a further request on a day already recorded.
  for (const Case& c : {Case{"new", 1}, Case{"known", 2}, Case{"known", 1}}) {
    // Fails the first allocation of the request, then the second, and so on until the request
    // succeeds, so every point of failure is tried without the test having to know how many there
    // are.
    for (int nth = 1;; ++nth) {
      initSiteDatabase();
      ASSERT_EQ(add("known", at(1)), 0);
      failRecordAllocation(nth, true);
      Int rc = add(c.site, at(c.day));
      // Switched off before the checks and before the next round builds its database again.
      failRecordAllocation(0);
      if (rc == 0) break;  // the request needs fewer allocations than nth
      EXPECT_EQ(rc, -1);
      EXPECT_EQ(names(), std::vector<std::string>{"known"});
      EXPECT_EQ(days(find("known")), (std::vector<std::pair<int, int>>{{1, 1}}));
    }
  }
}

TEST_F(SiteDatabaseTest, AnIndexThatCannotGrowRecordsNothing) {
  // Enough sites that the next new one makes the index grow.
  std::vector<std::string> before;
  for (int i = 0; i < 512; ++i) {
    before.push_back(numbered("s", i));
    ASSERT_EQ(add(before.back(), at(1)), 0);
  }
  // The first allocation of the next new site is the larger index, so it fails before any visitor
  // is made.
  failRecordAllocation(1);
  EXPECT_EQ(add("one-too-many", at(1)), -1);
  EXPECT_EQ(names(), before);
  // Each known site must still be found through the old index; the unchanged names below prove
  // that none was entered a second time.
  for (const std::string& site : before) ASSERT_EQ(add(site, at(1)), 0);
  EXPECT_EQ(names(), before);
  // The failure struck only once, so the same name is accepted now and the index grows after all.
  ASSERT_EQ(add("one-too-many", at(1)), 0);
  // One request from the filling and one from the round after the failure.
  EXPECT_EQ(find("s511")->time_list->access_count, 2);
}

// A visitor may enter the list only with a day record, as time_list is never null there. If the
// block were linked before its day record was made, a nameable visitor without days would stand
// between known and other.
TEST_F(SiteDatabaseTest, ANewVisitorWhoseDayRecordFailsLeavesNoBlockBehind) {
  ASSERT_EQ(add("known", at(1)), 0);
  failRecordAllocation(2);  // the visitor block succeeds, its day record fails
  EXPECT_EQ(add("new", at(1)), -1);
  ASSERT_EQ(add("other", at(1)), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"known", "other"}));
  EXPECT_STREQ(site_visitors->next->site_id, "other");
  EXPECT_EQ(site_visitors->next->time_list->access_count, 1);
}

TEST_F(SiteDatabaseTest, ListsOutOfMemoryFailWithoutWritingTheResult) {
  ASSERT_EQ(add("a", at(1)), 0);
  VisitorEntryBlock* marker[1];
  VisitorEntryBlock** result = marker;
  TimeStamp t = at(1);
  failRecordAllocation(1);
  EXPECT_EQ(getCompList(&result), -1);
  // Set again because the first failure was used up by getCompList.
  failRecordAllocation(1);
  EXPECT_EQ(getDailyList(&t, &result), -1);
  EXPECT_EQ(result, marker);
}

}  // namespace

namespace {

// The summary must give, visitor by visitor and in total, what the single
// operations give: the report takes its figures from one or the other.
void expectSummaryMatchesOperations(const TimeStamp& today) {
  SiteSummaryBlock summary;
  ASSERT_EQ(summarizeSites(&today, &summary), 0);
  Ulong unique = 0;
  Ulong total = 0;
  getOverallSiteStatistics(&unique, &total);
  EXPECT_EQ(summary.unique, unique);
  EXPECT_EQ(summary.total, total);
  getDailySiteStatistics(&today, &unique, &total);
  EXPECT_EQ(summary.daily_unique, unique);
  EXPECT_EQ(summary.daily_total, total);
  TimeStamp first_time{};
  const VisitorEntryBlock* first = getFirstSiteStatistics(&first_time);
  EXPECT_EQ(summary.first_site, first);
  // The stamp is compared only when there is a holder, since getFirstSiteStatistics leaves it
  // alone otherwise.
  if (first != nullptr) expectStamp(summary.first_time, first_time);
  SiteSummaryBlock totals;
  // Asked right after a summary of the same date with the list unchanged, which is when the totals
  // are taken over without a walk; KeptTotalsFollowEveryChangeAndDate covers the other situations.
  summarizeSiteTotals(&today, &totals);
  EXPECT_EQ(totals.unique, summary.unique);
  EXPECT_EQ(totals.total, summary.total);
  EXPECT_EQ(totals.daily_unique, summary.daily_unique);
  EXPECT_EQ(totals.daily_total, summary.daily_total);
  EXPECT_EQ(totals.first_site, summary.first_site);
  EXPECT_EQ(totals.visitors, nullptr);

  VisitorEntryBlock** all = nullptr;
  Long count = getCompList(&all);
  // An empty list gives 0 and leaves all null, which std::free accepts below.
  ASSERT_EQ(static_cast<Ulong>(count > 0 ? count : 0), summary.count);
  VisitorEntryBlock** daily = nullptr;
  Long daily_count = getDailyList(&today, &daily);
  // Position in the daily list. Each visitor takes up daily_records places there, none when it did
  // not come today, so going through both in step checks the order as well as the numbers.
  Long d = 0;
  for (Ulong i = 0; i < summary.count; ++i) {
    const VisitorFiguresBlock& f = summary.visitors[i];
    EXPECT_EQ(f.visitor, all[i]);
    Ulong u = 0;
    Ulong t = 0;
    Ulong dt = 0;
    TimeStamp fv{};
    TimeStamp lv{};
    getSiteStatistics(f.visitor, &today, &u, &t, &fv, &lv, &dt);
    EXPECT_EQ(f.total, t);
    EXPECT_EQ(f.daily_total, dt);
    expectStamp(f.first_visit, fv);
    expectStamp(f.last_visit, lv);
    for (Ulong k = 0; k < f.daily_records; ++k) {
      // Stops before daily is read past its end if the summary claims more records of today than
      // the list has.
      ASSERT_LT(d, daily_count);
      EXPECT_EQ(daily[d++], f.visitor);
    }
  }
  // Nothing may be left over: a visitor of today that the summary missed would show here.
  EXPECT_EQ(d, daily_count > 0 ? daily_count : 0);
  std::free(all);
  std::free(daily);
  releaseSiteSummary(&summary);
  EXPECT_EQ(summary.visitors, nullptr);
}

}  // namespace

TEST_F(SiteDatabaseTest, OneWalkSummaryEqualsTheSingleOperationsOnARandomDatabase) {
  std::srand(20261225);
  for (int round = 0; round < 20; ++round) {
    initSiteDatabase();
    const int sites = 1 + std::rand() % 60;
    // May be 0, so an empty database can be among the rounds.
    const int requests = std::rand() % 600;
    for (int r = 0; r < requests; ++r) {
      std::string site = numbered("site", std::rand() % sites);
      // Few dates and times, so that ties between visitors and within one
      // visitor's day list are common; now and then a date at either limit.
      TimeStamp t = makeTimeStamp(2026, 5, static_cast<Ushort>(1 + std::rand() % 6),
                                  static_cast<Ushort>(std::rand() % 3), 0, 0);
      int pick = std::rand() % 40;
      if (pick == 0) t = makeTimeStamp(2099, 12, 31, 23, 59, 59);
      if (pick == 1) t = makeTimeStamp(1990, 1, 1, 0, 0, 0);
      ASSERT_EQ(add(site, t), 0);
    }
    // No request falls on 7 May, so the last of these days has no visitors.
    for (Ushort day = 1; day <= 7; ++day) expectSummaryMatchesOperations(at(day));
    // The upper limit's date as today: such records count as today's visits although they can
    // never be a first visit.
    expectSummaryMatchesOperations(makeTimeStamp(2099, 12, 31, 0, 0, 0));
  }
}

TEST_F(SiteDatabaseTest, SummaryOfAnEmptyDatabaseIsEmpty) {
  SiteSummaryBlock summary;
  TimeStamp today = at(1);
  ASSERT_EQ(summarizeSites(&today, &summary), 0);
  EXPECT_EQ(summary.count, 0U);
  EXPECT_EQ(summary.total, 0U);
  EXPECT_EQ(summary.first_site, nullptr);
  releaseSiteSummary(&summary);
}

// The summary's days and today's visitors are what the single operations
// give: the page's previous days, its chart and today's list come from them.
TEST_F(SiteDatabaseTest, SummaryDaysAndTodaysVisitorsEqualTheSingleOperations) {
  std::srand(1225);
  for (int r = 0; r < 400; ++r) {
    std::string site = numbered("site", std::rand() % 50);
    // Dates over a month's end, so that counting back crosses it.
    TimeStamp t = std::rand() % 2 == 0
                      ? makeTimeStamp(2026, 4, static_cast<Ushort>(25 + std::rand() % 6), 3)
                      : makeTimeStamp(2026, 5, static_cast<Ushort>(1 + std::rand() % 4), 9);
    ASSERT_EQ(add(site, t), 0);
  }
  const TimeStamp today = makeTimeStamp(2026, 5, 3, 23, 0, 0);
  SiteSummaryBlock summary;
  // Twelve days back from 3 May reach 22 April. The requests begin on 25 April, so the oldest
  // three days must come out as zeros, and those of 4 May lie after today and belong to none of
  // the days.
  ASSERT_EQ(summarizeSites(&today, &summary, 12), 0);
  ASSERT_EQ(summary.day_count, 12U);
  TimeStamp date = today;
  for (Ulong i = 0; i < summary.day_count; ++i) {
    // Steps back from the second entry on, since days[0] is today itself. The time of day stays
    // 23:00 in each entry.
    if (i != 0) decrementDate(&date);
    Ulong unique = 0;
    Ulong total = 0;
    getDailySiteStatistics(&date, &unique, &total);
    expectStamp(summary.days[i].date, date);
    EXPECT_EQ(summary.days[i].unique, unique) << i;
    EXPECT_EQ(summary.days[i].total, total) << i;
  }
  VisitorEntryBlock** daily = nullptr;
  Long daily_count = getDailyList(&today, &daily);
  // Without visitors today the comparison below would check nothing.
  ASSERT_GT(daily_count, 0);
  ASSERT_EQ(summary.daily_unique, static_cast<Ulong>(daily_count));
  for (Long k = 0; k < daily_count; ++k) {
    // today_visitors holds indexes into visitors, so the visitor is reached in two steps.
    EXPECT_EQ(summary.visitors[summary.today_visitors[k]].visitor, daily[k]) << k;
  }
  std::free(daily);
  releaseSiteSummary(&summary);
  EXPECT_EQ(summary.days, nullptr);
  EXPECT_EQ(summary.today_visitors, nullptr);
}

// The run's summary line takes the page's totals over only while the list
// and the date are those of the page.
TEST_F(SiteDatabaseTest, KeptTotalsFollowEveryChangeAndDate) {
  ASSERT_EQ(add("a", at(1)), 0);
  ASSERT_EQ(add("b", at(2)), 0);
  const TimeStamp day2 = at(2);
  SiteSummaryBlock summary;
  ASSERT_EQ(summarizeSites(&day2, &summary), 0);
  // The summary's memory is given back before the totals are asked for, so what is kept must not
  // depend on it.
  releaseSiteSummary(&summary);
  struct Step {
    const char* what;
    std::function<void()> change;
    TimeStamp today;
  };
  // The steps run in order on one database. The second changes only the date. The third adds a day
  // to a known site, so the number of visitors stays at 2 while the day's figures change; a check
  // by that number alone would miss it.
  const Step steps[] = {
      {"nothing changed", [] {}, at(2)},
      {"another date", [] {}, at(1)},
      {"a request of a known site", [] { ASSERT_EQ(add("a", at(2)), 0); }, at(2)},
      {"a new site", [] { ASSERT_EQ(add("c", at(2)), 0); }, at(2)},
      {"an emptied list", [] { initSiteDatabase(); }, at(2)},
  };
  for (const Step& step : steps) {
    step.change();
    SiteSummaryBlock kept;
    // Has to come before the single operations only in that both see the same list; nothing may be
    // recorded between them.
    summarizeSiteTotals(&step.today, &kept);
    Ulong unique = 0;
    Ulong total = 0;
    getOverallSiteStatistics(&unique, &total);
    EXPECT_EQ(kept.unique, unique) << step.what;
    EXPECT_EQ(kept.total, total) << step.what;
    getDailySiteStatistics(&step.today, &unique, &total);
    EXPECT_EQ(kept.daily_unique, unique) << step.what;
    EXPECT_EQ(kept.daily_total, total) << step.what;
    EXPECT_EQ(kept.first_site, getFirstSiteStatistics()) << step.what;
    EXPECT_EQ(kept.visitors, nullptr);
  }
}

// The months and years gathered in the summary's walk are the distinct
// visitors and the visits of each period, as a count of the day records
// by sets gives them, over a database whose day lists span two years in
// any order.
TEST_F(SiteDatabaseTest, SummaryWalkGivesEachMonthAndYearItsVisitorsOnce) {
  std::mt19937 random(testing_support::testSeed());
  for (int r = 0; r < 600; ++r) {
    std::string site = numbered("site", static_cast<long>(random() % 40));
    TimeStamp t = makeTimeStamp(static_cast<Ushort>(2026 + random() % 2),
                                static_cast<Ushort>(1 + random() % 12),
                                static_cast<Ushort>(1 + random() % 28), 8);
    ASSERT_EQ(add(site, t), 0);
  }
  // Sets of visitors, so one who came on several days of a month, or in several months of a year,
  // counts once in that period.
  std::map<std::uint64_t, std::set<const VisitorEntryBlock*>> month_sites;
  std::map<std::uint64_t, std::uint64_t> month_visits;
  std::map<Ushort, std::set<const VisitorEntryBlock*>> year_sites;
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    for (const TimeStampBlock* d = v->time_list; d != nullptr; d = d->next) {
      month_sites[monthKeyOf(d->access_time)].insert(v);
      month_visits[monthKeyOf(d->access_time)] += d->access_count;
      year_sites[d->access_time.year].insert(v);
    }
  }
  // No request falls in 2028, so the listing must go on through periods without visits up to
  // today: 12 + 12 + 2 months.
  const TimeStamp today = makeTimeStamp(2028, 2, 1, 12);
  PeriodTally periods;
  SiteSummaryHolder summary(&today, 3, &periods);
  ASSERT_TRUE(summary.available());
  ASSERT_TRUE(periods.complete());
  const std::vector<PeriodFiguresBlock> months = periods.listMonths(monthKeyOf(today));
  ASSERT_EQ(months.size(), 26u);  // January 2026 to February 2028
  for (const PeriodFiguresBlock& m : months) {
    const std::uint64_t key = monthKeyOf(m.year, m.month);
    // A month without requests gets an empty set from the map here, so 0 is expected of it.
    EXPECT_EQ(m.unique, month_sites[key].size()) << m.year << "-" << m.month;
    EXPECT_EQ(m.total, month_visits[key]) << m.year << "-" << m.month;
  }
  const std::vector<PeriodFiguresBlock> years = periods.listYears(today.year);
  ASSERT_EQ(years.size(), 3u);
  std::uint64_t total = 0;
  for (const PeriodFiguresBlock& y : years) {
    EXPECT_EQ(y.unique, year_sites[y.year].size()) << y.year;
    total += y.total;
  }
  // Each visit lies in exactly one year, so the years' visits add up to the overall total; their
  // visitors would not, as one may come in both years.
  EXPECT_EQ(total, summary.get()->total);
  // The last entry is 2028, which is listed although nobody came.
  EXPECT_EQ(years.back().unique, 0u);
}
