// The database file "hitcove.db": loading restores the visitors, the watched
// pages' day records, the log positions and the header; saving writes them
// all back beside the previous generation "_hitcove.db".
#pragma once

#include <cstdint>

#include "common/status.h"
#include "common/types.h"

// The results of loadSiteDatabase. The negative ones name the first part of
// the file that could not be had; hitcove-dump gives a file the same status.
enum LoadStatus : Int {
  LOADSTATUS_FRESH = 1,  // no database file: the run starts afresh
  LOADSTATUS_OK = 0,
  LOADSTATUS_HEADER = -1,  // header cut short, or the file cannot be opened or read
  LOADSTATUS_LOG = -2,
  LOADSTATUS_PAGE = -3,
  LOADSTATUS_PAGE_MEMORY = -4,
  LOADSTATUS_PAGE_DAY = -5,
  LOADSTATUS_VISITOR_MEMORY = -6,
  LOADSTATUS_VISITOR = -7,
  LOADSTATUS_VISITOR_DAY_MEMORY = -8,
  LOADSTATUS_VISITOR_DAY = -9,
};

// A short English meaning of a load status ("a visitor record is
// incomplete"); "unknown status" for any other value.
const char* describeLoadStatus(Int status);

// One of the LoadStatus values. Loads "_hitcove.db" when there is no
// "hitcove.db". For a failure, *why (when not null) names the file and says
// what is wrong with it: the system's reason, or the part that is cut short.
Int loadSiteDatabase(Status* why = nullptr);
// 0 saved, -1 failure (the files on disk stay as they were; *why, when not
// null, names the file and the system's reason).
Int saveSiteDatabase(Status* why = nullptr);

// A hash of the header, the log records and the number and sum of the day
// records' counts of the database file that was loaded or saved last: two
// files with the same key hold the same positions, the same newest visit and
// the same number of requests. 0 before either.
std::uint64_t getDatabaseKey();
