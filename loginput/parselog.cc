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
//    The "vhost_combined" layout is the "default" one behind a first field
//    "name:port": only its site is taken elsewhere.
// 6. A line fits at most one of "default" and "vhost_combined": a line whose
//    first field is a virtual host and port followed by a line of the
//    Common Log Format is one of "vhost_combined", so that such a log read
//    as "default" is told apart instead of giving every request the virtual
//    host's name.
#include "loginput/parselog.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/decimal.h"
#include "core/settings.h"
#include "core/tstamp.h"

namespace {

// Where each value of a layout's date stands, counted from its anchor.
struct DatePositionEntry {
  std::size_t day, month, year, hour, minute, second;
};

struct LogTypeEntry {
  const char* name;
  Int (*home_func)(const char* data);
  Int (*site_func)(const char* data, char* result);
  Int (*time_func)(const char* data, TimeStamp* result);
  // The part of a line that the home-page test and the watched-page search
  // look at; true when it is the quoted request field.
  bool (*span_func)(const char* data, const char** begin, std::size_t* length);
  // Where the date's positions are counted from, or -1 when the line has no
  // date; and the positions.
  long (*anchor_func)(const char* data, std::size_t length);
  const DatePositionEntry* positions;
};

Int defaultHomePage(const char* data);
Int defaultSiteName(const char* data, char* result);
Int defaultTimeStamp(const char* data, TimeStamp* result);
Int gnSiteName(const char* data, char* result);
Int gnTimeStamp(const char* data, TimeStamp* result);
Int emwacSiteName(const char* data, char* result);
Int emwacTimeStamp(const char* data, TimeStamp* result);
Int vhostSiteName(const char* data, char* result);
bool defaultRequestSpan(const char* data, const char** begin, std::size_t* length);
bool wholeLineSpan(const char* data, const char** begin, std::size_t* length);
long defaultDateAnchor(const char* data, std::size_t length);
long gnDateAnchor(const char* data, std::size_t length);
long emwacDateAnchor(const char* data, std::size_t length);

constexpr DatePositionEntry default_positions = {1, 4, 8, 13, 16, 19};
constexpr DatePositionEntry gn_positions = {10, 6, 22, 13, 16, 19};
constexpr DatePositionEntry emwac_positions = {8, 4, 20, 11, 14, 17};

const LogTypeEntry logtype_list[] = {
    {"default", defaultHomePage, defaultSiteName, defaultTimeStamp, defaultRequestSpan,
     defaultDateAnchor, &default_positions},
    {"GN", defaultHomePage, gnSiteName, gnTimeStamp, wholeLineSpan, gnDateAnchor, &gn_positions},
    {"EMWAC", defaultHomePage, emwacSiteName, emwacTimeStamp, wholeLineSpan, emwacDateAnchor,
     &emwac_positions},
    {"vhost_combined", defaultHomePage, vhostSiteName, defaultTimeStamp, defaultRequestSpan,
     defaultDateAnchor, &default_positions},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr Ushort kDefaultRow = 0;
constexpr Ushort kVhostCombinedRow = 3;
static_assert(std::size(logtype_list) == kVhostCombinedRow + 2);

Ushort logtype_index = 0;

// Site names are taken from the line as it fits a 256-byte work buffer.
constexpr std::size_t kMaxLine = kTextSize - 1;

// The part both patterns share holds the longest possible user id whole:
// the id, "/ " and the NUL.
constexpr std::size_t kTailSize = kTextSize + 2;

// The home-page patterns are one of these leads and the tail "USER/ ". The
// test finds them through this table and parseHomePagePatterns hands out the
// same texts, so the texts the log phase sieves for are the ones the test
// accepts. Each lead is a slash and a mark that the test scans for.
constexpr std::string_view kHomeLeads[] = {"/~", "/%7E"};
static_assert(std::size(kHomeLeads) == 2 && kHomeLeads[0].size() >= 2 && kHomeLeads[0][0] == '/' &&
                  kHomeLeads[1].size() >= 2 && kHomeLeads[1][0] == '/',
              "findLeadMark scans for the marks of two leads that begin with a slash");

// The home-page patterns, kept as their shared tail "USER/ " behind the
// leads.
struct HomePatternBlock {
  bool built = false;
  char user[kTextSize] = {};
  char tail[kTailSize] = {};
  std::size_t tail_length = 0;
};

HomePatternBlock home_patterns;

std::size_t boundedLength(const char* data, std::size_t limit) {
  const void* nul = std::memchr(data, '\0', limit);
  return nul == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(nul) - data);
}

// Whole strings, byte for byte; inline because it runs for every line and
// a user id is short.
bool sameText(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == '\0') return true;
  }
  return false;
}

