/*
 * Holds sortVisitorOrder to the result of a plain exchange sort on random input, and to orders
 * written out by hand for ties, dates, names and totals. A pool builds the visitors with their day
 * records, rowsOf draws their all-time figures through getSiteStatistics, and sortedVisitors sorts
 * indexes into those rows and turns the result back into visitors. The reference asks the same
 * query at each comparison, so both sides rest on the same figures.
 */
#include "report/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// Visitors built by hand, each with its own day records; the sorter only
// reads them through the statistics query.
class VisitorPool {
 public:
  // days: (stamp, count) pairs in list order.
  VisitorEntryBlock* add(const std::string& name,
                         const std::vector<std::pair<TimeStamp, Ushort>>& days) {
    VisitorEntryBlock& v = visitors_.emplace_back();
    copyText(v.site_id, sizeof v.site_id, name.c_str());
    // link is the pointer to fill next: the list head at first, then the next field of the record
    // just added. With days {A, B}, time_list gets A and A.next gets B, so the list keeps the
    // order given.
    TimeStampBlock** link = &v.time_list;
    for (const auto& [stamp, count] : days) {
      TimeStampBlock& day = days_.emplace_back();
      day.access_time = stamp;
      day.access_count = count;
      *link = &day;
      link = &day.next;
    }
    return &v;
  }

 private:
  // Deques, because emplace_back at their end leaves existing elements where they are: callers
  // keep the returned visitor pointers, and day records are linked by address, while the pool
  // grows. The pool must outlive the lists and rows made from it.
  std::deque<VisitorEntryBlock> visitors_;
  std::deque<TimeStampBlock> days_;
};

// The plain exchange sort over neighbours, asking for both sites' statistics
// at every comparison.
int referenceCompare(const VisitorEntryBlock* a, const VisitorEntryBlock* b, SortKey key) {
  Ulong unique;
  Ulong total_a, total_b;
  TimeStamp first, last_a, last_b;
  getSiteStatistics(a, nullptr, &unique, &total_a, &first, &last_a, nullptr);
  getSiteStatistics(b, nullptr, &unique, &total_b, &first, &last_b, nullptr);
  switch (key) {
    case SORTKEY_ALPHANUMERIC:
      return std::strcmp(a->site_id, b->site_id);
    case SORTKEY_DATE:
      return compareTimeStamps(&last_a, &last_b);
    case SORTKEY_VISITS:
      return total_a < total_b ? -1 : (total_a > total_b ? 1 : 0);
    default:
      return 0;
  }
}

// Passes over the list until one makes no exchange. Only a strict difference exchanges: ties keep
// their input order in both directions, and exchanging equal neighbours would never end. Totals 3,
// 1, 2 forward become 1, 2, 3 in the first pass, and the second finds nothing to do. An order that
// is neither forward nor reverse leaves the list alone.
void referenceSort(std::vector<VisitorEntryBlock*>& list, SortKey key, SortOrder order) {
  if (list.size() < 2) return;
  bool exchanged;
  do {
    exchanged = false;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
      int c = referenceCompare(list[i], list[i + 1], key);
      if ((c > 0 && order == SORTORDER_FORWARD) || (c < 0 && order == SORTORDER_REVERSE)) {
        std::swap(list[i], list[i + 1]);
        exchanged = true;
      }
    }
  } while (exchanged);
}

// Only the alphanumeric, date and visits keys sort; the others are there to show that the input
// order is left alone.
const SortKey kAllKeys[] = {SORTKEY_ALPHANUMERIC, SORTKEY_DATE, SORTKEY_NONE,
                            SORTKEY_VISITS,       SORTKEY_LAST, static_cast<SortKey>(9)};
const SortOrder kAllOrders[] = {SORTORDER_FORWARD, SORTORDER_REVERSE, SORTORDER_LAST,
                                static_cast<SortOrder>(7)};

std::string numberedName(std::size_t i) { return "host" + std::to_string(i) + ".example"; }

