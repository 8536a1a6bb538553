// Invariants:
// 1. The used slots of log_list form its front; a slot is never freed before
//    the next initLogList.
// 2. No two used slots name the same file, by path or by device and inode, so
//    no line is handed out twice in a run.
// 3. A slot's offset is, at every moment, the exact byte position just after
//    the last line handed out from it (or the position it was given); it is
//    counted by the line reader, never asked of the system, and never
//    negative.
// 4. The reader has at most one log open, the one at its cursor; its cursor
//    only moves forward, and once it has reached kLogSlots the reader hands
//    out nothing more until initLogList.
// 5. The line handed out lies in log_entry_buf, at most 255 characters and a
//    NUL.
// 6. The reader's continues flag says whether the piece it handed out last is
//    the rest of a longer line of the same log (the piece before it ended
//    without a line end); the first piece read after opening a log never is.
// 7. Only complete lines are handed out: a last line without its line feed
//    stays unread, and the slot's offset stays at its start.
// 8. A slot is confirmed only when a mark of the previous run placed it and
//    the file held the marked bytes at that position (or was the very file
//    of the mark, unchanged); its tail is then known from the mark and what
//    was read since.
// 9. getLogLines hands out whole lines only, exactly those that getLogEntry
//    would have handed out next, with the same offset after them: the reads
//    of the log and where they fail are the same either way.
// 10. The open check sees a log's first lines before any line of it is
//    handed out. A log it passes over is closed at once: nothing of it is
//    handed out, its offset stays, and its mark says that lines are left.
//    The check looks only at what the log's first read brought, the read
//    the reader makes anyway, so the reads stay the same.
// 11. Files beside a listed log are looked at only for a mark that no
//     listed log took, and only to recognise them: nothing of a file the
//     list does not name is handed out.
//
// 12. A mark keeps of a log's bytes only their number and digest: the bytes
//     a placement compares are read from the file and digested, and no
//     byte of a log leaves memory by way of a mark.
//
// The rules that keep a rotation racing the runs from counting a line twice
// or losing one:
// 13. What may still be written is not read in this run, and the mark it
//     would go on from stays: a ".gz" modified in the last
//     kBeingWrittenSeconds whose last member has not ended (gzip is still
//     writing it), and a plain file that begins as another listed log and
//     whose last bytes are that log's bytes at the same place, while that
//     log's file is still the listed one (copytruncate is copying it, or
//     has copied it: its lines are that log's, read there; once older than
//     kBeingWrittenSeconds it is named). A ".gz" found damaged or cut short
//     for good is read up to its last complete line before that, told once
//     and held: while its name holds that very file (device, inode, size,
//     time) it is not read again.
// 14. A file is placed by another log's mark only when that log's own file
//     (its device and inode) is no longer at its name or no longer holds
//     the marked bytes there (cut back): two logs that merely begin alike
//     are two logs.
// 15. A mark no listed file goes on from is kept, with the time since when,
//     for kKeptMarkSeconds, so that a generation that shows up later under
//     another name (compressed after the run, or listed late) is read on
//     from it; a kept mark never places a file of its own name (a log back
//     after it was missing is read from its start).
// 16. A mark describes the file that was read: its identity, size and time
//     are the open file's, its bytes those the reader read. A log whose
//     name no longer holds the listed file (at placement or at its open),
//     or whose confirming bytes (its first ones, and those just before its
//     position) are gone when it is opened, is not read in this run, keeps
//     the mark it had, and the reading goes on with the next log; no such
//     skip moves a position.
// 17. After every block read of a plain log, the reader checks that its
//     first bytes are still the ones it opened it with; at the first block
//     after which they are not (cut back and written again), it stops
//     reading that log without handing that block out, and the mark
//     describes what was read.
#include "loginput/logtools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/check.h"
#include "common/diagnostics.h"
#include "core/settings.h"
#include "loginput/rotation.h"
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

// What is known of a slot's content for its mark at the end of the run.
struct SlotMarkBlock {
  std::int64_t start = 0;     // where this run began reading it
  std::string tail_at_start;  // up to kMarkBytes ending at start, when read
  MarkBytesEntry head;        // the file's first bytes, when known
  std::string kept;           // the bytes before the offset the reader kept
  LogMarkEntry placing;       // the mark that placed it, when placed
  LogMarkEntry own;           // its own mark, when has_own
  LogMarkEntry held_file;     // when held
  // What the reader found of the open file when it left it, when opened.
  platform::FileInfo opened_info;
  bool confirmed = false;
  bool start_known = false;  // tail_at_start holds the bytes before start
  bool read = false;         // the reader reached it in this run
  bool at_end = false;       // nothing of it is left unread
  // The very file of its mark, read to its end and not written since: it
  // is not opened at all (a compressed one would be decompressed up to its
  // position only to find nothing new).
  bool unchanged = false;
  // Not read in this run: replaced or gone since it was listed or placed,
  // its confirming bytes gone when it was opened, a compression or a copy
  // (still being written, or a finished copy of a listed log), or a held
  // file. It keeps the mark it had.
  bool not_read = false;
  bool placed = false;         // a mark placed it
  bool has_own = false;        // its own mark kept, when no other placed it
  bool held = false;           // a held file of the previous run, unchanged
  bool opened = false;         // opened_info holds the open file's status
  bool cut_back = false;       // cut back and written again while it was read
  bool found_damaged = false;  // a compressed log damaged or cut short for good
};

