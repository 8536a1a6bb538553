// Invariants:
// 1. The result is the one of an exchange sort over neighbours that swaps a
//    pair only when it is strictly out of order: a stable sort, ascending
//    forward and descending in reverse, where elements with equal keys keep
//    their input order in either direction.
// 2. Each visitor's statistics are asked for once per call, not once per
//    comparison (not at all when the caller has them); only the pointers in
//    the array move.
// 3. A packed key orders exactly as its key compares: names byte by byte as
//    unsigned values, last visits field by field from the year down, totals
//    as numbers.
#include "report/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A visitor with its key packed into two numbers compared in turn.
struct SortEntry {
  VisitorEntryBlock* site;
  std::uint64_t key[2];
  std::uint32_t index;  // its place in the list before the sort
};

// The name's first 16 bytes as two big-endian numbers, NUL-padded, so that
// most name comparisons need not leave the array.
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

void packTimeStamp(const TimeStamp& t, std::uint64_t* key) {
  key[0] = (std::uint64_t{t.year} << 48) | (std::uint64_t{t.month} << 32) |
           (std::uint64_t{t.day} << 16) | t.hour;
  key[1] = (std::uint64_t{t.minute} << 16) | t.second;
}

SortEntry makeEntry(VisitorEntryBlock* site, SortKey sort_key) {
  SortEntry entry{site, {0, 0}, 0};
  if (sort_key == SORTKEY_ALPHANUMERIC) {
    packName(site->site_id, entry.key);
  } else {
    Ulong unique = 0;
    Ulong total = 0;
    TimeStamp first_visit{};
    TimeStamp last_visit{};
    getSiteStatistics(site, nullptr, &unique, &total, &first_visit, &last_visit, nullptr);
    if (sort_key == SORTKEY_DATE) {
      packTimeStamp(last_visit, entry.key);
    } else {
      entry.key[0] = total;
    }
  }
  return entry;
}

// Negative, zero or positive as a sorts before, with or after b in forward order.
int compareEntries(const SortEntry& a, const SortEntry& b, SortKey sort_key) {
  for (int w = 0; w < 2; ++w) {
    if (a.key[w] != b.key[w]) return a.key[w] < b.key[w] ? -1 : 1;
  }
  // Equal name heads: names that end within them are equal, longer ones go
  // on byte by byte.
  if (sort_key != SORTKEY_ALPHANUMERIC || (a.key[1] & 0xff) == 0) return 0;
  return std::strcmp(a.site->site_id + 16, b.site->site_id + 16);
}

bool keyChangesOrder(SortKey sort_key) {
  return sort_key == SORTKEY_ALPHANUMERIC || sort_key == SORTKEY_DATE || sort_key == SORTKEY_VISITS;
}

// Orders by key: ascending forward, descending in reverse, ties kept.
bool sortsBefore(const SortEntry& a, const SortEntry& b, SortKey sort_key, SortOrder sort_order) {
  int c = compareEntries(a, b, sort_key);
  return sort_order == SORTORDER_FORWARD ? c < 0 : c > 0;
}

// Sorts the pointers themselves, working out both keys at each comparison:
// the way out when there is no room for the keys.
void sortWithoutKeys(VisitorEntryBlock** list, Ulong num_entries, SortKey sort_key,
                     SortOrder sort_order) {
  std::stable_sort(list, list + num_entries, [&](VisitorEntryBlock* a, VisitorEntryBlock* b) {
    return sortsBefore(makeEntry(a, sort_key), makeEntry(b, sort_key), sort_key, sort_order);
  });
}

}  // namespace

void sortVisitorList(VisitorEntryBlock** list, Ulong num_entries, SortKey sort_key,
                     SortOrder sort_order) {
  if (num_entries < 2 || !keyChangesOrder(sort_key)) return;
  if (sort_order != SORTORDER_FORWARD && sort_order != SORTORDER_REVERSE) return;
  std::vector<SortEntry> entries;
  try {
    entries.reserve(num_entries);
  } catch (const std::bad_alloc&) {
    sortWithoutKeys(list, num_entries, sort_key, sort_order);
    return;
  }
  for (Ulong i = 0; i < num_entries; ++i) entries.push_back(makeEntry(list[i], sort_key));
  // std::stable_sort falls back to an in-place merge when it gets no buffer.
  std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    return sortsBefore(a, b, sort_key, sort_order);
  });
  for (Ulong i = 0; i < num_entries; ++i) list[i] = entries[i].site;
}

void sortVisitorListByFigures(VisitorEntryBlock** list, Ulong num_entries, const Ulong* totals,
                              const TimeStamp* last_visits, SortKey sort_key, SortOrder sort_order,
                              std::vector<std::uint32_t>* moved) {
  moved->resize(num_entries);
  for (Ulong i = 0; i < num_entries; ++i) (*moved)[i] = i;
  if (num_entries < 2 || !keyChangesOrder(sort_key)) return;
  if (sort_order != SORTORDER_FORWARD && sort_order != SORTORDER_REVERSE) return;
  std::vector<SortEntry> entries(num_entries);
  for (Ulong i = 0; i < num_entries; ++i) {
    SortEntry& e = entries[i];
    e = SortEntry{list[i], {0, 0}, i};
    if (sort_key == SORTKEY_ALPHANUMERIC) {
      packName(list[i]->site_id, e.key);
    } else if (sort_key == SORTKEY_DATE) {
      packTimeStamp(last_visits[i], e.key);
    } else {
      e.key[0] = totals[i];
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    return sortsBefore(a, b, sort_key, sort_order);
  });
  for (Ulong i = 0; i < num_entries; ++i) {
    list[i] = entries[i].site;
    (*moved)[i] = entries[i].index;
  }
}
