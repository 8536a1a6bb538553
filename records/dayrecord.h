// The day record shared by visitors and watched pages.
#pragma once

#include "common/types.h"
#include "records/tstamp.h"

struct TimeStampBlock {
  TimeStampBlock* next;
  TimeStamp access_time;  // the day's date and the time of its latest request
  Ushort access_count;    // requests on that day; stops at 65535
};
