// Invariants:
// 1. The comparisons return exactly -1, 0 or 1 and compare the fields as
//    unsigned numbers, year first.
// 2. A year is a leap year when it is divisible by 4, century years included:
//    the stored dates of earlier versions of the database were stepped by
//    this rule, and the previous-days lines must keep walking the same days.
#include "core/tstamp.h"

#include <ctime>

#include "platform/env.h"

const char* const month_list[13] = {nullptr, "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul",   "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

const Short reg_days_in_month[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const Short leap_days_in_month[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

Int isLeapYear(Ushort year) { return year % 4 == 0 ? 1 : 0; }

Ushort daysInMonth(Ushort month, Ushort year) {
  if (month < 1 || month > 12) return 31;
  return static_cast<Ushort>(isLeapYear(year) ? leap_days_in_month[month]
                                              : reg_days_in_month[month]);
}

Int compareField(Ushort a, Ushort b) { return a < b ? -1 : (a > b ? 1 : 0); }

void fromTm(const std::tm& tm, TimeStamp* result) {
  result->year = static_cast<Ushort>(tm.tm_year + 1900);
  result->month = static_cast<Ushort>(tm.tm_mon + 1);
  result->day = static_cast<Ushort>(tm.tm_mday);
  result->hour = static_cast<Ushort>(tm.tm_hour);
  result->minute = static_cast<Ushort>(tm.tm_min);
  result->second = static_cast<Ushort>(tm.tm_sec);
}

void localStamp(std::int64_t ticks, TimeStamp* result) {
  std::tm tm{};
  if (platform::env().localTime(ticks, &tm) != 0) {
    *result = makeTimeStamp(1970, 1, 1);
    return;
  }
  fromTm(tm, result);
}

}  // namespace

void getCurrentTime(TimeStamp* result) { localStamp(platform::env().currentTime(), result); }

Int compareDates(const TimeStamp* stamp1, const TimeStamp* stamp2) {
  if (Int c = compareField(stamp1->year, stamp2->year)) return c;
  if (Int c = compareField(stamp1->month, stamp2->month)) return c;
  return compareField(stamp1->day, stamp2->day);
}

Int compareTimeStamps(const TimeStamp* stamp1, const TimeStamp* stamp2) {
  if (Int c = compareDates(stamp1, stamp2)) return c;
  if (Int c = compareField(stamp1->hour, stamp2->hour)) return c;
  if (Int c = compareField(stamp1->minute, stamp2->minute)) return c;
  return compareField(stamp1->second, stamp2->second);
}

void incrementDate(TimeStamp* stamp) {
  ++stamp->day;
  if (stamp->day > daysInMonth(stamp->month, stamp->year)) {
    stamp->day = 1;
    ++stamp->month;
    if (stamp->month > 12) {
      stamp->month = 1;
      ++stamp->year;
    }
  }
}

void decrementDate(TimeStamp* stamp) {
  --stamp->day;
  if (stamp->day != 0) return;
  if (stamp->month <= 1) {
    --stamp->year;
    stamp->month = 12;
    stamp->day = 31;
  } else {
    --stamp->month;
    stamp->day = daysInMonth(stamp->month, stamp->year);
  }
}