SlotMarkBlock slot_marks[kLogSlots];

LogOpenCheck* open_check = nullptr;
bool passed_over[kLogSlots];

// A log as the list names it, and its path.
struct ListedNameEntry {
  std::string name;
  std::string path;
};

// Every name the list gave, in its order, whether the log could be added
// or not (missing, empty after a rotation, a duplicate); the path is empty
// when it would be too long.
std::vector<ListedNameEntry> listed_names;

// A listed log whose lines after its mark are in a generation beside it that
// the list does not name.
struct MissedRotationEntry {
  std::string log;         // the listed log's path
  std::string suffix;      // the generation's name after it
  std::string generation;  // its path
};

std::vector<MissedRotationEntry> missed_rotations;

// The marks no listed file went on from, kept for the runs of the next day,
// and the held files not listed in this run.
std::vector<LogMarkEntry> kept_marks;

char log_entry_buf[kTextSize];

bool slotUsed(int slot) { return log_list[slot].logname[0] != '\0'; }

// logrotate's compressed generations end in ".gz"; they are read through
// the decompression, and their positions count decompressed bytes.
bool isCompressedLog(int slot) {
  std::string_view name = log_list[slot].logname;
  return name.size() > 3 && name.substr(name.size() - 3) == ".gz";
}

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

// Whether bytes read of a log are the ones a mark remembers: every
// comparison of a file's bytes with a mark goes through here.
bool sameAsMarked(std::string_view bytes, const MarkBytesEntry& marked) {
  return matchesMarkBytes(bytes, marked);
}

// The same for a file's first bytes, of which the mark may remember fewer.
bool beginsAsMarked(std::string_view head, const MarkBytesEntry& marked) {
  return head.size() >= marked.length && sameAsMarked(head.substr(0, marked.length), marked);
}

// The log is not read in this run and keeps the mark it had; why, when not
// empty, is told.
void passOver(int slot, const std::string& why) {
  if (!why.empty()) warnAboutLog(slot, why);
  slot_marks[slot].not_read = true;
}