const HomePatternBlock& currentHomePatterns() {
  if (!home_patterns.built || !sameText(home_patterns.user, user_name)) {
    std::size_t n = copyText(home_patterns.user, sizeof home_patterns.user, user_name);
    std::memcpy(home_patterns.tail, home_patterns.user, n);
    std::memcpy(home_patterns.tail + n, "/ ", 3);
    home_patterns.tail_length = n + 2;
    home_patterns.built = true;
  }
  return home_patterns;
}

// Whether text begins with pattern[0, n). Reads no further than the first
// difference, and the pattern holds no NUL, so never past the line's end.
bool beginsWith(const char* text, const char* pattern, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != pattern[i]) return false;
  }
  return true;
}

// The length of the home-page pattern that begins at `at` (a slash), or 0.
std::size_t homePatternAt(const char* at, const HomePatternBlock& p) {
  for (std::string_view lead : kHomeLeads) {
    if (beginsWith(at, lead.data(), lead.size()) &&
        beginsWith(at + lead.size(), p.tail, p.tail_length)) {
      return lead.size() + p.tail_length;
    }
  }
  return 0;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

// Non-zero when one of the eight bytes of word may be c; exact for "none".
std::uint64_t mayHoldByte(std::uint64_t word, char c) {
  std::uint64_t x = word ^ (kEveryByte * static_cast<unsigned char>(c));
  return (x - kEveryByte) & ~x & (kEveryByte << 7);
}

// The first mark of a lead ('~' or '%') in [from, end), or end. Eight bytes
// at a time, within the span only: most requests hold neither, and a
// byte-wise scan would be the largest cost of the test.
const char* findLeadMark(const char* from, const char* end) {
  constexpr char kFirst = kHomeLeads[0][1];
  constexpr char kSecond = kHomeLeads[1][1];
  while (end - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, sizeof word);
    if ((mayHoldByte(word, kFirst) | mayHoldByte(word, kSecond)) != 0) break;
    from += 8;
  }
  for (; from < end; ++from) {
    if (*from == kFirst || *from == kSecond) return from;
  }
  return end;
}

// Both patterns are a slash, a mark ('~' or '%') and more, so only the marks
// of the span that follow a slash need a closer look; this finds either
// pattern wherever it occurs within the span.
Int homeInSpan(const char* span, std::size_t length, const HomePatternBlock& p) {
  const char* end = span + length;
  for (const char* mark = span + 1; mark < end; ++mark) {
    mark = findLeadMark(mark, end);
    if (mark == end) return 0;
    if (mark[-1] != '/') continue;
    std::size_t n = homePatternAt(mark - 1, p);
    if (n != 0 && n <= static_cast<std::size_t>(end - mark) + 1) return 1;
  }
  return 0;
}

