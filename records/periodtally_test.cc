#include "records/periodtally.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct DayBlock {
  Ushort year;
  Ushort month;
  Ushort day;
  std::uint64_t count;
};

// Each inner list is one visitor's day records, in list order.
void tallyVisitors(PeriodTally* tally, const std::vector<std::vector<DayBlock>>& visitors) {
  for (const std::vector<DayBlock>& days : visitors) {
    tally->beginVisitor();
    for (const DayBlock& d : days)
      tally->addDay(dateKeyOf(makeTimeStamp(d.year, d.month, d.day)), d.count);
  }
}

// "2026-12 2/7" for each month (or "2026 2/7" for each year): its unique and
// its total.
std::string textOf(const std::vector<PeriodFiguresBlock>& periods, bool months) {
  std::string text;
  for (const PeriodFiguresBlock& p : periods) {
    char line[96];
    if (months) {
      std::snprintf(line, sizeof line, "%s%u-%u %llu/%llu", text.empty() ? "" : ", ",
                    unsigned{p.year}, unsigned{p.month}, static_cast<unsigned long long>(p.unique),
                    static_cast<unsigned long long>(p.total));
    } else {
      std::snprintf(line, sizeof line, "%s%u %llu/%llu", text.empty() ? "" : ", ", unsigned{p.year},
                    static_cast<unsigned long long>(p.unique),
                    static_cast<unsigned long long>(p.total));
    }
    text += line;
  }
  return text;
}
std::string monthsOf(const std::vector<PeriodFiguresBlock>& months) { return textOf(months, true); }
std::string yearsOf(const std::vector<PeriodFiguresBlock>& years) { return textOf(years, false); }

// Over the turn of the year: a visitor in December and January counts once
// in each month and once in each year; several records of one month count
// once in its unique, in whatever order they stand; a month between two
// that hold records is listed with 0 and 0.
TEST(PeriodTallyTest, MonthsAndYearsOfTwoYearsAreTheHandWorkedFigures) {
  PeriodTally tally;
  tallyVisitors(&tally, {
                            // a: Dec 30 and 31, then Jan 2.
                            {{2026, 12, 30, 2}, {2026, 12, 31, 1}, {2027, 1, 2, 3}},
                            // b: January twice, around a November day.
                            {{2027, 1, 5, 1}, {2026, 11, 2, 4}, {2027, 1, 1, 2}},
                            // c: only in September 2026 (October stays empty).
                            {{2026, 9, 14, 5}},
                            // d: February 2027 and a day back in December.
                            {{2027, 2, 1, 1}, {2026, 12, 1, 6}},
                        });
  ASSERT_TRUE(tally.complete());
  EXPECT_EQ(monthsOf(tally.listMonths()),
            "2026-9 1/5, 2026-10 0/0, 2026-11 1/4, 2026-12 2/9, 2027-1 2/6, 2027-2 1/1");
  EXPECT_EQ(yearsOf(tally.listYears()), "2026 4/18, 2027 3/7");
  // Through a later month and year: the months and years after the last
  // record are there with 0.
  EXPECT_EQ(monthsOf(tally.listMonths(monthKeyOf(2027, 4))),
            "2026-9 1/5, 2026-10 0/0, 2026-11 1/4, 2026-12 2/9, 2027-1 2/6, 2027-2 1/1, "
            "2027-3 0/0, 2027-4 0/0");
  EXPECT_EQ(yearsOf(tally.listYears(2028)), "2026 4/18, 2027 3/7, 2028 0/0");
  // An earlier bound changes nothing.
  EXPECT_EQ(yearsOf(tally.listYears(2020)), "2026 4/18, 2027 3/7");
  EXPECT_EQ(monthsOf({tally.monthFigures(monthKeyOf(2026, 12)),
                      tally.monthFigures(monthKeyOf(2026, 10))}),
            "2026-12 2/9, 2026-10 0/0");
  EXPECT_EQ(yearsOf({tally.yearFigures(2027), tally.yearFigures(2025)}), "2027 3/7, 2025 0/0");
}