// The rows a page hands to the sort: each visitor's all-time figures.
std::vector<VisitorFiguresBlock> rowsOf(const std::vector<VisitorEntryBlock*>& visitors) {
  std::vector<VisitorFiguresBlock> rows;
  for (VisitorEntryBlock* v : visitors) {
    VisitorFiguresBlock row{v, 0, 0, 0, {}, {}};
    Ulong unique = 0;
    getSiteStatistics(v, nullptr, &unique, &row.total, &row.first_visit, &row.last_visit, nullptr);
    rows.push_back(row);
  }
  return rows;
}

// The visitors in the order the sort gives their rows.
std::vector<VisitorEntryBlock*> sortedVisitors(const std::vector<VisitorEntryBlock*>& visitors,
                                               SortKey key, SortOrder order) {
  std::vector<VisitorFiguresBlock> rows = rowsOf(visitors);
  std::vector<std::uint32_t> indexes;
  for (std::size_t i = 0; i < rows.size(); ++i) indexes.push_back(static_cast<std::uint32_t>(i));
  sortVisitorOrder(rows.data(), indexes.data(), static_cast<Ulong>(indexes.size()), key, order);
  std::vector<VisitorEntryBlock*> result;
  for (std::uint32_t i : indexes) result.push_back(rows[i].visitor);
  return result;
}

std::vector<VisitorEntryBlock*> randomVisitors(VisitorPool& pool, std::mt19937& rng,
                                               std::size_t n) {
  // Few names, totals and times, so that every key has many ties; the names
  // mix cases, prefixes, bytes above 127 and long names that share their
  // first 16 bytes.
  const char* names[] = {"a",
                         "A",
                         "ab",
                         "b",
                         "B",
                         "a.b",
                         "\xc3\xa9",
                         "Z",
                         "za",
                         "zz",
                         "proxy.example.ne",
                         "proxy.example.net",
                         "proxy.example.net.B",
                         "proxy.example.net.a",
                         "proxy.example.ne\xe9",
                         "proxy.example.n\xe9t"};
  std::vector<VisitorEntryBlock*> list;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::pair<TimeStamp, Ushort>> days;
    int day_count = 1 + static_cast<int>(rng() % 3);
    for (int d = 0; d < day_count; ++d) {
      TimeStamp stamp =
          makeTimeStamp(2024, 3, static_cast<Ushort>(1 + rng() % 3),
                        static_cast<Ushort>(rng() % 2 * 12), 0, static_cast<Ushort>(rng() % 2));
      days.emplace_back(stamp, static_cast<Ushort>(1 + rng() % 2));
    }
    // proxy.example.ne is exactly 16 bytes long: its packed head holds no NUL, so against
    // proxy.example.net the heads are equal and the comparison has to go on to the empty rest
    // against "t".
    list.push_back(pool.add(names[rng() % std::size(names)], days));
  }
  return list;
}

TEST(SortVisitorOrder, MatchesExchangeSortForEveryKeyAndOrder) {
  std::mt19937 rng(20240301);
  VisitorPool pool;
  for (std::size_t n : {2u, 3u, 4u, 7u, 16u, 61u, 250u}) {
    for (int round = 0; round < 6; ++round) {
      std::vector<VisitorEntryBlock*> input = randomVisitors(pool, rng, n);
      for (SortKey key : kAllKeys) {
        for (SortOrder order : kAllOrders) {
          std::vector<VisitorEntryBlock*> expected = input;
          referenceSort(expected, key, order);
          // Pointers are compared, so two visitors with equal names and figures still count as
          // different and a tie in the wrong order fails.
          ASSERT_EQ(sortedVisitors(input, key, order), expected)
              << "n=" << n << " key=" << key << " order=" << order;
        }
      }
    }
  }
}

TEST(SortVisitorOrder, FewerThanTwoEntriesAreNotTouched) {
  sortVisitorOrder(nullptr, nullptr, 0, SORTKEY_ALPHANUMERIC, SORTORDER_FORWARD);
  VisitorPool pool;
  std::vector<VisitorFiguresBlock> rows = rowsOf({pool.add("x", {{makeTimeStamp(2024, 1, 1), 1}})});
  // An index the sort would have to read a row for, if it looked.
  std::uint32_t order[1] = {7};
  // Key and order are ones that sort, so the count alone keeps rows[7] from being read: rows has
  // one element.
  sortVisitorOrder(rows.data(), order, 1, SORTKEY_VISITS, SORTORDER_REVERSE);
  EXPECT_EQ(order[0], 7u);
}

