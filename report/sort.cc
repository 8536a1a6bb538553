// Invariants:
// 1. The result is the one of an exchange sort over neighbours that swaps a
//    pair only when it is strictly out of order: a stable sort, ascending
//    forward and descending in reverse, where elements with equal keys keep
//    their input order in either direction.
// 2. The figures come from the caller, who has them at hand: the sort asks
//    for no visitor's statistics, and only indexes move, never the figures.
// 3. A packed key orders exactly as its key compares: names byte by byte as
//    unsigned values, last visits field by field from the year down, totals
//    as numbers. In reverse every key bit is inverted, so that one ascending
//    stable sort serves both directions.
// 4. Totals and last visits are sorted by a least-significant-digit radix
//    sort, stable by construction; names, whose keys have no fixed length,
//    by comparisons that fall back on the input position, so that the order
//    is a total one and needs no stable algorithm.
#include "report/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "platform/memory.h"

namespace {

// A fixed-width key of 96 bits (high, then low) with the index it orders.
struct RadixEntry {
  std::uint64_t high;
  std::uint32_t low;
  std::uint32_t index;
};

constexpr int kDigits = 12;  // bytes of the key, the lowest first

unsigned digitOf(const RadixEntry& e, int digit) {
  return digit < 4 ? (e.low >> (8 * digit)) & 0xFF : (e.high >> (8 * (digit - 4))) & 0xFF;
}

// One stable pass of the radix sort: from ordered by the digit into to.
template <typename Entry, typename DigitOf>
void scatterByDigit(const Entry* from, Entry* to, std::size_t count, DigitOf digit_of) {
  std::uint32_t bucket[256] = {};
  for (std::size_t i = 0; i < count; ++i) ++bucket[digit_of(from[i])];
  std::uint32_t place = 0;
  for (std::uint32_t& b : bucket) {
    std::uint32_t n = b;
    b = place;
    place += n;
  }
  for (std::size_t i = 0; i < count; ++i) to[bucket[digit_of(from[i])]++] = from[i];
}

// Sorts entries ascending by key, stably; scratch has room for count entries.
// A digit that is the same in every key is skipped. Returns where the result
// lies: entries or scratch.
RadixEntry* radixSort(RadixEntry* entries, RadixEntry* scratch, std::size_t count) {
  std::uint64_t high_differs = 0;
  std::uint32_t low_differs = 0;
  for (std::size_t i = 1; i < count; ++i) {
    high_differs |= entries[i].high ^ entries[0].high;
    low_differs |= entries[i].low ^ entries[0].low;
  }
  RadixEntry* from = entries;
  RadixEntry* to = scratch;
  for (int d = 0; d < kDigits; ++d) {
    bool differs = d < 4 ? ((low_differs >> (8 * d)) & 0xFF) != 0
                         : ((high_differs >> (8 * (d - 4))) & 0xFF) != 0;
    if (!differs) continue;
    scatterByDigit(from, to, count, [d](const RadixEntry& e) { return digitOf(e, d); });
    std::swap(from, to);
  }
  return from;
}

// The same for a key of 32 bits: each entry is the key above its index.
std::uint64_t* radixSortPacked(std::uint64_t* entries, std::uint64_t* scratch, std::size_t count) {
  std::uint64_t differs = 0;
  for (std::size_t i = 1; i < count; ++i) differs |= entries[i] ^ entries[0];
  std::uint64_t* from = entries;
  std::uint64_t* to = scratch;
  for (int shift = 32; shift < 64; shift += 8) {
    if (((differs >> shift) & 0xFF) == 0) continue;
    scatterByDigit(from, to, count, [shift](std::uint64_t e) { return (e >> shift) & 0xFF; });
    std::swap(from, to);
  }
  return from;
}

// Totals, the common key, take half the memory of the wide entries.
int sortTotals(const VisitorFiguresBlock* rows, std::uint32_t* order, std::size_t count,
               bool reverse) {
  std::unique_ptr<std::uint64_t[]> buffer(new (std::nothrow) std::uint64_t[2 * count]);
  if (!buffer) return -1;
  // Both halves are filled, one pass after the other.
  platform::populateMemory(buffer.get(), 2 * count * sizeof(std::uint64_t));
  std::uint64_t* entries = buffer.get();
  const std::uint32_t flip = reverse ? ~std::uint32_t{0} : 0;
  for (std::size_t i = 0; i < count; ++i) {
    entries[i] = (std::uint64_t{rows[order[i]].total ^ flip} << 32) | order[i];
  }
  const std::uint64_t* sorted = radixSortPacked(entries, entries + count, count);
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(sorted[i]);
  return 0;
}

RadixEntry numericEntry(const VisitorFiguresBlock& row, SortKey sort_key, std::uint32_t index) {
  RadixEntry e{0, 0, index};
  if (sort_key == SORTKEY_DATE) {
    const TimeStamp& t = row.last_visit;
    e.high = (std::uint64_t{t.year} << 48) | (std::uint64_t{t.month} << 32) |
             (std::uint64_t{t.day} << 16) | t.hour;
    e.low = (std::uint32_t{t.minute} << 16) | t.second;
  } else {
    e.low = row.total;
  }
  return e;
}

int sortNumeric(const VisitorFiguresBlock* rows, std::uint32_t* order, std::size_t count,
                SortKey sort_key, bool reverse) {
  std::unique_ptr<RadixEntry[]> buffer(new (std::nothrow) RadixEntry[2 * count]);
  if (!buffer) return -1;
  platform::populateMemory(buffer.get(), 2 * count * sizeof(RadixEntry));
  RadixEntry* entries = buffer.get();
  for (std::size_t i = 0; i < count; ++i) {
    RadixEntry e = numericEntry(rows[order[i]], sort_key, order[i]);
    if (reverse) {
      e.high = ~e.high;
      e.low = ~e.low;
    }
    entries[i] = e;
  }
  const RadixEntry* sorted = radixSort(entries, entries + count, count);
  for (std::size_t i = 0; i < count; ++i) order[i] = sorted[i].index;
  return 0;
}

// A name's first 16 bytes as two big-endian numbers, NUL-padded, so that
// most name comparisons need not leave the array.
struct NameEntry {
  std::uint64_t head[2];
  const char* name;
  std::uint32_t position;  // its place in the input
  std::uint32_t index;
};

void packName(const char* name, std::uint64_t* key) {
  std::size_t i = 0;
  for (int w = 0; w < 2; ++w) {
    key[w] = 0;
    for (int b = 0; b < 8; ++b) {
      unsigned char c = name[i] != '\0' ? static_cast<unsigned char>(name[i++]) : 0;
      key[w] = (key[w] << 8) | c;
    }
  }
}

// Negative, zero or positive as a's name sorts before, with or after b's.
int compareNames(const NameEntry& a, const NameEntry& b) {
  for (int w = 0; w < 2; ++w) {
    if (a.head[w] != b.head[w]) return a.head[w] < b.head[w] ? -1 : 1;
  }
  // Equal heads: names that end within them are equal, longer ones go on
  // byte by byte (strcmp compares as unsigned bytes).
  if ((a.head[1] & 0xFF) == 0) return 0;
  return std::strcmp(a.name + 16, b.name + 16);
}

int sortNames(const VisitorFiguresBlock* rows, std::uint32_t* order, std::size_t count,
              bool reverse) {
  std::unique_ptr<NameEntry[]> entries(new (std::nothrow) NameEntry[count]);
  if (!entries) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    NameEntry& e = entries[i];
    e.name = rows[order[i]].visitor->site_id;
    packName(e.name, e.head);
    e.position = static_cast<std::uint32_t>(i);
    e.index = order[i];
  }
  std::sort(entries.get(), entries.get() + count,
            [reverse](const NameEntry& a, const NameEntry& b) {
              int c = compareNames(a, b);
              if (c != 0) return reverse ? c > 0 : c < 0;
              return a.position < b.position;
            });
  for (std::size_t i = 0; i < count; ++i) order[i] = entries[i].index;
  return 0;
}

