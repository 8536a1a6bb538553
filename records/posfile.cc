// The layout of "hitcove.pos", every integer little-endian:
//   magic "HCPOS\r\n\x1a" (8 bytes), version (16 bits, 1), entries (16 bits),
//   the database key (64 bits); then per entry: path length (16 bits) and
//   path, position (64 bits), device and inode (64 bits each), size and
//   modification time in nanoseconds (64 bits each), flags (8 bits: 1 = read
//   to its end), head length (16 bits) and head, tail length (16 bits) and
//   tail; last the CRC-32 of every byte before it (32 bits).
//
// Invariants:
// 1. Every byte goes through common/coding.h; no struct's memory is written.
// 2. A file is taken only whole: the magic, the version, every length within
//    the file and its limits, and the checksum must hold, else it is damaged
//    and nothing of it is used.
// 3. The file is replaced like the page, through a temporary file, but
//    synced: after a crash it is the previous complete file or the new one.
#include "records/posfile.h"

#include <cerrno>
#include <cstring>

#include "common/checksum.h"
#include "common/coding.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/recordreader.h"

namespace {

constexpr char kMagic[8] = {'H', 'C', 'P', 'O', 'S', '\r', '\n', '\x1a'};
constexpr std::uint16_t kVersion = 1;
constexpr std::size_t kHeaderSize = 8 + 2 + 2 + 8;
constexpr std::size_t kChecksumSize = 4;
constexpr unsigned char kFlagAtEnd = 1;
constexpr std::size_t kMaxEntries = kLogSlots;
constexpr std::size_t kMaxFileSize = std::size_t{64} * 1024;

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
    appendFixed64(&out, static_cast<std::uint64_t>(m.position));
    appendFixed64(&out, m.device);
    appendFixed64(&out, m.inode);
    appendFixed64(&out, static_cast<std::uint64_t>(m.size));
    appendFixed64(&out, static_cast<std::uint64_t>(m.mtime_ns));
    out.push_back(static_cast<char>(m.at_end ? kFlagAtEnd : 0));
    putBytes(&out, m.head);
    putBytes(&out, m.tail);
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
  FieldReaderBlock in{content, sizeof kMagic};
  if (in.get16() != kVersion) return damaged(problem, "of an unknown version");
  std::uint16_t count = in.get16();
  *database_key = in.get64();
  if (count > kMaxEntries) return damaged(problem, "lists more logs than a run reads");
  std::vector<LogMarkEntry> read;
  for (std::uint16_t i = 0; i < count; ++i) {
    LogMarkEntry m;
    m.path = in.getBytes(kTextSize - 1);
    m.position = static_cast<std::int64_t>(in.get64());
    m.device = in.get64();
    m.inode = in.get64();
    m.size = static_cast<std::int64_t>(in.get64());
    m.mtime_ns = static_cast<std::int64_t>(in.get64());
    const unsigned char* flags = in.take(1);
    m.at_end = flags != nullptr && (*flags & kFlagAtEnd) != 0;
    if (flags != nullptr && (*flags & ~kFlagAtEnd) != 0) in.failed = true;
    m.head = in.getBytes(kMarkBytes);
    m.tail = in.getBytes(kMarkBytes);
    if (in.failed || m.position < 0) return damaged(problem, "cut short inside an entry");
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
  return platform::replaceFile(path, bytes, work_dir);
}
