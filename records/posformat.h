// The layout of the positions file "hitcove.pos". Every integer
// little-endian, no gaps. In order:
//   the header: magic, version, number of entries, the database key;
//   each entry: its path (length, then the bytes), then its fixed part;
//   last the CRC-32 of every byte before it.
// Version 2 keeps, of the log's first bytes and of the bytes before its
// position, their number and their SHA-256 digest (zero when there are
// none). Version 1 kept the bytes themselves, as length and bytes, where
// version 2 has a length and a digest; it is still read, its bytes digested
// as they are loaded, so that the first run after an upgrade reads every
// log on from where the last one stopped. Version 3 adds to each entry the
// time since which a mark is kept (0 for a listed log's mark) and the flag
// of a held file, and holds, after the listed logs' marks, the held files
// and the kept marks; the entries of versions 1 and 2 are listed logs'
// marks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/digest.h"
#include "loginput/logtools.h"

namespace posformat {

constexpr char kMagic[8] = {'H', 'C', 'P', 'O', 'S', '\r', '\n', '\x1a'};
constexpr std::uint16_t kVersion = 3;
constexpr std::uint16_t kVersionDigests = 2;
constexpr std::uint16_t kVersionRawBytes = 1;

// Header.
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderVersion = 8;       // 16 bits
constexpr std::size_t kHeaderEntries = 10;      // 16 bits
constexpr std::size_t kHeaderDatabaseKey = 12;  // 64 bits
constexpr std::size_t kHeaderSize = 20;

// An entry: the path's length (16 bits) and its bytes, then the fixed part.
constexpr std::size_t kPathLengthSize = 2;
constexpr std::size_t kEntryPosition = 0;     // 64 bits
constexpr std::size_t kEntryDevice = 8;       // 64 bits
constexpr std::size_t kEntryInode = 16;       // 64 bits
constexpr std::size_t kEntrySize = 24;        // 64 bits, signed: -1 unknown
constexpr std::size_t kEntryMtime = 32;       // 64 bits, nanoseconds
constexpr std::size_t kEntryFlags = 40;       // 8 bits
constexpr std::size_t kEntryHeadLength = 41;  // 16 bits
constexpr std::size_t kEntryHeadDigest = 43;  // kDigestSize bytes
constexpr std::size_t kEntryTailLength = 75;  // 16 bits
constexpr std::size_t kEntryTailDigest = 77;  // kDigestSize bytes
constexpr std::size_t kEntryKeptSince = 109;  // 64 bits, seconds since 1970
constexpr std::size_t kEntryFixedSize = 117;
// Version 2: the same up to the tail's digest.
constexpr std::size_t kDigestEntryFixedSize = kEntryKeptSince;
// Version 1: the same up to the head's length, which its bytes follow, then
// the tail's length and bytes.
constexpr std::size_t kRawEntryFixedSize = kEntryHeadLength;

constexpr unsigned char kFlagAtEnd = 1;  // read to its end
constexpr unsigned char kFlagHeld = 2;   // a held file (version 3)

constexpr std::size_t kChecksumSize = 4;

constexpr std::size_t kMaxEntries = kMaxMarks;
constexpr std::size_t kMaxFileSize = std::size_t{64} * 1024;

static_assert(kHeaderMagic + sizeof kMagic == kHeaderVersion);
static_assert(kHeaderDatabaseKey + 8 == kHeaderSize);
static_assert(kEntryFlags + 1 == kEntryHeadLength);
static_assert(kEntryHeadDigest + kDigestSize == kEntryTailLength);
static_assert(kEntryTailDigest + kDigestSize == kEntryKeptSince);
static_assert(kEntryKeptSince + 8 == kEntryFixedSize);
static_assert(kMarkBytes <= 0xffff);
// As many entries as a file holds, with the longest paths and version 1's
// raw bytes, fit.
static_assert(kHeaderSize +
                  kMaxEntries *
                      (kPathLengthSize + kTextSize + kRawEntryFixedSize + 4 + 2 * kMarkBytes) +
                  kChecksumSize <=
              kMaxFileSize);

}  // namespace posformat
