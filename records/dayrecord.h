// The day record shared by visitors and watched pages.
#pragma once

#include "common/types.h"
#include "core/tstamp.h"

struct TimeStampBlock {
  TimeStampBlock* next;
  TimeStamp access_time;  // the day's date and the time of its latest request
  Ushort access_count;    // requests on that day; stops at 65535
};

// Shortcuts into a day list, kept beside its head so that recording a request
// seldom walks the list. All null while the list is empty.
struct DayCursorBlock {
  TimeStampBlock* last_used;  // the record counted last: tried first
  TimeStampBlock* tail;       // the last record of the list
  TimeStampBlock* latest;     // a record with the latest date in the list
};
