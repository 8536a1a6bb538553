// The positions file "hitcove.pos": beside the database, what each log read
// looked like when the run ended (its 64-bit position and the marks that
// tell its content, see loginput/logtools.h), so that the next run knows a
// log by its content through renames, copies and cut-backs, and goes on past
// 2 GiB. It belongs to one database file: it names that file's key and is
// used only with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "loginput/logtools.h"

constexpr const char* kPositionsName = "hitcove.pos";

// The results of loadPositionsFile.
enum PositionsStatus : Int {
  POSITIONS_LOADED = 0,
  POSITIONS_MISSING = 1,     // no such file
  POSITIONS_FOREIGN = 2,     // a complete file of another database
  POSITIONS_DAMAGED = -1,    // cut short, a flipped byte, an unknown version
  POSITIONS_UNREADABLE = -2  // it exists but cannot be read
};

// Reads work_dir/hitcove.pos into *marks when it is complete and belongs to
// the database whose key is database_key; *marks is empty otherwise, and
// *outcome says which of the results above it was. Ok when the file was
// loaded, is missing or belongs to another database; else the cause:
// corrupt when it is damaged, the system's reason when it cannot be read.
Status loadPositionsFile(std::uint64_t database_key, std::vector<LogMarkEntry>* marks,
                         PositionsStatus* outcome);
// Replaces work_dir/hitcove.pos, complete or not at all, synced, readable
// and writable by its owner only. Ok, or the cause.
Status savePositionsFile(std::uint64_t database_key, const std::vector<LogMarkEntry>& marks);

// The encoded file, and its decoding; for the loader, hitcove-dump and the
// tests. decodePositions returns one of the statuses above (never MISSING).
std::string encodePositions(std::uint64_t database_key, const std::vector<LogMarkEntry>& marks);
Int decodePositions(const std::string& bytes, std::uint64_t* database_key,
                    std::vector<LogMarkEntry>* marks, std::string* problem = nullptr);
