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
// 12. A mark keeps of a log's bytes only their number and digest: the bytes
//     a placement compares are read from the file and digested, and no
//     byte of a log leaves memory by way of a mark.
#include "loginput/logtools.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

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
  MarkBytesEntry start_tail;  // the placing mark's tail, ending at start
  MarkBytesEntry head;        // the file's first bytes, when known
  std::string kept;           // the bytes before the offset the reader kept
  bool confirmed = false;
  bool start_known = false;  // tail_at_start holds the bytes before start
  bool read = false;         // the reader reached it in this run
  bool at_end = false;       // nothing of it is left unread
  // The very file of its mark, read to its end and not written since: it
  // is not opened at all (a compressed one would be decompressed up to its
  // position only to find nothing new).
  bool unchanged = false;
  // A copy or a compression, still being written, of a log read further
  // already (see placeLogsByMarks): not read in this run.
  bool being_written = false;
  bool carries = false;  // and the mark of that log goes on under its name
  LogMarkEntry carried;  // that mark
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
  std::string log;       // the listed log's path
  std::string suffix;    // the generation's name after it
  LogMarkEntry carried;  // the mark, under the generation's path
};

std::vector<MissedRotationEntry> missed_rotations;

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
    if (reader->file.open(log_list[slot].logname, platform::OPEN_READ_NONBLOCK,
                          isCompressedLog(slot)) != 0) {
      const int err = errno;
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
  if (!openedTheListedFile(reader, slot)) {
    reader->file.close();
    return 1;
  }
  std::int64_t offset = log_list[slot].offset < 0 ? 0 : log_list[slot].offset;
  reader->file.setCompleteLinesOnly(true);
  slot_marks[slot].start = offset;
  if (offset == 0) slot_marks[slot].start_known = true;
  if (reader->file.seek(offset) != 0) {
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

// Keeps what the reader saw of the slot it is leaving, for its mark.
void captureSlot(LogReaderBlock* reader) {
  if (reader->index < 0 || reader->index >= kLogSlots || !reader->file.isOpen()) return;
  SlotMarkBlock& mark = slot_marks[reader->index];
  mark.read = true;
  mark.at_end = reader->file.atEnd();
  mark.kept.assign(reader->file.bytesBeforePosition());
  if (mark.start == 0 && mark.head.empty()) mark.head = markBytes(reader->file.headBytes());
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
          !slot_marks[slot].being_written) {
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
      // logProc; a log passed over is left as it was.
      if (checked < 0) captureSlot(reader);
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
// just before the mark's position, as many as the mark counted, with its
// digests. *tail gets the bytes before the position when they match.
bool contentMatches(int slot, const LogMarkEntry& mark, std::string* tail) {
  tail->clear();
  if (mark.position <= 0 || mark.tail.empty()) return false;
  std::string bytes;
  if (!mark.head.empty() && (readSlotBytes(slot, 0, mark.head.length, &bytes) != 0 ||
                             !matchesMarkBytes(bytes, mark.head))) {
    return false;
  }
  std::int64_t from = mark.position - static_cast<std::int64_t>(mark.tail.length);
  if (readSlotBytes(slot, from, mark.tail.length, &bytes) != 0 ||
      !matchesMarkBytes(bytes, mark.tail)) {
    return false;
  }
  *tail = std::move(bytes);
  return true;
}

// The very file of the mark, not written since: no byte needs reading.
bool unchangedSince(int slot, const LogMarkEntry& mark) {
  platform::FileInfo info;
  return platform::env().statPath(log_list[slot].logname, &info) == 0 && info.is_regular &&
         info.device == mark.device && info.inode == mark.inode && info.size == mark.size &&
         info.mtime_ns == mark.mtime_ns && mark.at_end && mark.position > 0;
}

// What writtenBehind looks at of a slot's file, asked once.
struct SlotStartBlock {
  bool known = false;
  std::int64_t size = -1;  // -1: cannot be had
};

// Whether the slot's file, another file than the mark's, begins with the
// mark's first bytes but ends before the mark's position: a copy that
// copytruncate is still writing, or a compression that logrotate is still
// writing under its final name, of a log that was read up to that position.
bool writtenBehind(int slot, const LogMarkEntry& mark, SlotStartBlock* start) {
  if (mark.position <= 0 || mark.head.empty() || mark.tail.empty() ||
      (mark.device == slot_identity[slot].device && mark.inode == slot_identity[slot].inode)) {
    return false;
  }
  if (!start->known) {
    start->known = true;
    platform::FileInfo info;
    if (platform::env().statPath(log_list[slot].logname, &info) == 0 && info.size > 0) {
      start->size = info.size;
    }
  }
  // A compressed file's size says nothing of its content's: its first bytes
  // are there once they can be read.
  std::string head;
  if (start->size <= 0 || readSlotBytes(slot, 0, mark.head.length, &head) != 0 ||
      !matchesMarkBytes(head, mark.head)) {
    return false;
  }
  if (!isCompressedLog(slot)) return start->size < mark.position;
  std::string byte;
  return readSlotBytes(slot, mark.position - 1, 1, &byte) != 0;
}

// tail: the bytes before the mark's position, when they were read.
void placeSlot(int slot, const LogMarkEntry* mark, bool unchanged, std::string tail) {
  SlotMarkBlock& state = slot_marks[slot];
  state = SlotMarkBlock{};
  state.unchanged = unchanged;
  if (mark == nullptr) {
    log_list[slot].offset = 0;
    state.start_known = true;
    return;
  }
  log_list[slot].offset = mark->position;
  state.confirmed = true;
  state.start = mark->position;
  state.start_known = true;
  state.tail_at_start = std::move(tail);
  state.start_tail = mark->tail;
  state.head = mark->head;
  state.at_end = mark->at_end;
}

std::string lastBytes(const std::string& text, std::size_t n) {
  return text.size() <= n ? text : text.substr(text.size() - n);
}

// The mark of the bytes just before the slot's offset, from what is known,
// else read.
MarkBytesEntry tailOf(int slot) {
  const SlotMarkBlock& state = slot_marks[slot];
  std::int64_t offset = log_list[slot].offset;
  std::size_t want = offset < static_cast<std::int64_t>(kMarkBytes)
                         ? static_cast<std::size_t>(offset)
                         : kMarkBytes;
  if (state.read && state.kept.size() >= want) return markBytes(lastBytes(state.kept, want));
  const std::size_t read_since = state.read ? state.kept.size() : 0;
  if (state.start_known && state.start + static_cast<std::int64_t>(read_since) == offset) {
    // Nothing read since the placing mark's position (the file was not
    // opened): its tail still holds.
    if (read_since == 0 && state.start_tail.length == want) return state.start_tail;
    std::string known = state.tail_at_start + (state.read ? state.kept : std::string());
    if (known.size() >= want) return markBytes(lastBytes(known, want));
  }
  std::string bytes;
  readSlotBytes(slot, offset - static_cast<std::int64_t>(want), want, &bytes);
  return markBytes(bytes);
}

// What no mark placed may be a copy or a compression still being written
// of a log read further already. Read from its start, its lines would be
// held against the cut-off only now, and its mark would place the whole
// file later at the point this run reached, so that the rest, read long
// ago, would count again. It waits instead, all of it read before; the
// mark of the log it copies goes on under its name when no listed log
// carries it on (a compressed generation's source is no longer listed).
void holdLogsBeingWritten(const std::vector<LogMarkEntry>& marks, std::vector<char>* used) {
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    if (slot_marks[slot].confirmed) continue;
    SlotStartBlock start;
    for (std::size_t m = 0; m < marks.size(); ++m) {
      if (!writtenBehind(slot, marks[m], &start)) continue;
      slot_marks[slot].being_written = true;
      if ((*used)[m] == 0) {
        slot_marks[slot].carries = true;
        slot_marks[slot].carried = marks[m];
        (*used)[m] = 1;
      }
      break;
    }
  }
}

bool isListedPath(const std::string& path) {
  return std::any_of(listed_names.begin(), listed_names.end(),
                     [&path](const ListedNameEntry& entry) { return entry.path == path; });
}

// Whether the run reads the file: it is listed by that name, or it is the
// file of a listed log under another name.
bool isReadByTheList(const std::string& path, const platform::FileInfo& info) {
  if (isListedPath(path)) return true;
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

void noteMissedRotation(const std::string& log, const std::string& suffix, const LogMarkEntry& mark,
                        const platform::FileInfo& info) {
  MissedRotationEntry missed{log, suffix, mark};
  missed.carried.path = log + suffix;
  // The generation's own file: a later run knows it by a stat.
  missed.carried.device = info.device;
  missed.carried.inode = info.inode;
  missed.carried.size = info.size;
  missed.carried.mtime_ns = info.mtime_ns;
  missed.carried.at_end = false;
  missed_rotations.push_back(std::move(missed));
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
      if (!suffix.empty()) noteMissedRotation(mark.path, suffix, mark, info);
    } else if (const ListedNameEntry* owner = generationOwner(mark.path, &suffix)) {
      // Compressed since, it stands under another of the names.
      if (!stillTheGeneration(mark, &info)) {
        suffix = findRotatedGeneration(owner->path, mark, isReadByTheList, &info);
      }
      if (!suffix.empty()) noteMissedRotation(owner->path, suffix, mark, info);
    }
  }
  if (missed_rotations.empty()) return;
  const std::string list = suggestedLogList();
  for (const MissedRotationEntry& missed : missed_rotations) {
    reportDiagnostic(missed.log + " was rotated; the lines written to it after the last one read " +
                     "are in " + missed.carried.path +
                     ", which WWW_LOG_LIST does not name, and are not read; to count them once, "
                     "list that file before the log: WWW_LOG_LIST: " +
                     list);
  }
}

}  // namespace

