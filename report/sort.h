// Orders the visitor arrays of the statistics page.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "core/tstamp.h"
#include "records/sitetool.h"

// Reorders list in place by the key over all-time figures; ties keep their
// order. Fewer than two entries are not touched (list may then be null).
void sortVisitorList(VisitorEntryBlock** list, Ulong num_entries, SortKey sort_key,
                     SortOrder sort_order);
// The same order from figures already at hand: totals[i] and last_visits[i]
// are list[i]'s all-time visits and latest visit. *moved receives, for each
// place of the ordered list, the index its entry had before.
void sortVisitorListByFigures(VisitorEntryBlock** list, Ulong num_entries, const Ulong* totals,
                              const TimeStamp* last_visits, SortKey sort_key, SortOrder sort_order,
                              std::vector<std::uint32_t>* moved);
