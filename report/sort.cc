// Invariants:
// 1. The result is the one of an exchange sort over neighbours that swaps a
//    pair only when it is strictly out of order: a stable sort, ascending
//    forward and descending in reverse, where elements with equal keys keep
//    their input order in either direction.
// 2. Each visitor's statistics are asked for once per call, not once per
//    comparison; only the pointers in the array move.
#include "report/sort.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

struct SortEntry {
  VisitorEntryBlock* site;
  Ulong total;
  TimeStamp last_visit;
};

SortEntry makeEntry(VisitorEntryBlock* site, SortKey sort_key) {
  SortEntry entry{site, 0, {}};
  if (sort_key == SORTKEY_DATE || sort_key == SORTKEY_VISITS) {
    Ulong unique = 0;
    TimeStamp first_visit{};
    getSiteStatistics(site, nullptr, &unique, &entry.total, &first_visit, &entry.last_visit,
                      nullptr);
  }
  return entry;
}

// Negative, zero or positive as a sorts before, with or after b in forward order.
int compareEntries(const SortEntry& a, const SortEntry& b, SortKey sort_key) {
  switch (sort_key) {
    case SORTKEY_ALPHANUMERIC:
      return std::strcmp(a.site->site_id, b.site->site_id);
    case SORTKEY_DATE:
      return compareTimeStamps(&a.last_visit, &b.last_visit);
    case SORTKEY_VISITS:
      return a.total < b.total ? -1 : (a.total > b.total ? 1 : 0);
    default:
      return 0;
  }
}

bool keyChangesOrder(SortKey sort_key) {
  return sort_key == SORTKEY_ALPHANUMERIC || sort_key == SORTKEY_DATE ||
         sort_key == SORTKEY_VISITS;
}

// Orders by key: ascending forward, descending in reverse, ties kept.
bool sortsBefore(const SortEntry& a, const SortEntry& b, SortKey sort_key, SortOrder sort_order) {
  int c = compareEntries(a, b, sort_key);
  return sort_order == SORTORDER_FORWARD ? c < 0 : c > 0;
}

// Sorts the pointers themselves, asking for the statistics at each
// comparison: the way out when there is no room for the keys.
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