TEST(SortVisitorOrder, EqualTotalsKeepInputOrderInBothDirections) {
  VisitorPool pool;
  TimeStamp day = makeTimeStamp(2024, 5, 2, 10);
  VisitorEntryBlock* first = pool.add("first", {{day, 3}});
  // Its counts 1 + 2 add up to the 3 that first has in one record, so the two tie.
  VisitorEntryBlock* second = pool.add("second", {{day, 1}, {makeTimeStamp(2024, 5, 3), 2}});
  VisitorEntryBlock* more = pool.add("more", {{day, 9}});
  for (SortOrder order : {SORTORDER_FORWARD, SORTORDER_REVERSE}) {
    std::vector<VisitorEntryBlock*> list =
        sortedVisitors({first, more, second}, SORTKEY_VISITS, order);
    if (order == SORTORDER_FORWARD) {
      EXPECT_EQ(list[0], first);
      EXPECT_EQ(list[1], second);
      EXPECT_EQ(list[2], more);
    } else {
      // Reverse is not the forward result turned round, which would put second before first: only
      // the larger total moves ahead.
      EXPECT_EQ(list[0], more);
      EXPECT_EQ(list[1], first);
      EXPECT_EQ(list[2], second);
    }
  }
}

TEST(SortVisitorOrder, DateKeyUsesLatestDayRecordAndTimeOfDay) {
  VisitorPool pool;
  // The latest day record is not the last in the list, and two sites share
  // the date of their last visit.
  VisitorEntryBlock* late =
      pool.add("late", {{makeTimeStamp(2024, 6, 9, 18, 30, 1), 1}, {makeTimeStamp(2024, 6, 1), 4}});
  // One second before late's last visit: the high parts of the packed keys are equal and the low
  // ones, (30 << 16) | 0 against (30 << 16) | 1, decide.
  VisitorEntryBlock* early = pool.add("early", {{makeTimeStamp(2024, 6, 9, 18, 30, 0), 1}});
  // Month, day and time are higher here than in the other two last visits, yet the year leads the
  // key and makes this the earliest.
  VisitorEntryBlock* old = pool.add("old", {{makeTimeStamp(2023, 12, 31, 23, 59, 59), 7}});
  using List = std::vector<VisitorEntryBlock*>;
  EXPECT_EQ(sortedVisitors({late, early, old}, SORTKEY_DATE, SORTORDER_FORWARD),
            (List{old, early, late}));
  EXPECT_EQ(sortedVisitors({old, early, late}, SORTKEY_DATE, SORTORDER_REVERSE),
            (List{late, early, old}));
}

TEST(SortVisitorOrder, NamesSortAsUnsignedBytes) {
  VisitorPool pool;
  TimeStamp day = makeTimeStamp(2024, 1, 1);
  // Byte 0xE9 is 233 unsigned and belongs last; read as a signed char it would be -23 and come
  // before B. The name a comes before ab because the packed key pads the shorter name with NUL
  // bytes.
  std::vector<std::string> names = {"zeta", "\xe9t\xe9", "Zulu", "ab", "a", "alpha", "B"};
  std::vector<VisitorEntryBlock*> list;
  for (const std::string& n : names) list.push_back(pool.add(n, {{day, 1}}));
  std::vector<std::string> got;
  for (VisitorEntryBlock* v : sortedVisitors(list, SORTKEY_ALPHANUMERIC, SORTORDER_FORWARD))
    got.emplace_back(v->site_id);
  EXPECT_EQ(got, (std::vector<std::string>{"B", "Zulu", "a", "ab", "alpha", "zeta", "\xe9t\xe9"}));
}

TEST(SortVisitorOrder, VisitsKeyRanksByAllTimeTotal) {
  VisitorPool pool;
  TimeStamp today = makeTimeStamp(2024, 7, 4, 12);
  TimeStamp earlier = makeTimeStamp(2024, 7, 1, 12);
  VisitorEntryBlock* busy_today = pool.add("busy-today", {{earlier, 5}, {today, 5}});
  // Totals are 10 for busy-today and 50 for busy-before; ranking by today's counts, 5 and 1, would
  // turn the two round.
  VisitorEntryBlock* busy_before = pool.add("busy-before", {{earlier, 49}, {today, 1}});
  // A total past 65535 still ranks above the others.
  VisitorEntryBlock* huge = pool.add("huge", {{earlier, 65535}, {today, 65535}});
  EXPECT_EQ(sortedVisitors({huge, busy_before, busy_today}, SORTKEY_VISITS, SORTORDER_FORWARD),
            (std::vector<VisitorEntryBlock*>{busy_today, busy_before, huge}));
}

