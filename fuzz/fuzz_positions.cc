// The positions file's decoder on arbitrary bytes, as they come and with a
// checksum that holds appended (so that the fuzzer reaches the entries
// behind it). A file is taken whole or not at all: the result is LOADED or
// DAMAGED, nothing is handed out for a damaged file, every mark handed out
// lies within the limits a run keeps (at most the entries a file keeps, a
// path a slot can hold, marks of at most 128 bytes, a digest only for some
// bytes, no negative position or time), and a file of the current version
// that loads is exactly what the encoder writes for what was decoded, so
// that no two files mean the same marks. A file of an earlier version (the
// bytes themselves, or digests without the kept marks' time) loads as marks
// that the current version writes and reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/coding.h"
#include "common/types.h"
#include "loginput/logtools.h"
#include "records/posfile.h"
#include "records/posformat.h"

namespace {

void check(const std::string& bytes) {
  std::uint64_t key = 0;
  std::vector<LogMarkEntry> marks(1);
  std::string problem;
  Int rc = decodePositions(bytes, &key, &marks, &problem);
  if (rc != POSITIONS_LOADED) {
    if (rc != POSITIONS_DAMAGED || !marks.empty() || problem.empty()) std::abort();
    return;
  }
  if (marks.size() > posformat::kMaxEntries) std::abort();
  for (const LogMarkEntry& m : marks) {
    if (m.path.size() >= kTextSize || m.head.length > kMarkBytes || m.tail.length > kMarkBytes ||
        (m.head.empty() && m.head.digest != Digest{}) ||
        (m.tail.empty() && m.tail.digest != Digest{}) || m.position < 0 || m.kept_since < 0) {
      std::abort();
    }
  }
  const std::string written = encodePositions(key, marks);
  const auto* version_field =
      reinterpret_cast<const unsigned char*>(bytes.data()) + posformat::kHeaderVersion;
  if (decodeFixed16(version_field) == posformat::kVersion) {
    if (written != bytes) std::abort();
    return;
  }
  std::uint64_t key_again = 0;
  std::vector<LogMarkEntry> again;
  if (decodePositions(written, &key_again, &again) != POSITIONS_LOADED || key_again != key ||
      again.size() != marks.size() || encodePositions(key_again, again) != written) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  check(bytes);
  unsigned char crc[4];
  encodeFixed32(crc, extendCrc32(0, bytes.data(), bytes.size()));
  bytes.append(reinterpret_cast<const char*>(crc), sizeof crc);
  check(bytes);
  return 0;
}
