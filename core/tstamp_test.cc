/*
 * Checks calendar stepping, comparison, the packed order keys and the reading of the clock against
 * fixed expectations. The stepping, comparison and key tests work on local values alone. The clock
 * tests put their own Env in force, and one of them also changes the process-wide TZ and has to
 * put it back before it ends. That test uses EXPECT checks, which carry on after a failure, so the
 * restoring code is still reached.
 */
#include "core/tstamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/support/faultenv.h"
#include "tests/support/memoryenv.h"

namespace {

struct StepCase {
  TimeStamp from;
  TimeStamp next;  // from, incremented
};

// Each row is a pair of consecutive days: incrementing the first gives the
// second and decrementing the second gives the first.
const StepCase kSteps[] = {
    {makeTimeStamp(2026, 12, 31), makeTimeStamp(2027, 1, 1)},
    {makeTimeStamp(2024, 2, 28), makeTimeStamp(2024, 2, 29)},
    {makeTimeStamp(2024, 2, 29), makeTimeStamp(2024, 3, 1)},
    {makeTimeStamp(2023, 2, 28), makeTimeStamp(2023, 3, 1)},
    {makeTimeStamp(1900, 2, 28), makeTimeStamp(1900, 2, 29)},  // divisible by 4: leap
    {makeTimeStamp(1900, 2, 29), makeTimeStamp(1900, 3, 1)},
    {makeTimeStamp(2100, 2, 29), makeTimeStamp(2100, 3, 1)},
    {makeTimeStamp(2026, 6, 30), makeTimeStamp(2026, 7, 1)},
    {makeTimeStamp(2026, 7, 31), makeTimeStamp(2026, 8, 1)},
    {makeTimeStamp(2026, 4, 30), makeTimeStamp(2026, 5, 1)},
    {makeTimeStamp(2026, 5, 14), makeTimeStamp(2026, 5, 15)},
};

TEST(TimeStampStepTest, IncrementAndDecrementWalkTheCalendarBothWays) {
  for (const StepCase& c : kSteps) {
    TimeStamp t = c.from;
    // The table's stamps are at midnight, so a step that wrongly cleared the time would go unseen
    // without these non-zero values.
    t.hour = 13;
    t.minute = 14;
    t.second = 15;
    incrementDate(&t);
    // Only the dates can be compared here: t carries 13:14:15 while the expected row is at
    // midnight.
    EXPECT_EQ(compareDates(&t, &c.next), 0)
        << c.from.year << "-" << c.from.month << "-" << c.from.day;
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 14);
    EXPECT_EQ(t.second, 15);
    // Steps back from the result of the increment, so one row tests both directions, such as
    // 2024-02-29 to 2024-03-01 and back.
    decrementDate(&t);
    EXPECT_EQ(compareDates(&t, &c.from), 0)
        << c.next.year << "-" << c.next.month << "-" << c.next.day;
    EXPECT_EQ(t.hour, 13);
  }
}

TEST(TimeStampCompareTest, DatesIgnoreTimeAndStampsCompareEveryField) {
  TimeStamp late = makeTimeStamp(2026, 3, 7, 23, 59, 59);
  TimeStamp early = makeTimeStamp(2026, 3, 7, 0, 0, 0);
  EXPECT_EQ(compareDates(&late, &early), 0);
  EXPECT_EQ(compareTimeStamps(&late, &early), 1);
  EXPECT_EQ(compareTimeStamps(&early, &late), -1);
  EXPECT_EQ(compareTimeStamps(&late, &late), 0);

  // Mid-range values let each field grow by one and stay valid, with no carry into another field.
  const TimeStamp base = makeTimeStamp(2000, 6, 15, 12, 30, 30);
  for (int field = 0; field < 6; ++field) {
    // A fresh copy each round keeps the difference to one field. The pointers run from year to
    // second, so indexes 0 to 2 are the fields that compareDates sees.
    TimeStamp bigger = base;
    Ushort* f[] = {&bigger.year, &bigger.month,  &bigger.day,
                   &bigger.hour, &bigger.minute, &bigger.second};
    *f[field] += 1;
    EXPECT_EQ(compareTimeStamps(&bigger, &base), 1) << field;
    EXPECT_EQ(compareTimeStamps(&base, &bigger), -1) << field;
    EXPECT_EQ(compareDates(&bigger, &base), field < 3 ? 1 : 0) << field;
  }
  // Magnitudes never leak: a year 100 apart still gives exactly 1.
  TimeStamp far = base;
  far.year += 100;
  EXPECT_EQ(compareDates(&far, &base), 1);
}