// Whether the descriptor just opened is the regular file that was checked
// when the log was listed: anyone who can write the log directory could put
// a named pipe, a device or another file in its place meanwhile, and a
// rotation may have moved it since. *info gets its status.
bool openedTheListedFile(LogReaderBlock* reader, int slot, platform::FileInfo* opened) {
  platform::FileInfo& info = *opened;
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

// For a plain log: its first bytes, from the open file, which the reader
// then checks after every block; they must begin as the placing mark's.
// 0, or 1 when they do not (the log was cut back since it was placed).
int guardHead(LogReaderBlock* reader, int slot, const platform::FileInfo& info) {
  SlotMarkBlock& state = slot_marks[slot];
  const std::size_t n = info.size < static_cast<std::int64_t>(kMarkBytes)
                            ? static_cast<std::size_t>(info.size)
                            : kMarkBytes;
  std::string head;
  if (reader->file.readAt(0, n, &head) != 0) return 1;
  if (state.placed && !beginsAsMarked(head, state.placing.head)) return 1;
  state.head = markBytes(head);
  reader->file.guardHead(std::move(head));
  return 0;
}

// Sets the open log at its position, reading first the bytes just before
// it (in the same read): they confirm the placing mark, and they are the
// mark's tail when nothing after them is read. 0; 1 when they are not the
// mark's; -1 when the log cannot be read up to there.
int seekSlot(LogReaderBlock* reader, int slot, std::int64_t offset) {
  SlotMarkBlock& state = slot_marks[slot];
  const std::size_t k = offset < static_cast<std::int64_t>(kMarkBytes)
                            ? static_cast<std::size_t>(offset)
                            : kMarkBytes;
  std::string before(k, '\0');
  const std::int64_t from = offset - static_cast<std::int64_t>(k);
  if (reader->file.seek(from) != 0 || (k > 0 && reader->file.readExact(before.data(), k) != 0)) {
    if (state.placed) return isCompressedLog(slot) ? -1 : 1;
    // A position of the size rule that the file no longer reaches: it is
    // read on from there, and finds nothing.
    return reader->file.seek(offset) == 0 ? 0 : -1;
  }
  if (state.placed && !sameAsMarked(before, state.placing.tail)) return 1;
  state.tail_at_start = std::move(before);
  state.start_known = true;
  return 0;
}

// 0 when the log is open at its remembered position; 1 when it is passed
// over in this run (gone, not the file that was listed or placed, or no
// longer holding the bytes that placed it) and keeps its mark; -1 when it
// cannot be opened or positioned.
int openSlot(LogReaderBlock* reader, int slot) {
  // Rules 13 and 16: what placement passed over is never opened.
  HITCOVE_ASSERT(!slot_marks[slot].not_read && !slot_marks[slot].unchanged);
  try {
    if (reader->file.open(log_list[slot].logname, platform::OPEN_READ_NONBLOCK,
                          isCompressedLog(slot)) != 0) {
      const int err = errno;
      if (err == ENOENT) {
        passOver(slot, "is gone since the run started; skipped in this run");
        return 1;
      }
      if (err == EACCES) {
        warnAboutLog(slot, std::string(std::strerror(err)) + "; " +
                               describeLogAccessWays(log_list[slot].logname) +
                               "; until then this log and the ones after it are not read, "
                               "and they keep their positions");
      } else {
        warnAboutLog(slot, std::string(std::strerror(err)) +
                               "; this log and the ones after it are read in the next run");
      }
      return -1;
    }
  } catch (const std::bad_alloc&) {
    warnAboutLog(slot,
                 "no memory to read it; this log and the ones after it are read in the next run");
    return -1;
  }
  platform::FileInfo info;
  if (!openedTheListedFile(reader, slot, &info)) {
    reader->file.close();
    passOver(slot, "");
    return 1;
  }
  std::int64_t offset = log_list[slot].offset < 0 ? 0 : log_list[slot].offset;
  reader->file.setCompleteLinesOnly(true);
  slot_marks[slot].start = offset;
  if (offset == 0) slot_marks[slot].start_known = true;
  int sought = !isCompressedLog(slot) && guardHead(reader, slot, info) != 0
                   ? 1
                   : seekSlot(reader, slot, offset);
  if (sought > 0) {
    reader->file.close();
    passOver(slot, "changed since the run started (cut back or rewritten); skipped in this run");
    return 1;
  }
  if (sought < 0) {
    // A compressed log whose data ends (or is damaged) before the position.
    warnAboutLog(slot,
                 "cannot be read up to where it was read before; this log and the ones "
                 "after it are read in the next run");
    return -1;
  }
  return 0;
}

// Asks the open check about the log just opened at its position. 0 to read
// it; 1 when it is passed over; -1 on a read error, told as a
// read of the log tells it.
int checkOpenedSlot(LogReaderBlock* reader, int slot) {
  if (open_check == nullptr) return 0;
  std::string_view lines;
  if (reader->file.peekLines(&lines) < 0) {
    warnAboutLog(slot,
                 std::string(std::strerror(errno)) + "; read again from here in the next run");
    return -1;
  }
  if (open_check->readsLog(slot, lines)) return 0;
  passed_over[slot] = true;
  slot_marks[slot].at_end = false;
  return 1;
}

// Keeps what the reader saw of the slot it is leaving, for its mark: the
// open file's status, and whether it was cut back under the reader or its
// compressed data ended at damage or inside a member (told once: the file
// is then held, and not read again while it stays as it is).
void captureSlot(LogReaderBlock* reader) {
  if (reader->index < 0 || reader->index >= kLogSlots || !reader->file.isOpen()) return;
  const int slot = static_cast<int>(reader->index);
  SlotMarkBlock& mark = slot_marks[slot];
  mark.read = true;
  mark.at_end = reader->file.atEnd();
  mark.kept.assign(reader->file.bytesBeforePosition());
  if (mark.start == 0 && mark.head.empty()) mark.head = markBytes(reader->file.headBytes());
  mark.opened = reader->file.statOpen(&mark.opened_info) == 0;
  mark.cut_back = reader->file.cutBack();
  const bool damaged = reader->file.compressedDamaged();
  if ((damaged || reader->file.compressedCutShort()) && !mark.found_damaged && mark.opened) {
    mark.found_damaged = true;
    warnAboutLog(slot, std::string(damaged ? "its compressed data is damaged"
                                           : "its compressed data ends inside a member") +
                           "; read up to its last complete line before that, and not read "
                           "again while the file stays as it is");
  }
}

// Closes the log at the cursor and opens the next log of this kind at its
// remembered position. A log that cannot be opened or positioned ends the
// reading for this run: the logs after it keep their positions for the next.
// One that is not the file that was listed is skipped and keeps its position.
int moveToNextLog(LogReaderBlock* reader, LogType kind) {
  captureSlot(reader);
  reader->file.close();
  reader->line_open = false;
  for (;;) {
    for (++reader->index; reader->index < kLogSlots; ++reader->index) {
      int slot = static_cast<int>(reader->index);
      if (slotUsed(slot) && log_list[slot].log_type == kind && !slot_marks[slot].unchanged &&
          !slot_marks[slot].not_read) {
        break;
      }
    }
    if (reader->index >= kLogSlots) {
      reader->index = kLogSlots;
      return -1;
    }
    int opened = openSlot(reader, static_cast<int>(reader->index));
    if (opened == 0) {
      int checked = checkOpenedSlot(reader, static_cast<int>(reader->index));
      if (checked == 0) return 0;
      // A read error in the log's first read ends this log only, as in
      // logProc; a log passed over keeps its position, with lines left.
      captureSlot(reader);
      if (checked > 0) slot_marks[reader->index].at_end = false;
      reader->file.close();
      continue;
    }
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

}  // namespace

void initLogList() {
  open_check = nullptr;
  www_reader.file.close();
  www_reader.index = kNotStarted;
  www_reader.line_open = false;
  www_reader.continues = false;
  for (int slot = 0; slot < kLogSlots; ++slot) {
    log_list[slot].logname[0] = '\0';
    log_list[slot].offset = 0;
    log_list[slot].log_type = LOGTYPE_WWW;
    slot_identity[slot] = FileIdentityEntry{0, 0};
    slot_marks[slot] = SlotMarkBlock{};
    passed_over[slot] = false;
  }
  listed_names.clear();
  missed_rotations.clear();
  kept_marks.clear();
  log_entry_buf[0] = '\0';
}

void setLogOpenCheck(LogOpenCheck* check) { open_check = check; }

Int isLogSlotPassedOver(Int slot) {
  return slot >= 0 && slot < kLogSlots && passed_over[slot] ? 1 : 0;
}

Int addLogToLogList(const char* log, LogType log_type, Status* why) {
  char path[kTextSize];
  listed_names.push_back(ListedNameEntry{log, std::string()});
  if (platform::joinPath(path, sizeof path, wwwlog_dir, log) != 0) {
    setStatus(why, Status::invalidArgument(std::string(wwwlog_dir) + "/" + log +
                                           ": the path is too long"));
    return LOGADD_UNUSABLE;
  }
  listed_names.back().path = path;
  platform::FileInfo info;
  if (platform::env().statPath(path, &info) != 0) {
    setStatus(why, Status::systemError(path, errno));
    return LOGADD_UNUSABLE;
  }
  if (!info.is_regular) {
    setStatus(why,
              Status::invalidArgument(std::string(path) + ": is " +
                                      platform::describeFileKind(info) + ", not a regular file"));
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

MarkBytesEntry markBytes(std::string_view bytes) {
  MarkBytesEntry mark;
  mark.length = bytes.size();
  if (!bytes.empty()) mark.digest = digestBytes(bytes.data(), bytes.size());
  return mark;
}

bool matchesMarkBytes(std::string_view bytes, const MarkBytesEntry& kept) {
  return bytes.size() == kept.length && markBytes(bytes) == kept;
}

// One reader serves the one kind of log there is.
Int getLogEntrySlot(LogType /*log_type*/) {
  const LogReaderBlock& reader = www_reader;
  return reader.index >= 0 && reader.index < kLogSlots ? static_cast<Int>(reader.index) : -1;
}

Int isLogEntryContinuation(LogType /*log_type*/) { return www_reader.continues ? 1 : 0; }

Int getLogLines(LogType /*log_type*/, std::string_view* lines) {
  LogReaderBlock& reader = www_reader;
  if (reader.index < 0 || reader.index >= kLogSlots || reader.line_open) return 0;
  if (reader.file.nextLines(lines) != 1) return 0;
  reader.continues = false;
  log_list[reader.index].offset = reader.file.position();
  return 1;
}

char* getLogEntry(LogType log_type) {
  return logProc(&www_reader, log_type) == 0 ? log_entry_buf : nullptr;
}

namespace {

// Up to n bytes of the log at path from offset, into out. The file must be
// the slot's: a regular file of the slot's device and inode. 0 or -1.
int readSlotBytes(int slot, std::int64_t offset, std::size_t n, std::string* out) {
  out->clear();
  bool gzip = isCompressedLog(slot);
  platform::LineReader file(std::size_t{4} * 1024);
  if (file.open(log_list[slot].logname, platform::OPEN_READ_NONBLOCK, gzip) != 0) return -1;
  platform::FileInfo info;
  if (file.statOpen(&info) != 0 || !info.is_regular || info.device != slot_identity[slot].device ||
      info.inode != slot_identity[slot].inode) {
    return -1;
  }
  // A plain file's size says at once whether the bytes are there.
  if (offset < 0 || (!gzip && offset + static_cast<std::int64_t>(n) > info.size)) return -1;
  out->resize(n);
  if (file.seek(offset) != 0 || file.readExact(out->data(), n) != 0) {
    out->clear();
    return -1;
  }
  return 0;
}

// Whether the slot's file holds the mark's bytes: its first bytes and those
// just before the mark's position.
bool contentMatches(int slot, const LogMarkEntry& mark) {
  if (mark.position <= 0 || mark.tail.empty()) return false;
  std::string bytes;
  if (!mark.head.empty() &&
      (readSlotBytes(slot, 0, mark.head.length, &bytes) != 0 || !sameAsMarked(bytes, mark.head))) {
    return false;
  }
  std::int64_t from = mark.position - static_cast<std::int64_t>(mark.tail.length);
  return readSlotBytes(slot, from, mark.tail.length, &bytes) == 0 && sameAsMarked(bytes, mark.tail);
}

// The very file of the mark, not written since: no byte needs reading.
bool unchangedSince(const platform::FileInfo& info, const LogMarkEntry& mark) {
  return info.device == mark.device && info.inode == mark.inode && info.size == mark.size &&
         info.mtime_ns == mark.mtime_ns && mark.at_end && mark.position > 0;
}

// Modified so recently that a compression or a copy may still be writing
// it (a time ahead of the clock included).
bool modifiedRecently(const platform::FileInfo& info, std::int64_t now) {
  constexpr std::int64_t kNanos = 1'000'000'000;
  return info.mtime_ns / kNanos > now - kBeingWrittenSeconds;
}

// Whether the slot's compressed file ends inside a member, decompressed to
// its end: gzip is still writing it.
bool compressionUnfinished(int slot) {
  platform::LineReader file(std::size_t{4} * 1024);
  if (file.open(log_list[slot].logname, platform::OPEN_READ_NONBLOCK, true) != 0) return false;
  // Past any end: the seek decompresses everything there is.
  file.seek(INT64_MAX);
  return file.compressedCutShort();
}

// Whether the file at the mark's path is still the mark's file holding its
// bytes; the question of rule 14.
bool markStillAtItsName(const LogMarkEntry& mark) {
  const bool gzip = mark.path.ends_with(".gz");
  platform::LineReader file(std::size_t{4} * 1024);
  platform::FileInfo info;
  if (file.open(mark.path.c_str(), platform::OPEN_READ_NONBLOCK, gzip) != 0 ||
      file.statOpen(&info) != 0 || !info.is_regular || info.device != mark.device ||
      info.inode != mark.inode) {
    return false;
  }
  if (mark.position <= 0 || mark.tail.empty()) return true;
  std::string bytes(mark.head.length, '\0');
  if (!mark.head.empty() && (file.seek(0) != 0 || file.readExact(bytes.data(), bytes.size()) != 0 ||
                             !sameAsMarked(bytes, mark.head))) {
    return false;  // cut back and written again
  }
  bytes.assign(mark.tail.length, '\0');
  const std::int64_t from = mark.position - static_cast<std::int64_t>(mark.tail.length);
  return file.seek(from) == 0 && file.readExact(bytes.data(), bytes.size()) == 0 &&
         sameAsMarked(bytes, mark.tail);
}

void placeSlot(int slot, const LogMarkEntry* mark, bool unchanged) {
  SlotMarkBlock& state = slot_marks[slot];
  // Rule 15: a kept mark places only a file of another name.
  HITCOVE_ASSERT(mark == nullptr || mark->kept_since == 0 || mark->path != log_list[slot].logname);
  HITCOVE_ASSERT(mark == nullptr || !mark->held);
  state.unchanged = unchanged;
  if (mark == nullptr) {
    log_list[slot].offset = 0;
    state.start_known = true;
    return;
  }
  log_list[slot].offset = mark->position;
  state.confirmed = true;
  state.placed = true;
  state.placing = *mark;
  state.start = mark->position;
  state.start_known = true;
  state.head = mark->head;
  state.at_end = mark->at_end;
}

std::string lastBytes(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// The mark of the bytes just before the slot's offset, from what the reader
// kept or the mark that placed it; empty when neither knows them (the mark
// then matches no file, and the next run reads the log from its start).
MarkBytesEntry tailOf(int slot) {
  const SlotMarkBlock& state = slot_marks[slot];
  std::int64_t offset = log_list[slot].offset;
  std::size_t want = offset < static_cast<std::int64_t>(kMarkBytes)
                         ? static_cast<std::size_t>(offset)
                         : kMarkBytes;
  if (state.read && state.kept.size() >= want) return markBytes(lastBytes(state.kept, want));
  if (state.start_known && state.start == offset && state.tail_at_start.size() >= want) {
    return markBytes(lastBytes(state.tail_at_start, want));
  }
  if (state.placed && state.placing.position == offset) return state.placing.tail;
  return {};
}

// The name no longer holds the file listed under it (a rotation moved it,
// or something else was put there): the log is not read in this run.
bool nameHoldsListedFile(int slot, platform::FileInfo* info) {
  if (platform::env().statPath(log_list[slot].logname, info) != 0) {
    passOver(slot, "is gone since the run started; skipped in this run");
    return false;
  }
  if (!info->is_regular) {
    passOver(slot, std::string("is now ") + platform::describeFileKind(*info) +
                       ", not a regular file; skipped in this run");
    return false;
  }
  if (info->device != slot_identity[slot].device || info->inode != slot_identity[slot].inode) {
    passOver(slot, "was replaced by another file while the run started; skipped in this run");
    return false;
  }
  return true;
}

// The listed log of which the slot's plain file is a copy, or -1: a log
// whose own file (still the one listed) holds the same first bytes and, at
// the same place, the same bytes as the file's last ones.
int copiedLog(int slot, const platform::FileInfo& info) {
  const std::int64_t size = info.size;
  const std::size_t n =
      size < static_cast<std::int64_t>(kMarkBytes) ? static_cast<std::size_t>(size) : kMarkBytes;
  std::string head;
  std::string end;
  if (n == 0 || readSlotBytes(slot, 0, n, &head) != 0 ||
      readSlotBytes(slot, size - static_cast<std::int64_t>(n), n, &end) != 0) {
    return -1;
  }
  for (int other = 0; other < kLogSlots && slotUsed(other); ++other) {
    if (other == slot || isCompressedLog(other) || slot_marks[other].not_read) continue;
    std::string bytes;
    if (readSlotBytes(other, 0, n, &bytes) != 0 || bytes != head) continue;
    if (readSlotBytes(other, size - static_cast<std::int64_t>(n), n, &bytes) == 0 && bytes == end) {
      return other;
    }
  }
  return -1;
}

// Rule 13: what no mark placed and may still be written is not read (the
// compressions, unless the placement has looked at them already).
void holdUnfinished(int slot, const platform::FileInfo& info, std::int64_t now,
                    bool compressions_checked) {
  SlotMarkBlock& state = slot_marks[slot];
  if (state.placed || state.not_read || state.unchanged) return;
  if (isCompressedLog(slot)) {
    if (!compressions_checked && modifiedRecently(info, now) && compressionUnfinished(slot)) {
      passOver(slot, "");
    }
    return;
  }
  const int copied = copiedLog(slot, info);
  if (copied < 0) return;
  // A copy: its lines are the other log's, read there.
  passOver(slot, modifiedRecently(info, now)
                     ? std::string()
                     : std::string("holds what ") + log_list[copied].logname +
                           " holds at its start and at its own end: a copy of it, whose lines "
                           "are read from that log; not read");
}

// Whether the mark may place a file under another name than its own (rule
// 14): its own file is no longer at its name, or no longer holds its bytes
// there (cut back). Asked at most once per mark.
bool markLeftItsName(const std::vector<LogMarkEntry>& marks, std::size_t m,
                     std::vector<signed char>* left) {
  if ((*left)[m] < 0) (*left)[m] = markStillAtItsName(marks[m]) ? 0 : 1;
  return (*left)[m] == 1;
}

// The first current mark of the slot's own path, not yet used, or npos.
std::size_t ownMarkOf(int slot, const std::vector<LogMarkEntry>& marks,
                      const std::vector<char>& used) {
  for (std::size_t m = 0; m < marks.size(); ++m) {
    if (used[m] == 0 && !marks[m].held && marks[m].kept_since == 0 &&
        marks[m].path == log_list[slot].logname) {
      return m;
    }
  }
  return std::string::npos;
}

// The held file of the previous run that the slot still is, or npos.
std::size_t heldFileOf(int slot, const platform::FileInfo& info,
                       const std::vector<LogMarkEntry>& marks, const std::vector<char>& used) {
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const LogMarkEntry& h = marks[m];
    if (used[m] == 0 && h.held && h.path == log_list[slot].logname && h.device == info.device &&
        h.inode == info.inode && h.size == info.size && h.mtime_ns == info.mtime_ns) {
      return m;
    }
  }
  return std::string::npos;
}

// Places one log whose name still holds its listed file.
void placeByMarks(int slot, const platform::FileInfo& info, const std::vector<LogMarkEntry>& marks,
                  std::vector<char>* used, std::vector<signed char>* left, std::int64_t now) {
  SlotMarkBlock& state = slot_marks[slot];
  const std::size_t own = ownMarkOf(slot, marks, *used);
  const std::size_t held = heldFileOf(slot, info, marks, *used);
  if (held != std::string::npos) {
    // Read before up to its damage and reported: not again.
    (*used)[held] = 1;
    state.held = true;
    state.held_file = marks[held];
    if (own != std::string::npos) {
      (*used)[own] = 1;
      state.has_own = true;
      state.own = marks[own];
    }
    passOver(slot, "");
    return;
  }
  if (own != std::string::npos && unchangedSince(info, marks[own])) {
    (*used)[own] = 1;
    placeSlot(slot, &marks[own], true);
    return;
  }
  // A compression still being written continues a mark only once it is
  // done; until then that mark stays (kept, when no other log takes it).
  if (isCompressedLog(slot) && modifiedRecently(info, now) && compressionUnfinished(slot)) {
    passOver(slot, "");
    return;
  }
  if (own != std::string::npos && contentMatches(slot, marks[own])) {
    (*used)[own] = 1;
    placeSlot(slot, &marks[own], false);
    return;
  }
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const LogMarkEntry& mark = marks[m];
    // A kept mark of this very name is a log that was missing and is back:
    // read from its start.
    if ((*used)[m] != 0 || mark.held || mark.path == log_list[slot].logname) continue;
    if (contentMatches(slot, mark) && markLeftItsName(marks, m, left)) {
      // Rule 14: only a mark whose own file left its name or was cut back.
      HITCOVE_ASSERT((*left)[m] == 1);
      (*used)[m] = 1;
      placeSlot(slot, &mark, false);
      return;
    }
  }
  placeSlot(slot, nullptr, false);
}

bool isListedPath(const std::string& path) {
  return std::any_of(listed_names.begin(), listed_names.end(),
                     [&path](const ListedNameEntry& entry) { return entry.path == path; });
}

// Whether the run reads the file: it is listed by that name, or it is the
// file of a listed log under another name, or its compression is listed
// (gzip is writing it: the run after it is done reads on from the mark).
bool isReadByTheList(const std::string& path, const platform::FileInfo& info) {
  if (isListedPath(path) || isListedPath(path + ".gz")) return true;
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    if (slot_identity[slot].device == info.device && slot_identity[slot].inode == info.inode) {
      return true;
    }
  }
  return false;
}

// The listed log of which path is a generation, with *suffix its name after
// the log's path; or null.
const ListedNameEntry* generationOwner(const std::string& path, std::string* suffix) {
  for (const ListedNameEntry& entry : listed_names) {
    if (entry.path.empty() || path.size() <= entry.path.size() ||
        path.compare(0, entry.path.size(), entry.path) != 0) {
      continue;
    }
    *suffix = path.substr(entry.path.size());
    if (isRotationSuffix(*suffix)) return &entry;
  }
  return nullptr;
}

// Whether a generation found by an earlier run is still the file it was,
// with lines after the mark: the same file at that name (a compression
// writes a new one), more than the mark's position in it when plain.
// *info gets its status.
bool stillTheGeneration(const LogMarkEntry& mark, platform::FileInfo* info) {
  if (platform::env().statPath(mark.path.c_str(), info) != 0 || !info->is_regular ||
      info->device != mark.device || info->inode != mark.inode ||
      isReadByTheList(mark.path, *info)) {
    return false;
  }
  return mark.path.ends_with(".gz") || info->size > mark.position;
}

void noteMissedRotation(const std::string& log, const std::string& suffix) {
  const std::string generation = log + suffix;
  for (const MissedRotationEntry& missed : missed_rotations) {
    if (missed.generation == generation) return;  // a kept mark and a newer one
  }
  missed_rotations.push_back(MissedRotationEntry{log, suffix, generation});
}

// A name as the owner writes it in WWW_LOG_LIST: quoted when it holds a
// separator.
std::string listWord(const std::string& name) {
  if (name.find_first_of(" \t,") == std::string::npos) return name;
  std::string word = "\"";
  word += name;
  word += '"';
  return word;
}

// WWW_LOG_LIST as it stands, with each missed generation before its log.
std::string suggestedLogList() {
  std::string list;
  std::vector<char> placed(missed_rotations.size(), 0);
  auto add = [&list](const std::string& name) {
    if (!list.empty()) list += ' ';
    list += listWord(name);
  };
  for (const ListedNameEntry& entry : listed_names) {
    for (std::size_t i = 0; i < missed_rotations.size(); ++i) {
      if (placed[i] != 0 || missed_rotations[i].log != entry.path) continue;
      add(entry.name + missed_rotations[i].suffix);
      placed[i] = 1;
    }
    add(entry.name);
  }
  return list;
}

// A mark that no listed log took is the one of a listed log that was
// rotated (its file no longer holds the marked bytes, no other listed log
// is that file), or of a generation an earlier run found so. When the lines
// after its position are in a generation the list does not name, the owner
// is told which list reads them, and the mark goes on under that
// generation's name for the run that reads it. Nothing is looked for when
// every mark was taken.
void findMissedRotations(const std::vector<LogMarkEntry>& marks, const std::vector<char>& used) {
  missed_rotations.clear();
  for (std::size_t m = 0; m < marks.size(); ++m) {
    const LogMarkEntry& mark = marks[m];
    if (used[m] != 0 || mark.position <= 0 || mark.tail.empty()) continue;
    platform::FileInfo info;
    std::string suffix;
    if (isListedPath(mark.path)) {
      // A listed generation moves on at each rotation; none is made of it.
      if (isGenerationPath(mark.path)) continue;
      suffix = findRotatedGeneration(mark.path, mark, isReadByTheList, &info);
      if (!suffix.empty()) noteMissedRotation(mark.path, suffix);
    } else if (const ListedNameEntry* owner = generationOwner(mark.path, &suffix)) {
      // Compressed since, it stands under another of the names.
      if (!stillTheGeneration(mark, &info)) {
        suffix = findRotatedGeneration(owner->path, mark, isReadByTheList, &info);
      }
      if (!suffix.empty()) noteMissedRotation(owner->path, suffix);
    }
  }
  if (missed_rotations.empty()) return;
  const std::string list = suggestedLogList();
  for (const MissedRotationEntry& missed : missed_rotations) {
    reportDiagnostic(missed.log + " was rotated; the lines written to it after the last one read " +
                     "are in " + missed.generation +
                     ", which WWW_LOG_LIST does not name, and are not read; to count them once, "
                     "list that file before the log: WWW_LOG_LIST: " +
                     list);
  }
}

// The marks that no listed file went on from, and the held files not met,
// kept for the runs of the next day (rule 15): the newest first when there
// are more than the file keeps.
void keepUnusedMarks(const std::vector<LogMarkEntry>& marks, const std::vector<char>& used,
                     std::int64_t now) {
  kept_marks.clear();
  for (std::size_t m = 0; m < marks.size(); ++m) {
    LogMarkEntry mark = marks[m];
    if (used[m] != 0 || (!mark.held && (mark.position <= 0 || mark.tail.empty()))) continue;
    if (mark.kept_since == 0) mark.kept_since = now;
    if (now - mark.kept_since > kKeptMarkSeconds) continue;
    kept_marks.push_back(std::move(mark));
  }
  std::stable_sort(
      kept_marks.begin(), kept_marks.end(),
      [](const LogMarkEntry& a, const LogMarkEntry& b) { return a.kept_since > b.kept_since; });
  if (kept_marks.size() > kMaxKeptMarks) kept_marks.resize(kMaxKeptMarks);
}

// The mark of a log not read in this run: the one it had, under its name.
LogMarkEntry markOfUnread(int slot) {
  const SlotMarkBlock& state = slot_marks[slot];
  // Rule 16: a log not read goes on with the mark it had, never another.
  HITCOVE_ASSERT(state.placed || state.has_own);
  HITCOVE_ASSERT(!state.placed || log_list[slot].offset == state.placing.position);
  LogMarkEntry mark = state.placed ? state.placing : state.own;
  if (mark.path != log_list[slot].logname) {
    // Another log's mark placed it (renamed or copied): the next run knows
    // it by its content.
    mark.path = log_list[slot].logname;
    mark.device = slot_identity[slot].device;
    mark.inode = slot_identity[slot].inode;
    mark.size = -1;
    mark.at_end = false;
  }
  mark.kept_since = 0;
  return mark;
}

// The mark of a log read in this run, from the open file and what the
// reader kept of it.
LogMarkEntry markOfRead(int slot) {
  const SlotMarkBlock& state = slot_marks[slot];
  LogMarkEntry mark;
  mark.path = log_list[slot].logname;
  mark.position = log_list[slot].offset;
  mark.device = state.opened ? state.opened_info.device : slot_identity[slot].device;
  mark.inode = state.opened ? state.opened_info.inode : slot_identity[slot].inode;
  // Unknown (-1), the size and time match no file.
  mark.size = state.opened ? state.opened_info.size : -1;
  mark.mtime_ns = state.opened ? state.opened_info.mtime_ns : 0;
  mark.head = state.head;
  if (mark.position > 0) mark.tail = tailOf(slot);
  // Rule 16: the bytes of the file read, never more than were there.
  HITCOVE_ASSERT(mark.tail.length <= kMarkBytes &&
                 static_cast<std::int64_t>(mark.tail.length) <= mark.position);
  // A compressed log's size is not its content's: only its reading knows
  // whether it was read to its end.
  mark.at_end = isCompressedLog(slot)
                    ? state.at_end
                    : state.opened && !state.cut_back && mark.position == mark.size;
  return mark;
}

}  // namespace

void placeLogsByMarks(const std::vector<LogMarkEntry>& marks) {
  const std::int64_t now = platform::env().currentTime();
  std::vector<char> used(marks.size(), 0);
  std::vector<signed char> left(marks.size(), -1);
  std::vector<platform::FileInfo> infos(kLogSlots);
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    slot_marks[slot] = SlotMarkBlock{};
    if (!nameHoldsListedFile(slot, &infos[slot])) {
      // Its mark stays as it was.
      const std::size_t own = ownMarkOf(slot, marks, used);
      if (own != std::string::npos) {
        used[own] = 1;
        slot_marks[slot].has_own = true;
        slot_marks[slot].own = marks[own];
        log_list[slot].offset = marks[own].position;
      }
      continue;
    }
    placeByMarks(slot, infos[slot], marks, &used, &left, now);
  }
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    holdUnfinished(slot, infos[slot], now, true);
  }
  findMissedRotations(marks, used);
  keepUnusedMarks(marks, used, now);
}

