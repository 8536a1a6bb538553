// The list of access logs that a run reads (at most 16) and the entry reader
// that hands out, log after log in list order, the lines appended since the
// position each log reached in the previous run.
#pragma once

#include <cstdint>

#include "common/status.h"
#include "common/types.h"

enum LogType : Ushort {
  LOGTYPE_WWW = 0,
  LOGTYPE_FTP = 1,
  LOGTYPE_LAST = 2,
};

constexpr int kLogSlots = 16;

struct LogEntryBlock {
  char logname[kTextSize];  // full path; empty marks a free slot
  std::int64_t offset;      // byte position of the first line not yet handed out
  LogType log_type;
};

extern LogEntryBlock log_list[kLogSlots];

// Every slot free, every log closed, both readers not started.
void initLogList();
// What addLogToLogList did with a log.
enum LogAddResult : Int {
  LOGADD_ADDED = 0,
  LOGADD_EMPTY = 1,       // an empty file: nothing to read yet
  LOGADD_DUPLICATE = 2,   // the file is already in the list
  LOGADD_UNUSABLE = -1,   // missing, not a regular file, or the path is too long
  LOGADD_LIST_FULL = -2,  // every slot is taken
};

// Adds wwwlog_dir/log when the file exists, is a regular file, is not empty,
// is not already in the list (by path or by device and inode) and a slot is
// free. For LOGADD_UNUSABLE, *why (when not null) says why.
Int addLogToLogList(const char* log, LogType log_type, Status* why = nullptr);
// Restores a remembered position for the slot of that full path and type: 0
// when the file is now shorter than offset, else offset.
void updateLogInLogList(const char* log, LogType log_type, std::int64_t offset);
// The next new line of a log of that kind, NUL-terminated and without its line
// end, valid until the next call; null when there is none.
char* getLogEntry(LogType log_type);
// The slot (0 to 15) of the log the line that getLogEntry handed out last
// for that kind came from, or -1.
Int getLogEntrySlot(LogType log_type);
// 1 when the line that getLogEntry handed out last for that kind is not the
// start of a log line but the rest of a line longer than 255 characters, so
// that text a client sent (a long request) cannot pose as a line of its own;
// else 0.
Int isLogEntryContinuation(LogType log_type);
