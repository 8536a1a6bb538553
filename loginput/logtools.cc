// Invariants:
// 1. The used slots of log_list form its front; a slot is never freed before
//    the next initLogList.
// 2. No two used slots name the same file, by path or by device and inode, so
//    no line is handed out twice in a run.
// 3. A slot's offset is, at every moment, the exact byte position just after
//    the last line handed out from it (or the position it was given); it is
//    counted by the line reader, never asked of the system, and never
//    negative.
// 4. Each reader has at most one log open, the one at its cursor; a cursor
//    only moves forward, and once it has reached kLogSlots the reader hands
//    out nothing more until initLogList.
// 5. The line handed out lies in log_entry_buf, at most 255 characters and a
//    NUL.
// 6. A reader's continues flag says whether the piece it handed out last is
//    the rest of a longer line of the same log (the piece before it ended
//    without a line end); the first piece read after opening a log never is.
#include "loginput/logtools.h"

#include <cstring>
#include <new>
#include <string_view>

#include "core/settings.h"
#include "platform/env.h"
#include "platform/linereader.h"

LogEntryBlock log_list[kLogSlots];

namespace {

constexpr Long kNotStarted = -1;

struct FileIdentityEntry {
  std::uint64_t device;
  std::uint64_t inode;
};

// The file each used slot named when it was added.
FileIdentityEntry slot_identity[kLogSlots];

struct LogReaderBlock {
  Long index = kNotStarted;  // -1 not started, 0..15 the slot read, 16 done
  platform::LineReader file;
  bool line_open = false;  // the last piece read ended without its line end
  bool continues = false;  // the last piece handed out continues a line
};

LogReaderBlock www_reader;
LogReaderBlock ftp_reader;

char log_entry_buf[kTextSize];

bool slotUsed(int slot) { return log_list[slot].logname[0] != '\0'; }

bool alreadyListed(const char* path, const platform::FileInfo& info) {
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    if (std::strcmp(log_list[slot].logname, path) == 0) return true;
    if (slot_identity[slot].device == info.device && slot_identity[slot].inode == info.inode) {
      return true;
    }
  }
  return false;
}

int firstFreeSlot() {
  for (int slot = 0; slot < kLogSlots; ++slot) {
    if (!slotUsed(slot)) return slot;
  }
  return -1;
}

void stopReader(LogReaderBlock* reader) {
  reader->file.close();
  reader->index = kLogSlots;
}

int openSlot(LogReaderBlock* reader, int slot) {
  try {
    if (reader->file.open(log_list[slot].logname) != 0) return -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::int64_t offset = log_list[slot].offset < 0 ? 0 : log_list[slot].offset;
  return reader->file.seek(offset);
}

// Closes the log at the cursor and opens the next log of this kind at its
// remembered position. A log that cannot be opened or positioned ends the
// reading for this run: the logs after it keep their positions for the next.
int moveToNextLog(LogReaderBlock* reader, LogType kind) {
  reader->file.close();
  reader->line_open = false;
  for (++reader->index; reader->index < kLogSlots; ++reader->index) {
    int slot = static_cast<int>(reader->index);
    if (slotUsed(slot) && log_list[slot].log_type == kind) break;
  }
  if (reader->index >= kLogSlots) {
    reader->index = kLogSlots;
    return -1;
  }
  if (openSlot(reader, static_cast<int>(reader->index)) != 0) {
    stopReader(reader);
    return -1;
  }
  return 0;
}

// 0 when the next line of this kind stands in log_entry_buf, else -1. A read
// error counts as the end of that log.
int logProc(LogReaderBlock* reader, LogType kind) {
  if (reader->index >= kLogSlots) return -1;
  if (reader->index == kNotStarted && moveToNextLog(reader, kind) != 0) return -1;
  std::string_view piece;
  while (reader->file.next(&piece) != 1) {
    if (moveToNextLog(reader, kind) != 0) return -1;
  }
  reader->continues = reader->line_open;
  reader->line_open = !reader->file.pieceEndedLine();
  std::memcpy(log_entry_buf, piece.data(), piece.size());
  log_entry_buf[piece.size()] = '\0';
  log_list[reader->index].offset = reader->file.position();
  return 0;
}

int wwwLogProc() { return logProc(&www_reader, LOGTYPE_WWW); }

int ftpLogProc() { return logProc(&ftp_reader, LOGTYPE_FTP); }

}  // namespace

void initLogList() {
  for (LogReaderBlock* reader : {&www_reader, &ftp_reader}) {
    reader->file.close();
    reader->index = kNotStarted;
    reader->line_open = false;
    reader->continues = false;
  }
  for (int slot = 0; slot < kLogSlots; ++slot) {
    log_list[slot].logname[0] = '\0';
    log_list[slot].offset = 0;
    log_list[slot].log_type = LOGTYPE_WWW;
    slot_identity[slot] = FileIdentityEntry{0, 0};
  }
  log_entry_buf[0] = '\0';
}

void addLogToLogList(const char* log, LogType log_type) {
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, wwwlog_dir, log) != 0) return;
  platform::FileInfo info;
  if (platform::env().statPath(path, &info) != 0 || info.size == 0) return;
  if (alreadyListed(path, info)) return;
  int slot = firstFreeSlot();
  if (slot < 0) return;
  copyText(log_list[slot].logname, kTextSize, path);
  log_list[slot].offset = 0;
  log_list[slot].log_type = log_type;
  slot_identity[slot] = FileIdentityEntry{info.device, info.inode};
}

void updateLogInLogList(const char* log, LogType log_type, std::int64_t offset) {
  platform::FileInfo info;
  if (platform::env().statPath(log, &info) != 0 || info.size == 0) return;
  for (LogEntryBlock& entry : log_list) {
    if (entry.log_type != log_type || std::strcmp(entry.logname, log) != 0) continue;
    entry.offset = (offset < 0 || info.size < offset) ? 0 : offset;
    return;
  }
}

Int isLogEntryContinuation(LogType log_type) {
  const LogReaderBlock& reader = log_type == LOGTYPE_FTP ? ftp_reader : www_reader;
  return reader.continues ? 1 : 0;
}

char* getLogEntry(LogType log_type) {
  int rc = -1;
  if (log_type == LOGTYPE_WWW) rc = wwwLogProc();
  if (log_type == LOGTYPE_FTP) rc = ftpLogProc();
  return rc == 0 ? log_entry_buf : nullptr;
}
