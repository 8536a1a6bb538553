// The layout of "hitcove.pos" is in records/posformat.h.
//
// Invariants:
// 1. Every byte goes through common/coding.h; no struct's memory is written.
// 2. A file is taken only whole: the magic, the version, every length within
//    the file and its limits, and the checksum must hold, else it is damaged
//    and nothing of it is used.
// 3. The file is replaced like the page, through a temporary file, but
//    synced: after a crash it is the previous complete file or the new one.
// 4. No byte of a log is written: of its first bytes and of those before
//    its position only their number and digest. The file is readable and
//    writable by its owner only, whatever the mode of the file it replaces.
// 5. A file of version 1 (the bytes themselves) is read as the digests of
//    its bytes, and the entries of versions 1 and 2 as listed logs' marks,
//    so that its marks place the logs as they did.
#include "records/posfile.h"

#include <cerrno>
#include <cstring>

#include "common/checksum.h"
#include "common/coding.h"
#include "common/digest.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/posformat.h"
#include "records/recordreader.h"

namespace {

using namespace posformat;  // NOLINT(google-build-using-namespace)

void putBytes(std::string* out, const std::string& bytes) {
  appendFixed16(out, static_cast<std::uint16_t>(bytes.size()));
  out->append(bytes);
}

// Reads fields front to back; any field past the end marks it failed.
struct FieldReaderBlock {
  const std::string& bytes;
  std::size_t at = 0;
  bool failed = false;

  const unsigned char* take(std::size_t n) {
    if (failed || n > bytes.size() - at) {
      failed = true;
      return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    at += n;
    return p;
  }
  std::uint16_t get16() {
    const unsigned char* p = take(2);
    return p != nullptr ? decodeFixed16(p) : 0;
  }
  std::uint64_t get64() {
    const unsigned char* p = take(8);
    return p != nullptr ? decodeFixed64(p) : 0;
  }
  std::string getBytes(std::size_t limit) {
    std::uint16_t n = get16();
    if (n > limit) failed = true;
    const unsigned char* p = take(n);
    return p != nullptr ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
  }
};

void putMarkBytes(unsigned char* at, const MarkBytesEntry& mark) {
  encodeFixed16(at, static_cast<std::uint16_t>(mark.length));
  std::memcpy(at + 2, mark.digest.data(), kDigestSize);
}

// A length and a digest; false when they cannot be a mark's.
bool getMarkBytes(const unsigned char* at, MarkBytesEntry* mark) {
  mark->length = decodeFixed16(at);
  std::memcpy(mark->digest.data(), at + 2, kDigestSize);
  return mark->length <= kMarkBytes && (mark->length != 0 || mark->digest == Digest{});
}

// An entry's fields up to its head, the same in every version.
void getEntryStart(const unsigned char* fixed, std::uint16_t version, LogMarkEntry* m, bool* bad) {
  m->position = static_cast<std::int64_t>(decodeFixed64(fixed + kEntryPosition));
  m->device = decodeFixed64(fixed + kEntryDevice);
  m->inode = decodeFixed64(fixed + kEntryInode);
  m->size = static_cast<std::int64_t>(decodeFixed64(fixed + kEntrySize));
  m->mtime_ns = static_cast<std::int64_t>(decodeFixed64(fixed + kEntryMtime));
  const unsigned char flags = fixed[kEntryFlags];
  const unsigned char known = version == kVersion ? kFlagAtEnd | kFlagHeld : kFlagAtEnd;
  m->at_end = (flags & kFlagAtEnd) != 0;
  m->held = (flags & kFlagHeld) != 0;
  if ((flags & ~known) != 0 || m->position < 0) *bad = true;
}

// One entry of either version, or false when it does not hold.
bool getEntry(FieldReaderBlock* in, std::uint16_t version, LogMarkEntry* m) {
  m->path = in->getBytes(kTextSize - 1);
  bool bad = false;
  if (version == kVersionRawBytes) {
    const unsigned char* fixed = in->take(kRawEntryFixedSize);
    if (fixed != nullptr) getEntryStart(fixed, version, m, &bad);
    // The bytes themselves, digested now: the marks are compared by digest.
    m->head = markBytes(in->getBytes(kMarkBytes));
    m->tail = markBytes(in->getBytes(kMarkBytes));
    return !in->failed && !bad;
  }
  const unsigned char* fixed =
      in->take(version == kVersionDigests ? kDigestEntryFixedSize : kEntryFixedSize);
  if (fixed == nullptr) return false;
  getEntryStart(fixed, version, m, &bad);
  if (version == kVersion) {
    m->kept_since = static_cast<std::int64_t>(decodeFixed64(fixed + kEntryKeptSince));
    if (m->kept_since < 0) bad = true;
  }
  return getMarkBytes(fixed + kEntryHeadLength, &m->head) &&
         getMarkBytes(fixed + kEntryTailLength, &m->tail) && !bad;
}

int joinPositionsPath(char* path) {
  return platform::joinPath(path, 2 * kTextSize, work_dir, kPositionsName);
}

Int damaged(std::string* problem, const char* what) {
  if (problem != nullptr) *problem = what;
  return POSITIONS_DAMAGED;
}

}  // namespace

std::string encodePositions(std::uint64_t database_key, const std::vector<LogMarkEntry>& marks) {
  std::string out(kMagic, sizeof kMagic);
  appendFixed16(&out, kVersion);
  appendFixed16(&out, static_cast<std::uint16_t>(marks.size()));
  appendFixed64(&out, database_key);
  for (const LogMarkEntry& m : marks) {
    putBytes(&out, m.path);
    unsigned char fixed[kEntryFixedSize];
    encodeFixed64(fixed + kEntryPosition, static_cast<std::uint64_t>(m.position));
    encodeFixed64(fixed + kEntryDevice, m.device);
    encodeFixed64(fixed + kEntryInode, m.inode);
    encodeFixed64(fixed + kEntrySize, static_cast<std::uint64_t>(m.size));
    encodeFixed64(fixed + kEntryMtime, static_cast<std::uint64_t>(m.mtime_ns));
    fixed[kEntryFlags] = (m.at_end ? kFlagAtEnd : 0) | (m.held ? kFlagHeld : 0);
    putMarkBytes(fixed + kEntryHeadLength, m.head);
    putMarkBytes(fixed + kEntryTailLength, m.tail);
    encodeFixed64(fixed + kEntryKeptSince, static_cast<std::uint64_t>(m.kept_since));
    out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
  }
  appendFixed32(&out, extendCrc32(0, out.data(), out.size()));
  return out;
}

Int decodePositions(const std::string& bytes, std::uint64_t* database_key,
                    std::vector<LogMarkEntry>* marks, std::string* problem) {
  marks->clear();
  if (bytes.size() < kHeaderSize + kChecksumSize) return damaged(problem, "cut short");
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return damaged(problem, "not a positions file");
  }
  std::size_t body = bytes.size() - kChecksumSize;
  const auto* crc = reinterpret_cast<const unsigned char*>(bytes.data()) + body;
  if (decodeFixed32(crc) != extendCrc32(0, bytes.data(), body)) {
    return damaged(problem, "its checksum does not match");
  }
  const std::string content = bytes.substr(0, body);
  FieldReaderBlock in{content, kHeaderVersion};
  const std::uint16_t version = in.get16();
  if (version != kVersion && version != kVersionDigests && version != kVersionRawBytes) {
    return damaged(problem, "of an unknown version");
  }
  std::uint16_t count = in.get16();
  *database_key = in.get64();
  if (count > kMaxEntries)
    return damaged(problem, "holds more entries than a positions file keeps");
  std::vector<LogMarkEntry> read;
  for (std::uint16_t i = 0; i < count; ++i) {
    LogMarkEntry m;
    if (!getEntry(&in, version, &m)) return damaged(problem, "cut short inside an entry");
    read.push_back(std::move(m));
  }
  if (in.at != in.bytes.size()) return damaged(problem, "longer than its entries");
  *marks = std::move(read);
  return POSITIONS_LOADED;
}

