// Invariants:
// 1. visitor_ numbers the visitors met; a slot's last_visitor is the number
//    of the last visitor counted into its unique figure, so no visitor is
//    counted twice into one month or one year, in whatever order its records
//    come. A slot's last_visitor starts as a number no visitor has.
// 2. Every month slot points at the slot of its year, in years_.
// 3. cached_month_, when not null, is the slot of cached_key_.
// 4. A year's total is not kept: it is its months' totals added.
#include "records/periodtally.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <new>

namespace {

constexpr Ushort yearOfKey(std::uint64_t key) { return static_cast<Ushort>(key >> 16); }
constexpr Ushort monthOfKey(std::uint64_t key) { return static_cast<Ushort>(key); }

// The calendar month after the month of a key of a month from 1 to 12.
constexpr std::uint64_t nextMonthKey(std::uint64_t key) {
  return monthOfKey(key) < 12 ? key + 1 : ((key >> 16) + 1) << 16 | 1;
}

// The first calendar month not before the month of key.
std::uint64_t calendarMonthFrom(std::uint64_t key) {
  if (monthOfKey(key) == 0) return key | 1;
  if (monthOfKey(key) > 12) return ((key >> 16) + 1) << 16 | 1;
  return key;
}

// The last calendar month not after the month of key, or 0 when there is
// none (month 0 of year 0).
std::uint64_t calendarMonthTo(std::uint64_t key) {
  if (monthOfKey(key) > 12) return (key & ~std::uint64_t{0xffff}) | 12;
  if (monthOfKey(key) == 0) return yearOfKey(key) == 0 ? 0 : monthKeyOf(yearOfKey(key) - 1, 12);
  return key;
}

}  // namespace

std::uint64_t previousMonthKey(std::uint64_t key) {
  const Ushort year = yearOfKey(key);
  const Ushort month = monthOfKey(key);
  if (month > 1) return monthKeyOf(year, static_cast<Ushort>(month - 1));
  return monthKeyOf(year == 0 ? 0 : static_cast<Ushort>(year - 1), 12);
}

PeriodTally::MonthSlot* PeriodTally::findMonth(std::uint64_t key) {
  try {
    auto found = months_.find(key);
    if (found == months_.end()) {
      MonthSlot slot;
      slot.year = &years_[yearOfKey(key)];
      found = months_.emplace(key, slot).first;
    }
    cached_key_ = key;
    cached_month_ = &found->second;
    return cached_month_;
  } catch (const std::bad_alloc&) {
    complete_ = false;
    return nullptr;
  }
}

PeriodFiguresBlock PeriodTally::monthFigures(std::uint64_t month_key) const {
  PeriodFiguresBlock figures{yearOfKey(month_key), monthOfKey(month_key), 0, 0};
  auto found = months_.find(month_key);
  if (found != months_.end()) {
    figures.unique = found->second.unique;
    figures.total = found->second.total;
  }
  return figures;
}

PeriodFiguresBlock PeriodTally::yearFigures(Ushort year) const {
  PeriodFiguresBlock figures{year, 0, 0, 0};
  auto found = years_.find(year);
  if (found == years_.end()) return figures;
  figures.unique = found->second.unique;
  for (const auto& [key, month] : months_) {
    if (yearOfKey(key) == year) figures.total += month.total;
  }
  return figures;
}

std::vector<PeriodFiguresBlock> PeriodTally::listMonths(std::uint64_t through_key) const {
  std::vector<std::uint64_t> held;
  held.reserve(months_.size());
  for (const auto& entry : months_) held.push_back(entry.first);
  std::sort(held.begin(), held.end());
  std::vector<PeriodFiguresBlock> list;
  if (held.empty()) return list;
  // Every calendar month of the span, and the damaged months held among
  // them in key order.
  std::vector<std::uint64_t> span;
  const std::uint64_t last = calendarMonthTo(std::max(held.back(), through_key));
  for (std::uint64_t key = calendarMonthFrom(held.front()); key != 0 && key <= last;
       key = nextMonthKey(key)) {
    span.push_back(key);
  }
  std::vector<std::uint64_t> keys;
  keys.reserve(span.size() + held.size());
  std::set_union(span.begin(), span.end(), held.begin(), held.end(), std::back_inserter(keys));
  list.reserve(keys.size());
  for (std::uint64_t key : keys) list.push_back(monthFigures(key));
  return list;
}

std::vector<PeriodFiguresBlock> PeriodTally::listYears(Ushort through_year) const {
  std::vector<PeriodFiguresBlock> list;
  if (years_.empty()) return list;
  std::map<Ushort, PeriodFiguresBlock> by_year;
  for (const auto& [year, slot] : years_)
    by_year[year] = PeriodFiguresBlock{year, 0, slot.unique, 0};
  for (const auto& [key, month] : months_) by_year[yearOfKey(key)].total += month.total;
  const unsigned first = by_year.begin()->first;
  const unsigned last = std::max<unsigned>(by_year.rbegin()->first, through_year);
  list.reserve(last - first + 1);
  for (unsigned year = first; year <= last; ++year) {
    auto found = by_year.find(static_cast<Ushort>(year));
    list.push_back(found != by_year.end() ? found->second
                                          : PeriodFiguresBlock{static_cast<Ushort>(year), 0, 0, 0});
  }
  return list;
}
