// Orders the visitor arrays of the statistics page.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "core/tstamp.h"
#include "records/sitetool.h"

// Reorders order in place by the key over all-time figures; ties keep their
// order. order holds num_entries indexes into rows (rows[i].total and
// rows[i].last_visit are the all-time visits and latest visit of
// rows[i].visitor, and the name key is rows[i].visitor's site name). Fewer
// than two entries, a key that orders nothing and an order that is neither
// forward nor reverse leave it untouched.
void sortVisitorOrder(const VisitorFiguresBlock* rows, std::uint32_t* order, Ulong num_entries,
                      SortKey sort_key, SortOrder sort_order);
