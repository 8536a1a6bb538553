// The list of access logs that a run reads (at most 16) and the entry reader
// that hands out, log after log in list order, the lines appended since the
// position each log reached in the previous run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/digest.h"
#include "common/status.h"
#include "common/types.h"

// The kind of a listed log. Web server logs are the only kind; the kind is
// kept in each slot and stored in the database's log records as 0.
enum LogType : Ushort {
  LOGTYPE_WWW = 0,
};

constexpr int kLogSlots = 16;

struct LogEntryBlock {
  char logname[kTextSize];  // full path; empty marks a free slot
  std::int64_t offset;      // byte position of the first line not yet handed out
  LogType log_type;
};

extern LogEntryBlock log_list[kLogSlots];

// Every slot free, every log closed, the reader not started.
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
// For a log the run's user may not read (or whose directory it may not
// search): who can let it, and how, as one clause for a message ("an
// administrator can let jdoe read it: add jdoe to the log's group adm
// (...), give jdoe the logs alone (setfacl ...) or make a copy jdoe may
// read").
std::string describeLogAccessWays(const char* path);
// Restores a remembered position for the slot of that full path and type: 0
// when the file is now shorter than offset, else offset.
void updateLogInLogList(const char* log, LogType log_type, std::int64_t offset);
// The next new line of a log of that kind, NUL-terminated and without its line
// end, valid until the next call; null when there is none.
char* getLogEntry(LogType log_type);
// At the start of a line of a log of that kind: the next whole lines that
// the reader holds, in place, each ending in its line feed, valid until the
// next call of either. They are the lines getLogEntry would hand out next,
// from one log, and the log's offset moves past them. Returns 1 with *lines
// set, or 0 when the next entry must come from getLogEntry (which also says
// when there is none).
Int getLogLines(LogType log_type, std::string_view* lines);
// The slot (0 to 15) of the log the line that getLogEntry handed out last
// for that kind came from, or -1.
Int getLogEntrySlot(LogType log_type);
// What a run remembers of a log beside its position, so that the next run
// knows the log by its content: the file it was when the run ended (device,
// inode, size, modification time), its first bytes and the bytes just before
// the position. Of those bytes only their number and their digest are kept:
// the log may be one that others may not read.
constexpr std::size_t kMarkBytes = 128;

struct MarkBytesEntry {
  std::size_t length = 0;  // at most kMarkBytes
  Digest digest{};         // all zero when length is 0
  bool empty() const { return length == 0; }
  bool operator==(const MarkBytesEntry&) const = default;
};

// The mark of bytes (at most kMarkBytes of them).
MarkBytesEntry markBytes(std::string_view bytes);
// Whether bytes are the ones of which kept is the mark.
bool matchesMarkBytes(std::string_view bytes, const MarkBytesEntry& kept);

struct LogMarkEntry {
  std::string path;
  std::int64_t position = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;  // -1: unknown, the name held another file by then
  std::int64_t mtime_ns = 0;
  MarkBytesEntry head;  // the file's first bytes
  MarkBytesEntry tail;  // the bytes ending at position
  bool at_end = false;  // everything in the file was read by then
  // 0 for the mark of a log that a run read or listed; else the time
  // (seconds since 1970) since which no listed file has gone on from it:
  // such a kept mark serves a generation that shows up later under another
  // name, for up to kKeptMarkSeconds.
  std::int64_t kept_since = 0;
  // A held file rather than a mark: a compressed log whose data was found
  // damaged or cut short for good, read up to its last complete line before
  // that and reported; while the file at path is this one (device, inode,
  // size, modification time), it is not read again.
  bool held = false;
};

// The kept marks a positions file holds at most, and all its entries: a
// mark per listed log, a held file per listed log, the kept marks.
constexpr std::size_t kMaxKeptMarks = 32;
constexpr std::size_t kMaxMarks = 2 * static_cast<std::size_t>(kLogSlots) + kMaxKeptMarks;
// How long a mark that no listed file goes on from is kept.
constexpr std::int64_t kKeptMarkSeconds = std::int64_t{24} * 60 * 60;
// A compression or a copy modified this recently may still be written.
constexpr std::int64_t kBeingWrittenSeconds = std::int64_t{5} * 60;

// Decides where each listed log is read from, by the marks of the previous
// run (its current marks, its kept marks and its held files): on from its
// own mark's position when the file still holds the marked bytes there; on
// from another mark's position when the file is that log renamed or copied
// (the marked log's own file is no longer at its name, or was cut back);
// else from its start. Each mark serves one log. Only a log placed by a mark
// counts as confirmed. Not read in this run, whatever the marks: a log that
// is the very file of its mark, read to its end and not written since; one
// that its name no longer holds (replaced or gone since it was listed); a
// compression still being written; a copy of another listed log (still
// being written, or finished: its lines are that log's); a held file. A
// listed log rotated to a generation beside it that the list does not name
// (NAME.1, NAME.1.gz, NAME-YYYYMMDD, ...), with lines after the mark, is
// reported with the WWW_LOG_LIST that reads them; nothing of that file is
// read.
void placeLogsByMarks(const std::vector<LogMarkEntry>& marks);
// Without usable marks (no positions file, or one that does not belong):
// the positions stay as the size rule set them, and only the logs that are
// not to be read in this run are found (replaced or gone since listed,
// compressions and copies still being written).
void placeLogsBySizes();
// 1 when the slot's reading position was confirmed by the log's content, so
// that nothing read on from it was read before; else 0.
Int isLogSlotConfirmed(Int slot);
// The marks of the listed logs as they stand now: after the reading, for the
// next run; then the held files and the kept marks. A log read is described
// as the open file was (its identity, size, time and bytes), never by what
// its name holds now; a log not read keeps the mark it had. Reads nothing.
std::vector<LogMarkEntry> getLogMarks();

// Whether a log is to be read in this run, by its first lines: asked once
// for each log the reader opens, before any line of it is handed out.
class LogOpenCheck {
 public:
  virtual ~LogOpenCheck() = default;
  // lines: the whole lines, each ending in its line feed, that the first
  // read of the log in that slot brought from its position (maybe none).
  // false passes the log over in this run: nothing of it is handed out, and
  // its position stays where it was, for the database and for its mark.
  virtual bool readsLog(Int slot, std::string_view lines) = 0;
};
// The check asked from now on, or null (as after initLogList): every log is
// read. The check must outlive the reading.
void setLogOpenCheck(LogOpenCheck* check);
// 1 when the open check passed over the log in that slot in this run, else
// 0.
Int isLogSlotPassedOver(Int slot);

// 1 when the line that getLogEntry handed out last for that kind is not the
// start of a log line but the rest of a line longer than 255 characters, so
// that text a client sent (a long request) cannot pose as a line of its own;
// else 0.
Int isLogEntryContinuation(LogType log_type);
