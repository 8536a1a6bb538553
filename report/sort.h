// Orders the visitor arrays of the statistics page.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "core/tstamp.h"
#include "records/sitetool.h"

// Reorders list in place by the key over all-time figures; ties keep their
// order. Fewer than two entries are not touched (list may then be null).
void sortVisitorList(VisitorEntryBlock** list, Ulong num_entries, SortKey sort_key,
                     SortOrder sort_order);
// The same order from figures already at hand: order holds num_entries
// indexes into rows (rows[i].total and rows[i].last_visit are the all-time
// visits and latest visit of rows[i].visitor) and is reordered in place as
// sortVisitorList would reorder the visitors they stand for.
void sortVisitorOrder(const VisitorFiguresBlock* rows, std::uint32_t* order, Ulong num_entries,
                      SortKey sort_key, SortOrder sort_order);
