#include "config/resource.h"

#include <cstdint>
#include <cstring>

#include "common/decimal.h"

// Invariants:
// 1. workbuf always holds a NUL-terminated text of at most 255 characters and
//    workbuf_index never stands past its NUL, so no scan reads beyond the
//    current line.
// 2. A value handed out by getToken is at most 255 characters and NUL
//    terminated; every copy into a caller's buffer is bounded by kTextSize.
// 3. The end of the file and a read error look the same to every operation:
//    an empty line buffer and an empty value.
// 4. previewStringParm, previewLineValues and getParmTotal leave the file
//    position, workbuf and workbuf_index exactly as they found them; the
//    getters restore only the file position.

namespace {

const char comment_list[] = "!*|#";
const char delimiter_list[] = ",;";
const char whitespace_list[] = "\t ";

char workbuf[kTextSize] = "";
Ushort workbuf_index = 0;
// Byte position of the line in which locateKeyword found its keyword.
std::int64_t located_offset = -1;

// The reader's whole state, for the operations that must leave it untouched.
struct SavedStateBlock {
  std::int64_t position;
  char line[kTextSize];
  Ushort index;
};

Int scanList(const char* list, char chr) {
  if (chr == '\0') return 0;
  return std::strchr(list, chr) != nullptr ? 1 : 0;
}

// Reads the next line that holds something other than a comment into
// workbuf. Returns 1, or 0 at the end of the file (workbuf is then empty).
Int readDataLine(ResourceFile* rfp) {
  workbuf_index = 0;
  for (;;) {
    if (rfp == nullptr || rfp->nextInto(workbuf) != 1) {
      workbuf[0] = '\0';
      return 0;
    }
    if (workbuf[0] != '\0' && scanList(comment_list, workbuf[0]) == 0) return 1;
  }
}

// Copies a quoted value that starts at the opening quote under the index.
void copyQuotedValue(char* result) {
  std::size_t n = 0;
  ++workbuf_index;
  for (;;) {
    char c = workbuf[workbuf_index];
    if (c == '\0') break;
    ++workbuf_index;
    if (c == '"') break;
    if (c == '\\') {
      c = workbuf[workbuf_index];
      if (c == '\0') break;
      ++workbuf_index;
    }
    if (n + 1 < kTextSize) result[n++] = c;
  }
  result[n] = '\0';
}

// Copies a plain value up to the next separator, comment character or line
// end, which stays unread.
void copyPlainValue(char* result) {
  std::size_t n = 0;
  for (;;) {
    char c = workbuf[workbuf_index];
    if (c == '\0' || scanList(comment_list, c) || scanList(delimiter_list, c) ||
        scanList(whitespace_list, c)) {
      break;
    }
    if (n + 1 < kTextSize) result[n++] = c;
    ++workbuf_index;
  }
  result[n] = '\0';
}

// The next value in result, or an empty result at the end of the data.
void getToken(ResourceFile* rfp, char* result) {
  ParseMode mode = PARSEMODE_UNDEFINED;
  result[0] = '\0';
  for (;;) {
    char c = workbuf[workbuf_index];
    switch (mode) {
      case PARSEMODE_UNDEFINED:
        if (scanList(delimiter_list, c)) {
          mode = PARSEMODE_DELIMITER;
        } else if (c == '\0') {
          mode = PARSEMODE_NEWLINE;
        } else if (scanList(whitespace_list, c)) {
          mode = PARSEMODE_WHITESPACE;
        } else {
          mode = PARSEMODE_TOKEN;
        }
        break;
      case PARSEMODE_DELIMITER:
        ++workbuf_index;
        mode = PARSEMODE_UNDEFINED;
        break;
      case PARSEMODE_WHITESPACE:
        if (c == '\0' || scanList(comment_list, c)) {
          mode = PARSEMODE_NEWLINE;
        } else if (scanList(whitespace_list, c) || scanList(delimiter_list, c)) {
          ++workbuf_index;
        } else {
          mode = PARSEMODE_TOKEN;
        }
        break;
      case PARSEMODE_NEWLINE:
        if (readDataLine(rfp) == 0) return;
        mode = PARSEMODE_UNDEFINED;
        break;
      case PARSEMODE_TOKEN:
      default:
        if (c == '"') {
          copyQuotedValue(result);
        } else {
          copyPlainValue(result);
        }
        return;
    }
  }
}

bool endsInColon(const char* value) {
  std::size_t n = std::strlen(value);
  return n > 0 && value[n - 1] == ':';
}

// Moves the file back to a saved position; a file that is already there keeps
// its buffered data.
void restorePosition(ResourceFile* rfp, std::int64_t position) {
  if (rfp != nullptr && rfp->position() != position) rfp->seek(position);
}

void saveState(ResourceFile* rfp, SavedStateBlock* saved) {
  saved->position = rfp != nullptr ? rfp->position() : 0;
  std::memcpy(saved->line, workbuf, kTextSize);
  saved->index = workbuf_index;
}

void restoreState(ResourceFile* rfp, const SavedStateBlock& saved) {
  restorePosition(rfp, saved.position);
  std::memcpy(workbuf, saved.line, kTextSize);
  workbuf_index = saved.index;
}

// 1 when the line holds keyword and a colon; the index then stands after the
// colon of the rightmost occurrence.
Int matchKeyword(const char* keyword, std::size_t name_len) {
  std::size_t klen = name_len + 1;
  std::size_t len = std::strlen(workbuf);
  if (len < klen) return 0;
  for (std::size_t pos = len - klen + 1; pos-- > 0;) {
    if (workbuf[pos + name_len] == ':' && std::memcmp(workbuf + pos, keyword, name_len) == 0) {
      workbuf_index = static_cast<Ushort>(pos + klen);
      return 1;
    }
  }
  return 0;
}

// Decimal integer held within the signed 16-bit range.
Long convertDecimal(const char* text) { return decimalInRange(text, -32768, 32767); }

// The procedure shared by the getters: store(i, value) puts the i-th value
// in its place. Returns the number stored.
template <typename Store>
Int fetchValues(ResourceFile* rfp, Ulong count, Store store) {
  std::int64_t saved = rfp != nullptr ? rfp->position() : 0;
  char value[kTextSize];
  Int stored = 0;
  while (count != 0) {
    getToken(rfp, value);
    if (value[0] == '\0' || endsInColon(value)) break;
    store(static_cast<Ulong>(stored), value);
    ++stored;
    --count;
  }
  restorePosition(rfp, saved);
  return stored;
}

}  // namespace