// A visitor's records of one month that other months' records separate
// still count once, and two visitors in a row in one month count twice.
TEST(PeriodTallyTest, EachVisitorCountsOnceInAMonthWhateverTheOrderOfItsRecords) {
  struct Case {
    const char* what;
    std::vector<std::vector<DayBlock>> visitors;
    const char* months;
    const char* years;
  } cases[] = {
      {"one record", {{{2026, 5, 1, 1}}}, "2026-5 1/1", "2026 1/1"},
      {"one month, three records",
       {{{2026, 5, 1, 1}, {2026, 5, 9, 2}, {2026, 5, 3, 3}}},
       "2026-5 1/6",
       "2026 1/6"},
      {"May, June, May",
       {{{2026, 5, 1, 1}, {2026, 6, 1, 1}, {2026, 5, 2, 1}}},
       "2026-5 1/2, 2026-6 1/1",
       "2026 1/3"},
      {"two visitors in a row in one month",
       {{{2026, 5, 1, 1}}, {{2026, 5, 1, 2}}},
       "2026-5 2/3",
       "2026 2/3"},
      {"a year, the next, back again",
       {{{2026, 12, 31, 1}, {2027, 1, 1, 1}, {2026, 12, 30, 1}, {2027, 1, 2, 1}}},
       "2026-12 1/2, 2027-1 1/2",
       "2026 1/2, 2027 1/2"},
      {"two years apart",
       {{{2024, 2, 29, 1}}, {{2026, 1, 1, 1}}},
       "2024-2 1/1, 2024-3 0/0, 2024-4 0/0, 2024-5 0/0, 2024-6 0/0, 2024-7 0/0, 2024-8 0/0, "
       "2024-9 0/0, 2024-10 0/0, 2024-11 0/0, 2024-12 0/0, 2025-1 0/0, 2025-2 0/0, 2025-3 0/0, "
       "2025-4 0/0, 2025-5 0/0, 2025-6 0/0, 2025-7 0/0, 2025-8 0/0, 2025-9 0/0, 2025-10 0/0, "
       "2025-11 0/0, 2025-12 0/0, 2026-1 1/1",
       "2024 1/1, 2025 0/0, 2026 1/1"},
      // A damaged database's months 0 and 13 stand where their keys sort,
      // and count in their year.
      {"damaged months",
       {{{2026, 13, 1, 1}, {2026, 12, 1, 1}}, {{2027, 0, 5, 2}}},
       "2026-12 1/1, 2026-13 1/1, 2027-0 1/2",
       "2026 1/2, 2027 1/2"},
  };
  for (const Case& c : cases) {
    PeriodTally tally;
    tallyVisitors(&tally, c.visitors);
    EXPECT_EQ(monthsOf(tally.listMonths()), c.months) << c.what;
    EXPECT_EQ(yearsOf(tally.listYears()), c.years) << c.what;
  }
}

TEST(PeriodTallyTest, NoRecordGivesNoPeriods) {
  PeriodTally tally;
  tally.beginVisitor();
  EXPECT_TRUE(tally.empty());
  EXPECT_TRUE(tally.listMonths(monthKeyOf(2026, 12)).empty());
  EXPECT_TRUE(tally.listYears(2026).empty());
  EXPECT_EQ(tally.monthFigures(monthKeyOf(2026, 12)).total, 0u);
}

TEST(PeriodTallyTest, PreviousMonthStepsBackOverTheTurnOfTheYear) {
  EXPECT_EQ(previousMonthKey(monthKeyOf(2027, 1)), monthKeyOf(2026, 12));
  EXPECT_EQ(previousMonthKey(monthKeyOf(2026, 12)), monthKeyOf(2026, 11));
  EXPECT_EQ(previousMonthKey(monthKeyOf(2026, 3)), monthKeyOf(2026, 2));
}

}  // namespace