void placeLogsBySizes() {
  const std::int64_t now = platform::env().currentTime();
  std::vector<platform::FileInfo> infos(kLogSlots);
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    slot_marks[slot] = SlotMarkBlock{};
    nameHoldsListedFile(slot, &infos[slot]);
  }
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    holdUnfinished(slot, infos[slot], now, false);
  }
}

Int isLogSlotConfirmed(Int slot) {
  return slot >= 0 && slot < kLogSlots && slot_marks[slot].confirmed ? 1 : 0;
}

std::vector<LogMarkEntry> getLogMarks() {
  captureSlot(&www_reader);
  std::vector<LogMarkEntry> marks;
  std::vector<LogMarkEntry> held;
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    const SlotMarkBlock& state = slot_marks[slot];
    if (state.held) held.push_back(state.held_file);
    if (!state.read || state.unchanged || state.not_read) {
      if (state.placed || state.has_own) marks.push_back(markOfUnread(slot));
      continue;
    }
    marks.push_back(markOfRead(slot));
    if (state.found_damaged) {
      LogMarkEntry file = marks.back();
      file.held = true;
      held.push_back(std::move(file));
    }
  }
  // Then as many held files and kept marks as the file has room for.
  for (LogMarkEntry& file : held) marks.push_back(std::move(file));
  for (const LogMarkEntry& mark : kept_marks) {
    if (marks.size() >= kMaxMarks) break;
    marks.push_back(mark);
  }
  return marks;
}