Int locateKeyword(ResourceFile* rfp, const char* keyword) {
  std::size_t name_len = std::strlen(keyword);
  for (int pass = 0; pass < 2; ++pass) {
    std::int64_t offset = rfp != nullptr ? rfp->position() : 0;
    while (rfp != nullptr && rfp->nextInto(workbuf) == 1) {
      if (workbuf[0] != '\0' && !scanList(comment_list, workbuf[0]) &&
          matchKeyword(keyword, name_len)) {
        located_offset = offset;
        return 1;
      }
      offset = rfp->position();
    }
    if (rfp == nullptr || rfp->seek(0) != 0) break;
  }
  workbuf[0] = '\0';
  workbuf_index = 0;
  return 0;
}

std::int64_t getLocatedLineOffset() { return located_offset; }

Int previewStringParm(ResourceFile* rfp, char* result) {
  SavedStateBlock saved{};
  saveState(rfp, &saved);
  getToken(rfp, result);
  restoreState(rfp, saved);
  if (endsInColon(result)) result[0] = '\0';
  return result[0] != '\0' ? 1 : 0;
}

Int previewLineValues(ResourceFile* rfp, std::vector<std::string>* values) {
  SavedStateBlock saved{};
  saveState(rfp, &saved);
  values->clear();
  char value[kTextSize];
  for (;;) {
    getToken(rfp, value);
    // The reader moves on in the file only to read a later line.
    const bool same_line = rfp == nullptr || rfp->position() == saved.position;
    if (value[0] == '\0' || endsInColon(value) || !same_line) break;
    values->emplace_back(value);
  }
  restoreState(rfp, saved);
  return static_cast<Int>(values->size());
}

Int getParmTotal(ResourceFile* rfp) {
  SavedStateBlock saved{};
  saveState(rfp, &saved);
  char value[kTextSize];
  Int total = 0;
  for (;;) {
    getToken(rfp, value);
    if (value[0] == '\0' || endsInColon(value)) break;
    ++total;
  }
  restoreState(rfp, saved);
  return total;
}

Int getIntegerParm(ResourceFile* rfp, Long* result, Ulong count) {
  return fetchValues(rfp, count,
                     [result](Ulong i, const char* value) { result[i] = convertDecimal(value); });
}

Int getStringParm(ResourceFile* rfp, char** result, Ulong count) {
  return fetchValues(
      rfp, count, [result](Ulong i, const char* value) { copyText(result[i], kTextSize, value); });
}
