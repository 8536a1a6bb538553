// A look over the whole configuration file for what the keyword reader
// would pass over without a word: a line that starts with a keyword that
// does not exist (a typo), and a NUL byte that cuts a line short. It also
// numbers the lines, so that the parameter loader can name the line of a
// keyword it reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/status.h"
#include "common/types.h"

struct ConfigLineEntry {
  std::int64_t offset;     // byte position of the line's start
  Long number;             // 1 for the first line
  std::string first_word;  // the line's first word when it ends in a colon, else empty
};

struct ConfigLintBlock {
  std::vector<ConfigLineEntry> lines;  // every line, in file order
};

// Reads the file at path, fills lint and reports, through the diagnostics
// channel, each line whose first word ends in a colon but is none of the
// known keywords (with the closest one), and each line with a NUL byte.
// Ok, or the cause when the file cannot be read.
Status lintConfiguration(const char* path, const char* const* keywords, int keyword_count,
                         ConfigLintBlock* lint);

// The number of the line that holds the byte at offset; 0 when unknown.
Long lineAtOffset(const ConfigLintBlock& lint, std::int64_t offset);

// The known keyword closest to word (both without colon), ignoring case;
// null when none is close enough to be a likely typo.
const char* findClosestKeyword(const char* word, const char* const* keywords, int keyword_count);
