// Orders the visitor arrays of the statistics page.
#pragma once

#include "common/types.h"
#include "records/sitetool.h"

// Reorders list in place by the key over all-time figures; ties keep their
// order. Fewer than two entries are not touched (list may then be null).
void sortVisitorList(VisitorEntryBlock** list, Ulong num_entries, SortKey sort_key,
                     SortOrder sort_order);