// The log's group (offered when it may read the log, or search and read the
// directory that keeps the run from seeing it) lets the user read every
// file of that group; an ACL the logs of that directory, the default ACL
// passing it on to the files a rotation makes; a copy what is copied.
std::string describeLogAccessWays(const char* path) {
  platform::Env& env = platform::env();
  const std::uint32_t uid = env.effectiveUserId();
  std::string user;
  if (env.userName(uid, &user) != 0) user = std::to_string(uid);
  const std::string_view whole = path;
  const std::size_t cut = whole.rfind(platform::kPathSeparator);
  const std::string dir(cut == std::string_view::npos ? "." : whole.substr(0, cut == 0 ? 1 : cut));
  platform::FileInfo info;
  const bool log_seen = env.statPath(path, &info) == 0;
  const std::uint32_t needed = log_seen ? S_IRGRP : S_IRGRP | S_IXGRP;
  std::string ways = "an administrator can let " + user + " read it: ";
  if ((log_seen || env.statPath(dir.c_str(), &info) == 0) && (info.mode & needed) == needed) {
    std::string group;
    if (env.groupName(info.group, &group) != 0) group = std::to_string(info.group);
    ways += "add " + user + " to " +
            (log_seen ? "the log's group " + group : "the group " + group + " of " + dir) +
            " (usermod -aG " + group + " " + user + ", from the next login on; " + user +
            " then reads every file of that group), ";
  }
  const std::string acl = "u:" + user + ":r";
  return ways + "give " + user + " the logs alone (" +
         (log_seen ? "setfacl -m " + acl + " " + path : "setfacl -R -m " + acl + "X " + dir) +
         ", and setfacl -d -m " + acl + " " + dir +
         " for the logs a rotation makes) or make a copy " + user + " may read";
}
