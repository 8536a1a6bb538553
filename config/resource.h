// A general reader for keyword files: a keyword is a value that ends in a
// colon, and its values are the values that follow it, on its line and on
// the following lines, up to the next keyword, an empty value or the end of
// the file. The reader knows nothing of what any keyword means.
//
// The open file is a platform::LineReader; the caller opens it, hands it to
// every operation and closes it. The reader's state (the current line and the
// index in it) describes one file at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "platform/linereader.h"

enum ParseMode : Ushort {
  PARSEMODE_DELIMITER = 0,
  PARSEMODE_NEWLINE = 1,
  PARSEMODE_TOKEN = 2,
  PARSEMODE_WHITESPACE = 3,
  PARSEMODE_UNDEFINED = 4,
  PARSEMODE_LAST = 5,
};

using ResourceFile = platform::LineReader;

// 1 when found: the current line holds the keyword and the index stands just
// after its colon. 0 when not found: the file is back at its start.
Int locateKeyword(ResourceFile* rfp, const char* keyword);
// The byte position of the line in which the last successful locateKeyword
// found its keyword (for naming that line in a message), or -1.
std::int64_t getLocatedLineOffset();
// 1 and the next value in result (256 bytes), or 0 and an empty result when
// the values end there; every state is as before the call.
Int previewStringParm(ResourceFile* rfp, char* result);
// The values that follow on the current line, up to a keyword, an empty
// value or the line's end, into *values (replaced); every state is as before
// the call. Returns how many there are.
Int previewLineValues(ResourceFile* rfp, std::vector<std::string>* values);
// Number of values up to the next keyword or the end of the data; every state
// is as before the call.
Int getParmTotal(ResourceFile* rfp);
// The getters store up to count values and return how many they stored. They
// restore the file position but leave the line and its index after the last
// value read.
Int getIntegerParm(ResourceFile* rfp, Long* result, Ulong count);
Int getStringParm(ResourceFile* rfp, char** result, Ulong count);
