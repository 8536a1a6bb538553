// The visitors and visits of each month and each year, gathered from day
// records as a walk over the visitors meets them: a visitor counts once in
// the unique figure of every month (and year) in which it holds at least one
// day record, and each record's count adds to its month's (and year's)
// total. A walk tells where one visitor's records end and the next one's
// begin; the records of one visitor may come in any order.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/types.h"
#include "core/tstamp.h"

// A month as one key that sorts as the months do: the year and the month
// field as the record holds it (a damaged record's month 0 or 13 included).
constexpr std::uint64_t monthKeyOf(Ushort year, Ushort month) {
  return (std::uint64_t{year} << 16) | month;
}
constexpr std::uint64_t monthKeyOfDate(std::uint64_t date_key) { return date_key >> 16; }
constexpr std::uint64_t monthKeyOf(const TimeStamp& t) { return monthKeyOf(t.year, t.month); }
// The calendar month before the month of key (January's is December of the
// year before); a damaged month steps to the month before it in the year.
std::uint64_t previousMonthKey(std::uint64_t key);

// One month's or one year's figures.
struct PeriodFiguresBlock {
  Ushort year = 0;
  Ushort month = 0;          // 0 for a year's figures
  std::uint64_t unique = 0;  // visitors with a day record in the period
  std::uint64_t total = 0;   // the counts of those records added
};

class PeriodTally {
 public:
  PeriodTally() = default;
  // The cache points into the tally's own maps.
  PeriodTally(const PeriodTally&) = delete;
  PeriodTally& operator=(const PeriodTally&) = delete;
  PeriodTally(PeriodTally&&) = delete;
  PeriodTally& operator=(PeriodTally&&) = delete;
  ~PeriodTally() = default;

  // The records that follow are the next visitor's.
  void beginVisitor() { ++visitor_; }
  // Counts one day record of the current visitor; date_key is the record's
  // dateKeyOf. A record of the month of the one before costs no lookup.
  void addDay(std::uint64_t date_key, std::uint64_t count) {
    const std::uint64_t key = monthKeyOfDate(date_key);
    MonthSlot* month = cached_month_;
    if (month == nullptr || key != cached_key_) {
      month = findMonth(key);
      if (month == nullptr) return;
    }
    month->total += count;
    if (month->last_visitor != visitor_) countVisitor(month, visitor_);
  }
  // False once memory ran out: the figures are incomplete then.
  bool complete() const { return complete_; }
  bool empty() const { return months_.empty(); }

  // The figures of one month or year: 0 and 0 when it holds no record.
  PeriodFiguresBlock monthFigures(std::uint64_t month_key) const;
  PeriodFiguresBlock yearFigures(Ushort year) const;
  // Every month from the first month that holds a record through the later
  // of the last one and through_key (a month key; 0: the last one), in
  // order, those without a record with 0 and 0, a damaged month in its
  // place among them. Empty when no month holds a record.
  std::vector<PeriodFiguresBlock> listMonths(std::uint64_t through_key = 0) const;
  // Every year from the first that holds a record through the later of the
  // last one and through_year, the same way.
  std::vector<PeriodFiguresBlock> listYears(Ushort through_year = 0) const;

 private:
  struct YearSlot {
    std::uint64_t last_visitor = ~std::uint64_t{0};
    std::uint64_t unique = 0;
  };
  struct MonthSlot {
    std::uint64_t last_visitor = ~std::uint64_t{0};
    std::uint64_t unique = 0;
    std::uint64_t total = 0;
    YearSlot* year = nullptr;
  };

  // The month's slot, made when it is new and then cached; null when memory
  // ran out.
  MonthSlot* findMonth(std::uint64_t key);
  static void countVisitor(MonthSlot* month, std::uint64_t visitor) {
    month->last_visitor = visitor;
    ++month->unique;
    if (month->year->last_visitor != visitor) {
      month->year->last_visitor = visitor;
      ++month->year->unique;
    }
  }

  std::uint64_t visitor_ = 0;
  bool complete_ = true;
  std::uint64_t cached_key_ = 0;
  MonthSlot* cached_month_ = nullptr;
  // Elements of the maps stay where they are while the maps grow.
  std::unordered_map<std::uint64_t, MonthSlot> months_;
  std::unordered_map<Ushort, YearSlot> years_;
};
