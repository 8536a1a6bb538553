// Invariants:
// 1. No operation reads a byte beyond the line's terminating NUL: every fixed
//    position is checked against the line's length before it is read, and a
//    value the line does not reach is 0 (a site name: empty).
// 2. No operation writes to the line; they allocate nothing.
// 3. The two home-page patterns always belong to the user id in user_name:
//    they are rebuilt whenever that id differs from the one they were built
//    for, and never cut, whatever the id's length.
// 4. logtype_index names a row with a name; it changes only through a
//    successful parseSetLogType.
// 5. In the "default" layout the home-page test and the date anchor depend
//    only on the request field (the first pair of double quotes that are not
//    preceded by a backslash), so text a client sends before it (the user
//    name) or after it (referrer, user agent) cannot fake a visit or a time.
#include "loginput/parselog.h"

#include <cstring>

#include "config/settings.h"

namespace {

struct LogTypeEntry {
  const char* name;
  Int (*home_func)(const char* data);
  Int (*site_func)(const char* data, char* result);
  Int (*time_func)(const char* data, TimeStamp* result);
  void (*span_func)(const char* data, const char** begin, std::size_t* length);
};

Int defaultHomePage(const char* data);
Int defaultSiteName(const char* data, char* result);
Int defaultTimeStamp(const char* data, TimeStamp* result);
Int gnSiteName(const char* data, char* result);
Int gnTimeStamp(const char* data, TimeStamp* result);
Int emwacSiteName(const char* data, char* result);
Int emwacTimeStamp(const char* data, TimeStamp* result);
void defaultRequestSpan(const char* data, const char** begin, std::size_t* length);
void wholeLineSpan(const char* data, const char** begin, std::size_t* length);

const LogTypeEntry logtype_list[] = {
    {"default", defaultHomePage, defaultSiteName, defaultTimeStamp, defaultRequestSpan},
    {"GN", defaultHomePage, gnSiteName, gnTimeStamp, wholeLineSpan},
    {"EMWAC", defaultHomePage, emwacSiteName, emwacTimeStamp, wholeLineSpan},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

Ushort logtype_index = 0;

// Site names are taken from the line as it fits a 256-byte work buffer.
constexpr std::size_t kMaxLine = kTextSize - 1;

// The patterns hold the longest possible user id whole: "/%7E", the id,
// "/ " and the NUL.
constexpr std::size_t kPatternSize = kTextSize + 6;

struct HomePatternBlock {
  bool built = false;
  char user[kTextSize] = {};
  char tilde[kPatternSize] = {};    // "/~USER/ "
  char encoded[kPatternSize] = {};  // "/%7EUSER/ "
  std::size_t tilde_length = 0;
  std::size_t encoded_length = 0;
};

HomePatternBlock home_patterns;

std::size_t boundedLength(const char* data, std::size_t limit) {
  const void* nul = std::memchr(data, '\0', limit);
  return nul == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(nul) - data);
}

std::size_t buildPattern(char* out, const char* lead, const char* user) {
  std::size_t lead_length = std::strlen(lead);
  std::size_t user_length = std::strlen(user);
  std::memcpy(out, lead, lead_length);
  std::memcpy(out + lead_length, user, user_length);
  std::memcpy(out + lead_length + user_length, "/ ", 3);
  return lead_length + user_length + 2;
}

const HomePatternBlock& currentHomePatterns() {
  if (!home_patterns.built || std::strcmp(home_patterns.user, user_name) != 0) {
    copyText(home_patterns.user, sizeof home_patterns.user, user_name);
    home_patterns.tilde_length = buildPattern(home_patterns.tilde, "/~", home_patterns.user);
    home_patterns.encoded_length = buildPattern(home_patterns.encoded, "/%7E", home_patterns.user);
    home_patterns.built = true;
  }
  return home_patterns;
}

bool startsWith(const char* at, std::size_t room, const char* pattern, std::size_t length) {
  return room >= length && std::memcmp(at, pattern, length) == 0;
}

// Both patterns begin with a slash, so one pass over the slashes of the span
// finds either of them wherever it occurs.
Int defaultHomePage(const char* data) {
  const HomePatternBlock& p = currentHomePatterns();
  const char* span;
  std::size_t length;
  parseRequestSpan(data, &span, &length);
  const char* end = span + length;
  const char* at = span;
  while (at < end) {
    at = static_cast<const char*>(std::memchr(at, '/', static_cast<std::size_t>(end - at)));
    if (at == nullptr) return 0;
    std::size_t room = static_cast<std::size_t>(end - at);
    if (startsWith(at, room, p.tilde, p.tilde_length) ||
        startsWith(at, room, p.encoded, p.encoded_length)) {
      return 1;
    }
    ++at;
  }
  return 0;
}

// The next double quote from `from` on that is not preceded by a backslash.
const char* findUnescapedQuote(const char* data, const char* from) {
  const char* q = std::strchr(from, '"');
  while (q != nullptr && q > data && q[-1] == '\\') q = std::strchr(q + 1, '"');
  return q;
}

// The request field's opening quote, or null when the line has no pair of
// unescaped quotes; *close receives the closing one.
const char* findRequestField(const char* data, const char** close) {
  const char* open = findUnescapedQuote(data, data);
  if (open == nullptr) return nullptr;
  *close = findUnescapedQuote(data, open + 1);
  return *close == nullptr ? nullptr : open;
}

void defaultRequestSpan(const char* data, const char** begin, std::size_t* length) {
  const char* close = nullptr;
  const char* open = findRequestField(data, &close);
  if (open == nullptr) {
    wholeLineSpan(data, begin, length);
    return;
  }
  *begin = open;
  *length = static_cast<std::size_t>(close - open) + 1;
}

void wholeLineSpan(const char* data, const char** begin, std::size_t* length) {
  *begin = data;
  *length = std::strlen(data);
}

// Copies data[from, to) into result; the range lies within the first kMaxLine
// characters, so it fits.
Int copySite(const char* data, std::size_t from, std::size_t to, char* result) {
  std::memcpy(result, data + from, to - from);
  result[to - from] = '\0';
  return 0;
}

// Position of the first c in data[from, length), or -1.
long findChar(const char* data, std::size_t from, std::size_t length, char c) {
  if (from >= length) return -1;
  const void* hit = std::memchr(data + from, c, length - from);
  return hit == nullptr ? -1 : static_cast<const char*>(hit) - data;
}

Int siteBefore(const char* data, char stop, char* result) {
  std::size_t length = boundedLength(data, kMaxLine);
  long at = findChar(data, 0, length, stop);
  return copySite(data, 0, at < 0 ? 0 : static_cast<std::size_t>(at), result);
}

Int defaultSiteName(const char* data, char* result) { return siteBefore(data, ' ', result); }

Int gnSiteName(const char* data, char* result) { return siteBefore(data, ':', result); }

Int emwacSiteName(const char* data, char* result) {
  std::size_t length = boundedLength(data, kMaxLine);
  long at = -1;
  for (int blank = 0; blank < 5; ++blank) {
    at = findChar(data, static_cast<std::size_t>(at + 1), length, ' ');
    if (at < 0) return copySite(data, 0, 0, result);
  }
  std::size_t from = static_cast<std::size_t>(at) + 1;
  long stop = findChar(data, from, length, ' ');
  if (stop < 0) return copySite(data, 0, 0, result);
  return copySite(data, from, static_cast<std::size_t>(stop), result);
}

bool isBlankSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The decimal number that starts at text (white space skipped, optional
// sign, digits), reduced to 16 bits as an unsigned store would. Stops at the
// first character that is not a digit, so never passes the NUL.
Ushort readNumber(const char* text) {
  while (isBlankSpace(*text)) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  Uint value = 0;
  while (*text >= '0' && *text <= '9') {
    value = value * 10u + static_cast<Uint>(*text - '0');
    ++text;
  }
  return static_cast<Ushort>(negative ? 0u - value : value);
}

const char* const month_names[11] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV"};

Ushort readMonth(const char* text) {
  char name[4];
  for (int i = 0; i < 3; ++i) {
    char c = text[i];
    name[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  name[3] = '\0';
  for (Ushort m = 0; m < 11; ++m) {
    if (std::memcmp(name, month_names[m], 4) == 0) return static_cast<Ushort>(m + 1);
  }
  return 12;
}

// Where each value of a layout's date stands, counted from its anchor.
struct DatePositionEntry {
  std::size_t day, month, year, hour, minute, second;
};

constexpr DatePositionEntry default_positions = {1, 4, 8, 13, 16, 19};
constexpr DatePositionEntry gn_positions = {10, 6, 22, 13, 16, 19};
constexpr DatePositionEntry emwac_positions = {8, 4, 20, 11, 14, 17};

Ushort numberAt(const char* data, std::size_t length, std::size_t at) {
  return at < length ? readNumber(data + at) : 0;
}

Ushort monthAt(const char* data, std::size_t length, std::size_t at) {
  return at + 3 <= length ? readMonth(data + at) : 0;
}

Int readDate(const char* line, std::size_t length, std::size_t anchor,
             const DatePositionEntry& pos, TimeStamp* result) {
  result->day = numberAt(line, length, anchor + pos.day);
  result->month = monthAt(line, length, anchor + pos.month);
  result->year = numberAt(line, length, anchor + pos.year);
  result->hour = numberAt(line, length, anchor + pos.hour);
  result->minute = numberAt(line, length, anchor + pos.minute);
  result->second = numberAt(line, length, anchor + pos.second);
  return 0;
}

Int noDate(TimeStamp* result) {
  *result = TimeStamp{0, 0, 0, 0, 0, 0};
  return 0;
}

// The date the server wrote is the bracket directly before the request
// field; without a request field, the line's first bracket.
long defaultDateAnchor(const char* data, std::size_t length) {
  const char* close = nullptr;
  const char* open = findRequestField(data, &close);
  if (open == nullptr) return findChar(data, 0, length, '[');
  for (const char* p = open; p > data;) {
    if (*--p == '[') return p - data;
  }
  return -1;
}

Int defaultTimeStamp(const char* data, TimeStamp* result) {
  std::size_t length = std::strlen(data);
  long anchor = defaultDateAnchor(data, length);
  if (anchor < 0) return noDate(result);
  return readDate(data, length, static_cast<std::size_t>(anchor), default_positions, result);
}

Int gnTimeStamp(const char* data, TimeStamp* result) {
  std::size_t length = std::strlen(data);
  long anchor = findChar(data, 0, length, ':');
  if (anchor < 0) return noDate(result);
  return readDate(data, length, static_cast<std::size_t>(anchor), gn_positions, result);
}

Int emwacTimeStamp(const char* data, TimeStamp* result) {
  return readDate(data, std::strlen(data), 0, emwac_positions, result);
}

}  // namespace

Int parseSetLogType(const char* type) {
  for (Ushort i = 0; logtype_list[i].name != nullptr; ++i) {
    if (std::strcmp(logtype_list[i].name, type) == 0) {
      logtype_index = i;
      return 0;
    }
  }
  return -1;
}

Int parseHomePage(const char* data) { return logtype_list[logtype_index].home_func(data); }

Int parseSiteName(const char* data, char* result) {
  return logtype_list[logtype_index].site_func(data, result);
}

Int parseTimeStamp(const char* data, TimeStamp* result) {
  return logtype_list[logtype_index].time_func(data, result);
}

void parseRequestSpan(const char* data, const char** begin, std::size_t* length) {
  logtype_list[logtype_index].span_func(data, begin, length);
}
