// The layout of the database file "hitcove.db": fixed-size records, every
// integer little-endian, no gaps, no checksum. In order: the header, the log
// records, each page record followed by its day records, each visitor record
// followed by its day records. Link slots hold list links in memory and carry
// nothing in the file: written as zero, ignored when read.
#pragma once

#include <cstddef>

#include "common/coding.h"
#include "core/tstamp.h"

namespace dbformat {

constexpr const char* kDatabaseName = "hitcove.db";
constexpr const char* kPreviousName = "_hitcove.db";

// The version text every save writes into the header. It names this layout,
// not the program's release, so it stays while the program's version moves
// on; a file with another text loads all the same.
constexpr const char* kFormatVersion = "2.3.0 (Beta)";

// A TimeStamp: year, month, day, hour, minute, second, 16 bits each.
constexpr std::size_t kStampSize = 12;

// Header.
constexpr std::size_t kHeaderVersion = 0;
constexpr std::size_t kVersionSize = 32;
constexpr std::size_t kHeaderLastAccess = 32;
constexpr std::size_t kHeaderLogEntries = 44;
constexpr std::size_t kHeaderPageEntries = 48;
constexpr std::size_t kHeaderVisitorEntries = 52;
constexpr std::size_t kHeaderSize = 56;

// Log record.
constexpr std::size_t kLogName = 0;
constexpr std::size_t kLogNameSize = 256;
constexpr std::size_t kLogOffset = 256;  // signed 32-bit
constexpr std::size_t kLogType = 260;
constexpr std::size_t kLogRecordSize = 262;

// Page record.
constexpr std::size_t kPageId = 0;
constexpr std::size_t kPageIdSize = 256;
constexpr std::size_t kPageLabel = 256;
constexpr std::size_t kPageLabelSize = 256;
constexpr std::size_t kPageTimeEntries = 512;
constexpr std::size_t kPageDayLink = 516;
constexpr std::size_t kPageRecordSize = 520;

// Visitor record.
constexpr std::size_t kVisitorLink = 0;
constexpr std::size_t kVisitorSiteId = 4;
constexpr std::size_t kVisitorSiteIdSize = 80;
constexpr std::size_t kVisitorTimeEntries = 84;
constexpr std::size_t kVisitorDayLink = 88;
constexpr std::size_t kVisitorRecordSize = 92;

// Day record.
constexpr std::size_t kDayLink = 0;
constexpr std::size_t kDayAccessTime = 4;
constexpr std::size_t kDayAccessCount = 16;
constexpr std::size_t kDayRecordSize = 18;

constexpr std::size_t kLargestRecord = kPageRecordSize;

static_assert(kHeaderVisitorEntries + 4 == kHeaderSize);
static_assert(kHeaderLastAccess + kStampSize == kHeaderLogEntries);
static_assert(kLogType + 2 == kLogRecordSize);
static_assert(kPageDayLink + 4 == kPageRecordSize);
static_assert(kVisitorSiteId + kVisitorSiteIdSize == kVisitorTimeEntries);
static_assert(kVisitorDayLink + 4 == kVisitorRecordSize);
static_assert(kDayAccessTime + kStampSize == kDayAccessCount);
static_assert(kDayAccessCount + 2 == kDayRecordSize);

// The one stamp codec: every stamp that goes into or comes out of the file
// passes through these two.
inline void encodeStamp(unsigned char* dst, const TimeStamp& t) {
  encodeFixed16(dst, t.year);
  encodeFixed16(dst + 2, t.month);
  encodeFixed16(dst + 4, t.day);
  encodeFixed16(dst + 6, t.hour);
  encodeFixed16(dst + 8, t.minute);
  encodeFixed16(dst + 10, t.second);
}

inline TimeStamp decodeStamp(const unsigned char* src) {
  return makeTimeStamp(decodeFixed16(src), decodeFixed16(src + 2), decodeFixed16(src + 4),
                       decodeFixed16(src + 6), decodeFixed16(src + 8), decodeFixed16(src + 10));
}

}  // namespace dbformat