void placeLogsByMarks(const std::vector<LogMarkEntry>& marks) {
  std::vector<char> used(marks.size(), 0);
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    const LogMarkEntry* chosen = nullptr;
    bool unchanged = false;
    std::string tail;
    for (std::size_t m = 0; m < marks.size() && chosen == nullptr; ++m) {
      if (used[m] || marks[m].path != log_list[slot].logname) continue;
      unchanged = unchangedSince(slot, marks[m]);
      if (unchanged || contentMatches(slot, marks[m], &tail)) {
        chosen = &marks[m];
        used[m] = 1;
      }
    }
    for (std::size_t m = 0; m < marks.size() && chosen == nullptr; ++m) {
      if (!used[m] && marks[m].path != log_list[slot].logname &&
          contentMatches(slot, marks[m], &tail)) {
        chosen = &marks[m];
        used[m] = 1;
      }
    }
    placeSlot(slot, chosen, unchanged, std::move(tail));
  }
  holdLogsBeingWritten(marks, &used);
  findMissedRotations(marks, used);
}

Int isLogSlotConfirmed(Int slot) {
  return slot >= 0 && slot < kLogSlots && slot_marks[slot].confirmed ? 1 : 0;
}

std::vector<LogMarkEntry> getLogMarks() {
  captureSlot(&www_reader);
  std::vector<LogMarkEntry> marks;
  for (int slot = 0; slot < kLogSlots && slotUsed(slot); ++slot) {
    LogMarkEntry mark;
    if (slot_marks[slot].carries) {
      mark = slot_marks[slot].carried;
      mark.path = log_list[slot].logname;
      marks.push_back(std::move(mark));
      continue;
    }
    mark.path = log_list[slot].logname;
    mark.position = log_list[slot].offset;
    mark.device = slot_identity[slot].device;
    mark.inode = slot_identity[slot].inode;
    // The name may hold another file by now (the log rotated as the run
    // ended): its size and time would tell the next run that the new file
    // is the one read, unchanged. Unknown (-1), they match no file.
    mark.size = -1;
    platform::FileInfo info{};
    if (platform::env().statPath(mark.path.c_str(), &info) == 0 && info.device == mark.device &&
        info.inode == mark.inode) {
      mark.size = info.size;
      mark.mtime_ns = info.mtime_ns;
    }
    mark.head = slot_marks[slot].head;
    std::size_t head_want = 0;
    if (mark.size > 0) {
      head_want = mark.size < static_cast<std::int64_t>(kMarkBytes)
                      ? static_cast<std::size_t>(mark.size)
                      : kMarkBytes;
    }
    if (mark.head.length < head_want && mark.position > 0) {
      std::string head;
      readSlotBytes(slot, 0, head_want, &head);
      mark.head = markBytes(head);
    }
    if (mark.position > 0) mark.tail = tailOf(slot);
    // A compressed log's size is not its content's: only its reading knows
    // whether it was read to its end.
    mark.at_end = isCompressedLog(slot) ? slot_marks[slot].at_end : mark.position == mark.size;
    marks.push_back(std::move(mark));
  }
  // As many of the generations the list missed as the file has room for.
  for (const MissedRotationEntry& missed : missed_rotations) {
    if (marks.size() >= static_cast<std::size_t>(kLogSlots)) break;
    marks.push_back(missed.carried);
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