// The home-page test of every layout, over the part of the line its layout
// searches.
Int defaultHomePage(const char* data) {
  const char* span;
  std::size_t length;
  parseRequestSpan(data, &span, &length);
  return parseHomePageInSpan(span, length);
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

bool defaultRequestSpan(const char* data, const char** begin, std::size_t* length) {
  const char* close = nullptr;
  const char* open = findRequestField(data, &close);
  if (open == nullptr) return wholeLineSpan(data, begin, length);
  *begin = open;
  *length = static_cast<std::size_t>(close - open) + 1;
  return true;
}

bool wholeLineSpan(const char* data, const char** begin, std::size_t* length) {
  *begin = data;
  *length = std::strlen(data);
  return false;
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

// The site is the text before the first stop within the first kMaxLine
// characters, else empty. One pass that ends at the stop: a site name is
// short, the line is not.
Int siteBefore(const char* data, char stop, char* result) {
  std::size_t at = 0;
  while (at < kMaxLine && data[at] != stop && data[at] != '\0') ++at;
  return copySite(data, 0, at < kMaxLine && data[at] == stop ? at : 0, result);
}

Int defaultSiteName(const char* data, char* result) { return siteBefore(data, ' ', result); }

Int gnSiteName(const char* data, char* result) { return siteBefore(data, ':', result); }

// The second field: after the first blank up to the next, within the first
// kMaxLine characters, else empty.
Int vhostSiteName(const char* data, char* result) {
  std::size_t length = boundedLength(data, kMaxLine);
  long first = findChar(data, 0, length, ' ');
  if (first < 0) return copySite(data, 0, 0, result);
  auto from = static_cast<std::size_t>(first) + 1;
  long stop = findChar(data, from, length, ' ');
  if (stop < 0) return copySite(data, 0, 0, result);
  return copySite(data, from, static_cast<std::size_t>(stop), result);
}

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

// The decimal number that starts at text, reduced to 16 bits as an unsigned
// store would.
Ushort readNumber(const char* text) { return decimalLow16(text); }

// The month of a three-letter name in any case; a name that is none of
// January to November is December.
Ushort readMonth(const char* text) {
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  for (Ushort m = 1; m < 12; ++m) {
    const char* name = month_list[m];
    if (upper(text[0]) == upper(name[0]) && upper(text[1]) == upper(name[1]) &&
        upper(text[2]) == upper(name[2])) {
      return m;
    }
  }
  return 12;
}

Ushort numberAt(const char* data, std::size_t length, std::size_t at) {
  return at < length ? readNumber(data + at) : 0;
}

Ushort monthAt(const char* data, std::size_t length, std::size_t at) {
  return at + 3 <= length ? readMonth(data + at) : 0;
}

Int readDate(const char* line, std::size_t length, std::size_t anchor, const DatePositionEntry& pos,
             TimeStamp* result) {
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

long gnDateAnchor(const char* data, std::size_t length) { return findChar(data, 0, length, ':'); }

long emwacDateAnchor(const char* /*data*/, std::size_t /*length*/) { return 0; }

Int layoutTimeStamp(const LogTypeEntry& layout, const char* data, TimeStamp* result) {
  std::size_t length = std::strlen(data);
  long anchor = layout.anchor_func(data, length);
  if (anchor < 0) return noDate(result);
  return readDate(data, length, static_cast<std::size_t>(anchor), *layout.positions, result);
}

Int defaultTimeStamp(const char* data, TimeStamp* result) {
  return layoutTimeStamp(logtype_list[0], data, result);
}

Int gnTimeStamp(const char* data, TimeStamp* result) {
  return layoutTimeStamp(logtype_list[1], data, result);
}

Int emwacTimeStamp(const char* data, TimeStamp* result) {
  return layoutTimeStamp(logtype_list[2], data, result);
}

bool isMonthName(const char* data, std::size_t length, std::size_t at) {
  if (at + 3 > length) return false;
  Ushort month = readMonth(data + at);
  const char* name = month_list[month];
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  return upper(data[at]) == upper(name[0]) && upper(data[at + 1]) == upper(name[1]) &&
         upper(data[at + 2]) == upper(name[2]);
}

// A date a server could have written: a month name where the layout puts it
// and every field within its range.
bool dateFits(const LogTypeEntry& layout, const char* data) {
  std::size_t length = std::strlen(data);
  long anchor = layout.anchor_func(data, length);
  if (anchor < 0) return false;
  auto at = static_cast<std::size_t>(anchor);
  if (!isMonthName(data, length, at + layout.positions->month)) return false;
  TimeStamp t{};
  readDate(data, length, at, *layout.positions, &t);
  return t.day >= 1 && t.day <= 31 && t.year >= 1970 && t.year <= 9999 && t.hour <= 23 &&
         t.minute <= 59 && t.second <= 60;
}

// A site name can be taken and the date stands where the layout puts it.
bool siteAndDateFit(const LogTypeEntry& layout, const char* data) {
  char site[kTextSize];
  layout.site_func(data, site);
  return site[0] != '\0' && dateFits(layout, data);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether the line begins with a virtual host and its port ("name:port",
// the name without a colon, the port of one to five digits) and a blank.
// The first field of a Common Log Format line is a host name or an address
// and never carries a port; an IPv6 address has more than one colon or no
// digits alone after its first one ("fe80::1", "2001:db8::1").
bool beginsWithHostAndPort(const char* data) {
  std::size_t at = 0;
  while (at < kMaxLine && data[at] != ':' && data[at] != ' ' && data[at] != '\0') ++at;
  if (at == 0 || data[at] != ':') return false;
  std::size_t digits = 0;
  for (++at; isDigit(data[at]) && digits < 6; ++at) ++digits;
  return digits >= 1 && digits <= 5 && data[at] == ' ';
}

// A line of "vhost_combined": "name:port", then a client's host or address
// (never "-", which stands for a missing identity in the field after a
// host), then the rest as in "default".
bool fitsVhostCombined(const char* data) {
  if (!beginsWithHostAndPort(data)) return false;
  const char* client = std::strchr(data, ' ') + 1;
  if (client[0] == '-' && client[1] == ' ') return false;
  return siteAndDateFit(logtype_list[kVhostCombinedRow], data);
}

bool fitsLayout(Ushort row, const char* data) {
  if (row == kVhostCombinedRow) return fitsVhostCombined(data);
  if (row == kDefaultRow && fitsVhostCombined(data)) return false;
  return siteAndDateFit(logtype_list[row], data);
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

Int parseEntryFitsLayout(const char* data) { return fitsLayout(logtype_index, data) ? 1 : 0; }

unsigned parseFittingLayouts(const char* data) {
  unsigned fitting = 0;
  for (Ushort row = 0; logtype_list[row].name != nullptr; ++row) {
    if (fitsLayout(row, data)) fitting |= 1u << row;
  }
  return fitting;
}

const char* parseGetLogTypeName() { return logtype_list[logtype_index].name; }

const char* parseLogTypeNameAt(Int index) {
  if (index < 0 || index >= static_cast<Int>(std::size(logtype_list))) return nullptr;
  return logtype_list[index].name;
}

void parseCheckLogLayout(std::string_view lines, LayoutCheckBlock* check) {
  *check = LayoutCheckBlock{};
  Ulong fits[std::size(logtype_list)] = {};
  while (!lines.empty() && check->looked < kLayoutSample) {
    std::size_t end = lines.find('\n');
    if (end == std::string_view::npos) break;
    std::size_t length = end > 0 && lines[end - 1] == '\r' ? end - 1 : end;
    char entry[kTextSize];
    std::size_t piece = length < kMaxLine ? length : kMaxLine;
    std::memcpy(entry, lines.data(), piece);
    entry[piece] = '\0';
    lines.remove_prefix(end + 1);
    ++check->looked;
    unsigned fitting = parseFittingLayouts(entry);
    for (Ushort row = 0; logtype_list[row].name != nullptr; ++row)
      fits[row] += (fitting >> row) & 1;
  }
  check->fitting = fits[logtype_index];
  Ulong most = 0;
  for (Ushort row = 0; logtype_list[row].name != nullptr; ++row) {
    if (row == logtype_index || fits[row] <= most || fits[row] * 2 <= check->looked) continue;
    most = fits[row];
    check->seeming = logtype_list[row].name;
  }
}

// A few lines that fit nothing may be a log's odd ones and are read as they
// stand; a few that another layout explains are that layout's, and a server
// with little traffic may never give a run more of them. Refusing costs
// nothing: the position stays, and the next run looks again.
bool isLogLayoutRefused(const LayoutCheckBlock& check) {
  if (check.looked == 0 || check.fitting != 0) return false;
  return check.looked >= kLayoutEnough || check.seeming != nullptr;
}

std::string parseLogTypeNames() {
  std::string names;
  for (Ushort row = 0; logtype_list[row].name != nullptr; ++row) {
    if (row > 0) names += ", ";
    names += logtype_list[row].name;
  }
  return names;
}

Int parseHomePageInSpan(const char* span, std::size_t length) {
  return homeInSpan(span, length, currentHomePatterns());
}

void parseRequestSpan(const char* data, const char** begin, std::size_t* length) {
  logtype_list[logtype_index].span_func(data, begin, length);
}

bool parseRequestField(const char* data, const char** begin, std::size_t* length) {
  return logtype_list[logtype_index].span_func(data, begin, length);
}

bool parseLayoutQuotesRequest() {
  return logtype_list[logtype_index].span_func == defaultRequestSpan;
}

void parseHomePagePatterns(std::vector<std::string>* patterns) {
  const HomePatternBlock& p = currentHomePatterns();
  std::string tail(p.tail, p.tail_length);
  for (std::string_view lead : kHomeLeads) patterns->push_back(std::string(lead) + tail);
}