Status loadPositionsFile(std::uint64_t database_key, std::vector<LogMarkEntry>* marks,
                         PositionsStatus* outcome) {
  marks->clear();
  *outcome = POSITIONS_MISSING;
  char path[2 * kTextSize];
  if (joinPositionsPath(path) != 0) return Status::ok();
  std::string bytes;
  Status read = readSmallFile(path, kMaxFileSize, "a positions file", &bytes);
  if (read.isNotFound()) return Status::ok();
  if (!read.isOk()) {
    *outcome = read.isCorrupt() ? POSITIONS_DAMAGED : POSITIONS_UNREADABLE;
    return read;
  }
  std::uint64_t key = 0;
  std::string problem;
  std::vector<LogMarkEntry> decoded;
  if (decodePositions(bytes, &key, &decoded, &problem) != POSITIONS_LOADED) {
    *outcome = POSITIONS_DAMAGED;
    return Status::corrupt(std::string(path) + ": " + problem);
  }
  if (key != database_key) {
    *outcome = POSITIONS_FOREIGN;
    return Status::ok();
  }
  *marks = std::move(decoded);
  *outcome = POSITIONS_LOADED;
  return Status::ok();
}

Status savePositionsFile(std::uint64_t database_key, const std::vector<LogMarkEntry>& marks) {
  char path[2 * kTextSize];
  if (joinPositionsPath(path) != 0) return Status::systemError(work_dir, ENAMETOOLONG);
  std::string bytes = encodePositions(database_key, marks);
  // The marks come from logs that others may not be allowed to read.
  return platform::replaceFile(path, bytes, work_dir, platform::OPEN_CREATE_PRIVATE);
}
