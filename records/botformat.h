// The layout of the tally file "hitcove.bots": the requests made by programs,
// per day, per kind and per agent name, with the sites that made them. Every
// integer little-endian, no gaps. In order:
//   the header: magic, version, number of tallies, the database key, the
//   time of the newest request tallied (all six fields 0 when there is no
//   tally; else not earlier than the last tally's day);
//   each tally, in the order of date, kind and agent name (byte order): its
//   fixed part, the agent name, then its site hashes in ascending order;
//   last the CRC-32 of every byte before it.
// A tally whose site set is kept holds exactly one hash per distinct site
// (its sites figure); one whose set was given up holds none and its sites
// figure stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace botformat {

constexpr char kMagic[8] = {'H', 'C', 'B', 'O', 'T', '\r', '\n', '\x1a'};
// Version 1 had no newest time; such a file is refused and the tallies start
// again.
constexpr std::uint16_t kVersion = 2;

// Header.
constexpr std::size_t kHeaderMagic = 0;
constexpr std::size_t kHeaderVersion = 8;       // 16 bits
constexpr std::size_t kHeaderTallies = 10;      // 32 bits
constexpr std::size_t kHeaderDatabaseKey = 14;  // 64 bits
// The newest request tallied: year, month, day, hour, minute, second, 16
// bits each.
constexpr std::size_t kHeaderNewest = 22;
constexpr std::size_t kHeaderSize = 34;

// A tally's fixed part.
constexpr std::size_t kTallyYear = 0;        // 16 bits
constexpr std::size_t kTallyMonth = 2;       // 16 bits
constexpr std::size_t kTallyDay = 4;         // 16 bits
constexpr std::size_t kTallyKind = 6;        // 8 bits, an AgentKind other than a person
constexpr std::size_t kTallyFlags = 7;       // 8 bits
constexpr std::size_t kTallyRequests = 8;    // 32 bits
constexpr std::size_t kTallySites = 12;      // 32 bits
constexpr std::size_t kTallyAgentSize = 16;  // 8 bits, the name's length
constexpr std::size_t kTallyHashCount = 17;  // 16 bits
constexpr std::size_t kTallyFixedSize = 19;
constexpr std::size_t kSiteHashSize = 8;  // each hash, 64 bits

constexpr unsigned char kFlagSitesKept = 1;  // the site hashes follow

constexpr std::size_t kChecksumSize = 4;

// The limits a file keeps, the same the tallies in memory keep.
constexpr std::size_t kMaxAgentName = 63;         // bytes; longer names are cut
constexpr std::size_t kMaxAgentsPerDay = 1024;    // named agents of one day, all kinds
constexpr std::size_t kMaxNamedTallies = 131072;  // named agents over all days
constexpr std::size_t kMaxDays = 1000;
constexpr std::size_t kMaxSitesPerTally = 4096;
constexpr std::size_t kMaxSiteHashes = std::size_t{1} << 20;  // over all tallies
constexpr int kKindsTallied = 8;                              // every kind but a person
constexpr std::size_t kMaxTallies = kMaxNamedTallies + kMaxDays * kKindsTallied;
constexpr std::size_t kMaxFileSize = kHeaderSize + kMaxTallies * (kTallyFixedSize + kMaxAgentName) +
                                     kMaxSiteHashes * kSiteHashSize + kChecksumSize;

static_assert(kHeaderMagic + sizeof kMagic == kHeaderVersion);
static_assert(kHeaderDatabaseKey + 8 == kHeaderNewest);
static_assert(kHeaderNewest + 12 == kHeaderSize);  // six fields of 16 bits
static_assert(kTallyAgentSize + 1 == kTallyHashCount);
static_assert(kTallyHashCount + 2 == kTallyFixedSize);
static_assert(kMaxAgentName <= 0xff && kMaxSitesPerTally <= 0xffff);

}  // namespace botformat
