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

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/diagnostics.h"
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

void warnAboutLog(int slot, const std::string& what) {
  reportDiagnostic(std::string(log_list[slot].logname) + ": " + what);
}

// Whether the descriptor just opened is the regular file that was checked
// when the log was listed: anyone who can write the log directory could put
// a named pipe, a device or another file in its place meanwhile.
bool openedTheListedFile(LogReaderBlock* reader, int slot) {
  platform::FileInfo info;
  if (reader->file.statOpen(&info) != 0) {
    warnAboutLog(slot, std::string(std::strerror(errno)) + "; skipped in this run");
    return false;
  }
  if (!info.is_regular) {
    warnAboutLog(slot, std::string("is now ") + platform::describeFileKind(info) +
                           ", not a regular file; skipped in this run");
    return false;
  }
  if (info.device != slot_identity[slot].device || info.inode != slot_identity[slot].inode) {
    warnAboutLog(slot, "was replaced by another file while the run started; skipped in this run");
    return false;
  }
  return true;
}

// 0 when the log is open at its remembered position; 1 when it is to be
// skipped (not the file that was listed); -1 when it cannot be opened or
// positioned.
int openSlot(LogReaderBlock* reader, int slot) {
  try {
    if (reader->file.open(log_list[slot].logname, platform::OPEN_READ_NONBLOCK) != 0) {
      warnAboutLog(slot, std::string(std::strerror(errno)) +
                             "; this log and the ones after it are read in the next run");
      return -1;
    }
  } catch (const std::bad_alloc&) {
    warnAboutLog(slot,
                 "no memory to read it; this log and the ones after it are read in the next run");
    return -1;
  }
  if (!openedTheListedFile(reader, slot)) {
    reader->file.close();
    return 1;
  }
  std::int64_t offset = log_list[slot].offset < 0 ? 0 : log_list[slot].offset;
  return reader->file.seek(offset);
}

// Closes the log at the cursor and opens the next log of this kind at its
// remembered position. A log that cannot be opened or positioned ends the
// reading for this run: the logs after it keep their positions for the next.
// One that is not the file that was listed is skipped and keeps its position.
int moveToNextLog(LogReaderBlock* reader, LogType kind) {
  reader->file.close();
  reader->line_open = false;
  for (;;) {
    for (++reader->index; reader->index < kLogSlots; ++reader->index) {
      int slot = static_cast<int>(reader->index);
      if (slotUsed(slot) && log_list[slot].log_type == kind) break;
    }
    if (reader->index >= kLogSlots) {
      reader->index = kLogSlots;
      return -1;
    }
    int opened = openSlot(reader, static_cast<int>(reader->index));
    if (opened == 0) return 0;
    if (opened < 0) {
      stopReader(reader);
      return -1;
    }
  }
}

// 0 when the next line of this kind stands in log_entry_buf, else -1. A read
// error counts as the end of that log.
int logProc(LogReaderBlock* reader, LogType kind) {
  if (reader->index >= kLogSlots) return -1;
  if (reader->index == kNotStarted && moveToNextLog(reader, kind) != 0) return -1;
  std::string_view piece;
  for (;;) {
    int rc = reader->file.next(&piece);
    if (rc == 1) break;
    if (rc < 0) {
      warnAboutLog(static_cast<int>(reader->index),
                   std::string(std::strerror(errno)) + "; read again from here in the next run");
    }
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

Int addLogToLogList(const char* log, LogType log_type, Status* why) {
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, wwwlog_dir, log) != 0) {
    setStatus(why, Status::error(std::string(wwwlog_dir) + "/" + log + ": the path is too long"));
    return LOGADD_UNUSABLE;
  }
  platform::FileInfo info;
  if (platform::env().statPath(path, &info) != 0) {
    setStatus(why, Status::systemError(path, errno));
    return LOGADD_UNUSABLE;
  }
  if (!info.is_regular) {
    setStatus(why, Status::error(std::string(path) + ": is " + platform::describeFileKind(info) +
                                 ", not a regular file"));
    return LOGADD_UNUSABLE;
  }
  if (info.size == 0) return LOGADD_EMPTY;
  if (alreadyListed(path, info)) return LOGADD_DUPLICATE;
  int slot = firstFreeSlot();
  if (slot < 0) return LOGADD_LIST_FULL;
  copyText(log_list[slot].logname, kTextSize, path);
  log_list[slot].offset = 0;
  log_list[slot].log_type = log_type;
  slot_identity[slot] = FileIdentityEntry{info.device, info.inode};
  return LOGADD_ADDED;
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

Int getLogEntrySlot(LogType log_type) {
  const LogReaderBlock& reader = log_type == LOGTYPE_FTP ? ftp_reader : www_reader;
  return reader.index >= 0 && reader.index < kLogSlots ? static_cast<Int>(reader.index) : -1;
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