// Keys whose every byte varies: dates with fields across the whole range of
// 16 bits (as only a damaged database holds them) and totals past 65535, so
// that every digit of the packed keys takes part in the sort.
std::vector<VisitorEntryBlock*> wideVisitors(VisitorPool& pool, std::mt19937& rng, std::size_t n) {
  // 255 and 256 are 0x00FF and 0x0100: the smaller has the larger low byte, so the radix passes
  // must go from the lowest byte up, or the low byte would decide last and put 256 first.
  const Ushort fields[] = {0, 1, 2, 255, 256, 257, 12, 31, 59, 2026, 65534, 65535};
  auto field = [&] { return fields[rng() % std::size(fields)]; };
  std::vector<VisitorEntryBlock*> list;
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<std::pair<TimeStamp, Ushort>> days;
    int day_count = 1 + static_cast<int>(rng() % 4);
    for (int d = 0; d < day_count; ++d) {
      // The order in which arguments are evaluated is unspecified, so another compiler may build
      // other stamps from the same seed; the comparison holds all the same, as the expected order
      // comes from the same visitors.
      TimeStamp stamp = makeTimeStamp(field(), field(), field(), field(), field(), field());
      days.emplace_back(stamp, field());
    }
    // Names repeat after 37 visitors, so of 120 the first nine names occur four times and the
    // others three times, which gives the name key ties too.
    list.push_back(pool.add(numberedName(i % 37), days));
  }
  return list;
}

TEST(SortVisitorOrder, WideKeysMatchExchangeSort) {
  std::mt19937 rng(20261224);
  VisitorPool pool;
  for (int round = 0; round < 8; ++round) {
    std::vector<VisitorEntryBlock*> input = wideVisitors(pool, rng, 120);
    for (SortKey key : {SORTKEY_DATE, SORTKEY_VISITS, SORTKEY_ALPHANUMERIC}) {
      for (SortOrder order : {SORTORDER_FORWARD, SORTORDER_REVERSE}) {
        std::vector<VisitorEntryBlock*> expected = input;
        referenceSort(expected, key, order);
        ASSERT_EQ(sortedVisitors(input, key, order), expected)
            << "round=" << round << " key=" << key << " order=" << order;
      }
    }
  }
}

// The page sorts indexes into its rows, which may name a row more than once
// (a visitor once per day record of today) and start in any order.
TEST(SortVisitorOrder, RepeatedAndShuffledIndexesSortLikeTheirVisitors) {
  std::mt19937 rng(1224);
  VisitorPool pool;
  std::vector<VisitorFiguresBlock> rows = rowsOf(wideVisitors(pool, rng, 50));
  std::vector<std::uint32_t> start;
  // 140 draws from 50 rows must repeat some, and a tie has to follow the place in this list, not
  // the index: rows 7 and 2 with equal keys, listed in that order, stay 7, 2.
  for (int i = 0; i < 140; ++i) start.push_back(static_cast<std::uint32_t>(rng() % rows.size()));
  for (SortKey key : kAllKeys) {
    for (SortOrder order : kAllOrders) {
      std::vector<VisitorEntryBlock*> expected;
      for (std::uint32_t i : start) expected.push_back(rows[i].visitor);
      referenceSort(expected, key, order);
      std::vector<std::uint32_t> sorted = start;
      sortVisitorOrder(rows.data(), sorted.data(), static_cast<Ulong>(sorted.size()), key, order);
      std::vector<VisitorEntryBlock*> actual;
      for (std::uint32_t i : sorted) actual.push_back(rows[i].visitor);
      ASSERT_EQ(actual, expected) << "key=" << key << " order=" << order;
      // The same visitors, each as often as before.
      std::vector<std::uint32_t> a = sorted;
      std::vector<std::uint32_t> b = start;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b);
    }
  }
}

}  // namespace