// Compares instead of subtracting, because an unsigned difference wraps round and loses its sign.
int signOf(std::uint64_t a, std::uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The keys must order every pair as the comparisons do, also with the field
// values of a damaged database (0, 13, 65535), where packing fields too
// narrowly would let one field spill into the next.
TEST(TimeStampKeyTest, KeysOrderEveryPairAsTheComparisons) {
  // For example, 2026-00-65535 must sort before 2026-03-07: its month and day pack to 65535, below
  // the 196615 (3 * 65536 + 7) of the other.
  const TimeStamp stamps[] = {
      makeTimeStamp(2026, 3, 7, 0, 0, 0),
      makeTimeStamp(2026, 3, 7, 23, 59, 59),
      makeTimeStamp(2026, 3, 8, 0, 0, 0),
      makeTimeStamp(2026, 4, 1, 0, 0, 0),
      makeTimeStamp(2027, 1, 1, 0, 0, 0),
      makeTimeStamp(2026, 13, 0, 0, 0, 0),
      makeTimeStamp(2026, 0, 65535, 0, 0, 0),
      makeTimeStamp(2026, 65535, 65535, 65535, 65535, 65535),
      makeTimeStamp(65535, 0, 0, 0, 0, 0),
      makeTimeStamp(0, 0, 0, 0, 0, 1),
      makeTimeStamp(0, 0, 0, 65535, 0, 0),
      makeTimeStamp(1990, 1, 1, 0, 0, 0),
      kLatestStamp,
  };
  // Takes both orders of each pair and each stamp with itself, so antisymmetry and equality are
  // covered too.
  for (const TimeStamp& a : stamps) {
    for (const TimeStamp& b : stamps) {
      const int by_date = signOf(dateKeyOf(a), dateKeyOf(b));
      EXPECT_EQ(by_date, compareDates(&a, &b)) << a.year << "-" << a.month << "-" << a.day;
      // The time key counts only when the date keys tie. For 2026-03-07 at 00:00:00 and at
      // 23:59:59 the dates give 0 and the time keys then give -1.
      const int by_stamp = by_date != 0 ? by_date : signOf(timeKeyOf(a), timeKeyOf(b));
      EXPECT_EQ(by_stamp, compareTimeStamps(&a, &b)) << a.year << "-" << a.month << "-" << a.day;
    }
    // The round trip must also hold for field values that are no real date, since dateOfKey only
    // cuts the key back into its 16-bit parts.
    const TimeStamp date = dateOfKey(dateKeyOf(a));
    EXPECT_EQ(compareDates(&date, &a), 0);
    EXPECT_EQ(timeKeyOf(date), 0U);
  }
}

// Through the system's own conversion: the stamp follows TZ.
TEST(TimeStampClockTest, CurrentTimeFollowsTheSystemTimeZone) {
  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the text that getenv returned; afterwards old serves only
  // to tell whether TZ was set.
  std::string saved = old ? old : "";
  testing_support::FaultEnv fault;
  fault.setTime(1700000000);  // 2023-11-14 22:13:20 UTC
  testing_support::ScopedEnv scoped(&fault);
  setenv("TZ", "UTC", 1);
  tzset();
  TimeStamp t;
  getCurrentTime(&t);
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.hour, 22);
  EXPECT_EQ(t.minute, 13);
  EXPECT_EQ(t.second, 20);
  // In November Berlin is one hour ahead of UTC, so 22:13:20 becomes 23:13:20 on the same day.
  // tzset makes the C library take up the changed variable.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  getCurrentTime(&t);
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.hour, 23);
  // Tests old and not saved, because saved is empty both for an unset TZ and for an empty one, and
  // the two are different settings.
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The run's clock and its time zone both come from the Env in force; a
// conversion that fails gives the start of 1970 rather than an unset stamp.
TEST(TimeStampClockTest, CurrentTimeIsTheEnvClockInTheEnvTimeZone) {
  struct Case {
    const char* name;
    bool conversion_fails;
    TimeStamp want;
  };
  const Case cases[] = {
      {"converted", false, makeTimeStamp(2026, 12, 25, 12, 0, 0)},
      {"conversion fails", true, makeTimeStamp(1970, 1, 1)},
  };
  for (const Case& c : cases) {
    testing_support::MemoryEnv memory;  // in UTC
    memory.setTime(1798200000);         // 2026-12-25 12:00:00 UTC
    testing_support::FaultEnv fault(&memory);
    if (c.conversion_fails) fault.failAlways(testing_support::Op::kLocalTime);
    // Zeroed first, so a stamp that getCurrentTime failed to write would have year 0 and match
    // neither expected value.
    TimeStamp t{};
    {
      testing_support::ScopedEnv scoped(&fault);
      getCurrentTime(&t);
    }
    // Compares all six fields, so the fallback must be midnight as well as 1 January 1970.
    EXPECT_EQ(compareTimeStamps(&t, &c.want), 0) << c.name;
  }
}

// Checking both ends of the list shows that names sit at their month number, not shifted by one.
TEST(TimeStampClockTest, MonthListHasTwelveAbbreviationsAfterANullEntry) {
  EXPECT_EQ(month_list[0], nullptr);
  EXPECT_STREQ(month_list[1], "Jan");
  EXPECT_STREQ(month_list[2], "Feb");
  EXPECT_STREQ(month_list[12], "Dec");
}

}  // namespace
