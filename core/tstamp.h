// Dates and local times as broken-down calendar fields, and the calendar
// arithmetic on them.
#pragma once

#include <cstdint>

#include "common/types.h"

struct TimeStamp {
  Ushort year;
  Ushort month;
  Ushort day;
  Ushort hour;
  Ushort minute;
  Ushort second;
};

// Month abbreviations by month number 1 to 12; entry 0 is null.
extern const char* const month_list[13];

// The current local date and time (the clock of the platform seam).
void getCurrentTime(TimeStamp* result);
// -1, 0 or 1 as the date of stamp1 is earlier than, equal to or later than
// the date of stamp2; the time of day is ignored.
Int compareDates(const TimeStamp* stamp1, const TimeStamp* stamp2);
// -1, 0 or 1 as stamp1 is earlier than, equal to or later than stamp2.
Int compareTimeStamps(const TimeStamp* stamp1, const TimeStamp* stamp2);
// Moves the date one calendar day on or back; the time of day is kept.
void incrementDate(TimeStamp* stamp);
void decrementDate(TimeStamp* stamp);

// Builds a stamp from its six fields.
constexpr TimeStamp makeTimeStamp(Ushort year, Ushort month, Ushort day, Ushort hour = 0,
                                  Ushort minute = 0, Ushort second = 0) {
  return TimeStamp{year, month, day, hour, minute, second};
}

// Numbers that order stamps as compareDates and compareTimeStamps order them,
// for the walks that compare every day record: the fields side by side, the
// largest highest. Two stamps have one date key exactly when they have one
// date; a date key and then a time key order whole stamps.
constexpr std::uint64_t dateKeyOf(const TimeStamp& t) {
  return (std::uint64_t{t.year} << 32) | (std::uint64_t{t.month} << 16) | t.day;
}
constexpr std::uint64_t timeKeyOf(const TimeStamp& t) {
  return (std::uint64_t{t.hour} << 32) | (std::uint64_t{t.minute} << 16) | t.second;
}
// A key that no date has.
inline constexpr std::uint64_t kNoDateKey = ~std::uint64_t{0};
// The date of a date key; the time of day is 00:00:00.
constexpr TimeStamp dateOfKey(std::uint64_t key) {
  return makeTimeStamp(static_cast<Ushort>(key >> 32), static_cast<Ushort>(key >> 16),
                       static_cast<Ushort>(key));
}

// Where a search for the earliest stamp or date starts: a stamp at or after
// it is never found earliest.
inline constexpr TimeStamp kLatestStamp = {2099, 12, 31, 23, 59, 59};