bool keyChangesOrder(SortKey sort_key) {
  return sort_key == SORTKEY_ALPHANUMERIC || sort_key == SORTKEY_DATE || sort_key == SORTKEY_VISITS;
}

// Negative, zero or positive as a sorts before, with or after b in forward order.
int compareRows(const VisitorFiguresBlock& a, const VisitorFiguresBlock& b, SortKey sort_key) {
  if (sort_key == SORTKEY_ALPHANUMERIC) return std::strcmp(a.visitor->site_id, b.visitor->site_id);
  if (sort_key == SORTKEY_DATE) return compareTimeStamps(&a.last_visit, &b.last_visit);
  return a.total < b.total ? -1 : (a.total > b.total ? 1 : 0);
}

}  // namespace

void sortVisitorOrder(const VisitorFiguresBlock* rows, std::uint32_t* order, Ulong num_entries,
                      SortKey sort_key, SortOrder sort_order) {
  if (num_entries < 2 || !keyChangesOrder(sort_key)) return;
  if (sort_order != SORTORDER_FORWARD && sort_order != SORTORDER_REVERSE) return;
  const bool reverse = sort_order == SORTORDER_REVERSE;
  int rc = 0;
  if (sort_key == SORTKEY_ALPHANUMERIC) {
    rc = sortNames(rows, order, num_entries, reverse);
  } else if (sort_key == SORTKEY_VISITS) {
    rc = sortTotals(rows, order, num_entries, reverse);
  } else {
    rc = sortNumeric(rows, order, num_entries, sort_key, reverse);
  }
  if (rc == 0) return;
  // No room for the keys: the rows are compared where they are
  // (std::stable_sort merges in place when it gets no buffer).
  std::stable_sort(order, order + num_entries, [&](std::uint32_t a, std::uint32_t b) {
    int c = compareRows(rows[a], rows[b], sort_key);
    return reverse ? c > 0 : c < 0;
  });
}
