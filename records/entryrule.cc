// What a log entry counts for, and its recording.
//
// Invariants:
// 1. An entry counts only by a row of the rule table in force. A row's test takes an
//    entry only when the entry's request span holds one of the texts the
//    row adds, and listSieveTexts is every row's texts: the span lies in the
//    line's first piece, so the sieve, which hands out every line whose
//    first piece holds one of its texts, passes over no line that counts.
// 2. The rows are tried in order and the first that takes the entry decides:
//    the home page before the watched pages.
// 3. The request span is found once per entry, by the layout in force, and
//    every row looks at that span.
// 4. A counted entry is recorded only when its time is not later than
//    latest_allowed and, for a log whose position its content did not
//    confirm, later than the newest visit the database holds; an entry held
//    back is tallied and the first one remembered, an older one is dropped
//    without a word.
// 5. A watched page's request is recorded for the page, then for its site;
//    a home-page request for its site alone. When the page's day record
//    cannot be had, nothing is recorded.
// 6. A program's request (ROBOTS separated) is an entry a row took whose
//    user agent the classifier names a program's; it is tallied under the
//    same time rules as a visit (4) and recorded for neither its site nor a
//    page, except that for a log whose position was not confirmed its
//    cut-off is the newest request tallied by the tally file loaded, when
//    one belonging to the database was: the tallies keep no time of their
//    own requests, so a request read again is known only by that. Only
//    entries a row took are classified, so lines that count for nothing
//    cost no more than before; a line without a user-agent field is a
//    person's.
// 7. Each request rule has a table of its own, and the one of request_rule
//    is the one tried and the one whose texts the sieve gets. Under "pages"
//    every row takes only a request whose path, decoded and without its
//    query, is the page, and, where the layout writes them, whose method is
//    GET and whose status is 2xx or 304; every raw form of such a path holds
//    one of the row's texts.
// 8. The owner's sites are looked for only in an entry a row has taken,
//    before the programs' step, and an entry of one of them is recorded
//    for nothing and tallied as nothing. The compiled
//    sites always belong to the entries in ignored_sites: they are compiled
//    again whenever those differ from the ones they were compiled from,
//    and a log phase's tally keeps the ones of its start, the settings
//    staying as they are while it runs.
// 9. The classifier is compiled once per run: on the thread that
//    prepareEntryTally starts, which writes only what it prepares and is
//    joined before that is read, or else by startEntryTally itself.
// 10. A log phase begun while the classifier is still being compiled
//    records what one that had it from its start records, in the same
//    order: until it is ready, every entry a row takes waits, with its
//    agent and its log's confirmation as they were when it was read, and
//    the entries waiting are recorded, in order, before any later one.
#include "records/entryrule.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/settings.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "records/botfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"

namespace {

// What the rules look at in one entry, found once for all of them.
struct EntryViewBlock {
  const char* entry = nullptr;
  const char* span = nullptr;  // the request span of the layout in force
  std::size_t span_length = 0;
  bool quoted = false;  // the span is the quoted request field
  // The request's path as the "pages" rule compares it: "%7E" and "%7e"
  // decoded to "~", without its query. Empty when the rule is "literal" or
  // when the entry is no request it can take.
  std::string_view path;
};

// A rule that can make an entry count.
struct CountRuleEntry {
  // Appends the texts one of which the span of every entry it takes holds.
  void (*add_texts)(std::vector<std::string>* texts);
  // The entry's verdict, or ENTRYCOUNT_NOTHING to leave it to the next row.
  EntryVerdictEntry (*test)(const EntryViewBlock& view);
};

void addHomePageTexts(std::vector<std::string>* texts) { parseHomePagePatterns(texts); }

EntryVerdictEntry testHomePage(const EntryViewBlock& view) {
  if (parseHomePageInSpan(view.span, view.span_length) == 0) return {};
  return {ENTRYCOUNT_HOME_PAGE, -1};
}

void addWatchedPageTexts(std::vector<std::string>* texts) {
  for (const PageEntryBlock& page : page_list) {
    if (page.page_id[0] == '\0') break;
    texts->emplace_back(page.page_id, page.id_length);
  }
}

EntryVerdictEntry testWatchedPage(const EntryViewBlock& view) {
  Int page = searchPageSpan(view.span, view.span_length);
  if (page < 0) return {};
  return {ENTRYCOUNT_WATCHED_PAGE, page};
}

constexpr CountRuleEntry literal_rules[] = {
    {addHomePageTexts, testHomePage},
    {addWatchedPageTexts, testWatchedPage},
};

// The home page's path under "pages" is "/~USER/", and the index files in
// it. Every raw form holds the lead and "USER/": "~" is written as one of
// the leads.
constexpr std::string_view kPagesHomeLeads[] = {"/~", "/%7E", "/%7e"};
constexpr std::string_view kIndexNames[] = {"", "index.html", "index.htm"};
// What follows "USER/" in a quoted request field that the rule takes: the
// blank that ends the path before the protocol, a query, an index file.
// (Not the closing quote: a referrer to the home page ends so, and a
// request without a protocol is taken by no row.) A path that a line
// searched whole ends with may end the line, so there "USER/" is the text.
constexpr std::string_view kHomeEnds[] = {" ", "?", "index.htm"};

// The layouts whose lines write the request as a quoted field, with the
// status after it; the others ("GN", "EMWAC") are searched whole and write
// neither a method nor a status where a rule could find them.
bool layoutQuotesRequest() { return parseLayoutQuotesRequest(); }

void addPagesHomeTexts(std::vector<std::string>* texts) {
  const bool quoted = layoutQuotesRequest();
  for (std::string_view lead : kPagesHomeLeads) {
    const std::string page = std::string(lead) + user_name + "/";
    if (!quoted) {
      texts->push_back(page);
      continue;
    }
    for (std::string_view end : kHomeEnds) texts->push_back(page + std::string(end));
  }
}

EntryVerdictEntry testPagesHome(const EntryViewBlock& view) {
  std::string_view path = view.path;
  std::string_view user = user_name;
  if (path.size() < user.size() + 3 || path.substr(0, 2) != "/~" ||
      path.substr(2, user.size()) != user || path[2 + user.size()] != '/') {
    return {};
  }
  std::string_view rest = path.substr(3 + user.size());
  for (std::string_view index : kIndexNames) {
    if (rest == index) return {ENTRYCOUNT_HOME_PAGE, -1};
  }
  return {};
}

// A watched page's text under "pages": one that holds no "~" stands in every
// raw form of a path that matches it; else its longest run without "~" does.
void addPagesWatchedTexts(std::vector<std::string>* texts) {
  for (const PageEntryBlock& page : page_list) {
    if (page.page_id[0] == '\0') break;
    std::string_view id(page.page_id, page.id_length);
    std::string_view longest;
    for (std::size_t from = 0; from <= id.size();) {
      std::size_t to = id.find('~', from);
      if (to == std::string_view::npos) to = id.size();
      if (to - from > longest.size()) longest = id.substr(from, to - from);
      from = to + 1;
    }
    if (!longest.empty()) {
      texts->emplace_back(longest);
    } else {
      for (const char* tilde : {"~", "%7E", "%7e"}) texts->emplace_back(tilde);
    }
  }
}

// A text that begins with "/" is the whole path; any other is the end of
// the path after a "/".
bool pathIsPage(std::string_view path, std::string_view id) {
  if (id.empty()) return false;
  if (id[0] == '/') return path == id;
  return path.size() > id.size() && path.substr(path.size() - id.size()) == id &&
         path[path.size() - id.size() - 1] == '/';
}

EntryVerdictEntry testPagesWatched(const EntryViewBlock& view) {
  for (int i = 0; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    if (pathIsPage(view.path, {page_list[i].page_id, page_list[i].id_length})) {
      return {ENTRYCOUNT_WATCHED_PAGE, i};
    }
  }
  return {};
}

constexpr CountRuleEntry pages_rules[] = {
    {addPagesHomeTexts, testPagesHome},
    {addPagesWatchedTexts, testPagesWatched},
};

struct RuleTableBlock {
  const CountRuleEntry* begin;
  const CountRuleEntry* end;
};

RuleTableBlock rulesInForce() {
  if (request_rule == REQUESTRULE_PAGES) return {std::begin(pages_rules), std::end(pages_rules)};
  return {std::begin(literal_rules), std::end(literal_rules)};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A method that the "pages" rule takes, and a status: 2xx or 304, as the
// three digits after the request's closing quote and a blank.
bool isVisitStatus(const char* after_close) {
  const char* p = after_close;
  if (*p != ' ') return false;
  while (*p == ' ') ++p;
  if (!isDigit(p[0]) || !isDigit(p[1]) || !isDigit(p[2]) || isDigit(p[3])) return false;
  if (p[3] != ' ' && p[3] != '\0') return false;
  return p[0] == '2' || (p[0] == '3' && p[1] == '0' && p[2] == '4');
}

// The raw path of a request that the "pages" rule may take, or empty: in a
// quoted request field, the word between "GET " and the protocol when the
// status after the field is a visit's; in a line searched whole, its first word that begins
// with "/".
std::string_view findRequestPath(const EntryViewBlock& view) {
  std::string_view span(view.span, view.span_length);
  if (layoutQuotesRequest()) {
    if (span.size() < 2 || span.front() != '"' || span.back() != '"') return {};
    if (!isVisitStatus(view.span + view.span_length)) return {};
    std::string_view request = span.substr(1, span.size() - 2);
    if (request.substr(0, 4) != "GET ") return {};
    request.remove_prefix(4);
    // The path ends at the blank before the protocol.
    const std::size_t end = request.find(' ');
    return end == std::string_view::npos ? std::string_view() : request.substr(0, end);
  }
  for (std::size_t at = 0; at < span.size(); ++at) {
    if (span[at] != '/' || (at > 0 && span[at - 1] != ' ' && span[at - 1] != '"')) continue;
    std::string_view word = span.substr(at);
    return word.substr(0, word.find_first_of(" \""));
  }
  return {};
}

// The path as the "pages" rule compares it, into buffer (kTextSize bytes:
// the path lies within the entry, and decoding only shortens it). A "#"
// stays: a client keeps a fragment to itself and never sends it, so a
// request that holds one is no page view, and a text for it would cost
// the sieve a pair of its own.
std::string_view decodePath(std::string_view raw, char* buffer) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '?') break;
    if (c == '%' && i + 2 < raw.size() && raw[i + 1] == '7' &&
        (raw[i + 2] == 'E' || raw[i + 2] == 'e')) {
      c = '~';
      i += 2;
    }
    buffer[n++] = c;
  }
  return {buffer, n};
}

}  // namespace

// The owner's sites, compiled from ignored_sites: names and suffixes in
// lower case, networks as an address and a mask of 16 bytes each (an IPv4
// network as the IPv4-mapped one).
struct OwnNetworkEntry {
  std::uint8_t address[16];
  std::uint8_t mask[16];
};

struct OwnSitesBlock {
  std::vector<std::string> sources;  // the entries compiled
  std::vector<std::string> names;
  std::vector<std::string> suffixes;  // with their leading "."
  std::vector<OwnNetworkEntry> networks;
};

namespace {

OwnSitesBlock own_sites;

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerText(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = lowerCase(c);
  return lower;
}

bool isHexDigit(char c) { return isDigit(c) || (lowerCase(c) >= 'a' && lowerCase(c) <= 'f'); }

int hexValue(char c) { return isDigit(c) ? c - '0' : lowerCase(c) - 'a' + 10; }

// A dotted IPv4 address ("203.0.113.9") into four bytes.
bool readIpv4(std::string_view text, std::uint8_t* out) {
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text[0] != '.') return false;
      text.remove_prefix(1);
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && isDigit(text[digits]) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[digits] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    out[part] = static_cast<std::uint8_t>(value);
    text.remove_prefix(digits);
  }
  return text.empty();
}

// One group of an IPv6 address, one to four hex digits, into two bytes.
bool readHexGroup(std::string_view group, std::uint8_t* out) {
  if (group.empty() || group.size() > 4) return false;
  unsigned value = 0;
  for (char c : group) {
    if (!isHexDigit(c)) return false;
    value = value * 16 + static_cast<unsigned>(hexValue(c));
  }
  out[0] = static_cast<std::uint8_t>(value >> 8);
  out[1] = static_cast<std::uint8_t>(value & 0xFF);
  return true;
}

// The groups of one side of "::" ("2001:db8", "ffff:203.0.113.9") into
// bytes, *n of them; the last may be an IPv4 address when may_end_in_ipv4.
bool readGroups(std::string_view text, bool may_end_in_ipv4, std::uint8_t* bytes, std::size_t* n) {
  *n = 0;
  while (!text.empty()) {
    const std::size_t end = text.find(':');
    const std::string_view group = text.substr(0, end);
    if (end == std::string_view::npos && may_end_in_ipv4 &&
        group.find('.') != std::string_view::npos) {
      if (*n + 4 > 16 || !readIpv4(group, bytes + *n)) return false;
      *n += 4;
      return true;
    }
    if (*n + 2 > 16 || !readHexGroup(group, bytes + *n)) return false;
    *n += 2;
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
    if (text.empty()) return false;  // a colon at the end
  }
  return true;
}

// An IPv6 address in any of its textual forms ("2001:db8::1",
// "::ffff:203.0.113.9") into sixteen bytes.
bool readIpv6(std::string_view text, std::uint8_t* out) {
  std::uint8_t head[16] = {};
  std::uint8_t tail[16] = {};
  std::size_t head_n = 0;
  std::size_t tail_n = 0;
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    if (!readGroups(text, true, head, &head_n) || head_n != 16) return false;
    std::memcpy(out, head, 16);
    return true;
  }
  const std::string_view after = text.substr(gap + 2);
  if (after.find("::") != std::string_view::npos ||
      !readGroups(text.substr(0, gap), false, head, &head_n) ||
      !readGroups(after, true, tail, &tail_n) || head_n + tail_n > 14) {
    return false;
  }
  std::memset(out, 0, 16);
  std::memcpy(out, head, head_n);
  std::memcpy(out + 16 - tail_n, tail, tail_n);
  return true;
}

constexpr std::uint8_t kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

// An address of either family as sixteen bytes, an IPv4 address as the
// IPv4-mapped IPv6 one: so that "::ffff:203.0.113.9" is 203.0.113.9. *bits
// is the length of the whole address (32 for IPv4, 128 for IPv6).
bool readAddress(std::string_view text, std::uint8_t* out, int* bits) {
  if (text.find(':') == std::string_view::npos) {
    std::memcpy(out, kMappedPrefix, 12);
    *bits = 32;
    return readIpv4(text, out + 12);
  }
  *bits = 128;
  return readIpv6(text, out);
}

// A network in CIDR form, or a bare address as the network of itself.
bool readNetwork(std::string_view text, OwnNetworkEntry* network) {
  std::size_t slash = text.find('/');
  int bits = 0;
  if (!readAddress(text.substr(0, slash), network->address, &bits)) return false;
  int prefix = bits;
  if (slash != std::string_view::npos) {
    std::string_view length = text.substr(slash + 1);
    if (length.empty() || length.size() > 3) return false;
    prefix = 0;
    for (char c : length) {
      if (!isDigit(c)) return false;
      prefix = prefix * 10 + (c - '0');
    }
    if (prefix > bits) return false;
  }
  // An IPv4 prefix counts from the mapped address's 97th bit.
  const int keep = prefix + (128 - bits);
  for (int i = 0; i < 16; ++i) {
    const int in_byte = keep - i * 8;
    network->mask[i] = in_byte >= 8   ? 0xFF
                       : in_byte <= 0 ? 0
                                      : static_cast<std::uint8_t>(0xFF << (8 - in_byte));
    network->address[i] &= network->mask[i];
  }
  return true;
}

bool isNameCharacter(char c) {
  return isDigit(c) || (lowerCase(c) >= 'a' && lowerCase(c) <= 'z') || c == '-' || c == '.' ||
         c == '_';
}

// A host name: letters, digits, "-", "_" and ".", a letter among them (a
// name of digits and dots alone is an address), no empty label.
bool isHostName(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.' ||
      text.find("..") != std::string_view::npos) {
    return false;
  }
  bool letter = false;
  for (char c : text) {
    if (!isNameCharacter(c)) return false;
    letter = letter || (!isDigit(c) && c != '.');
  }
  return letter;
}

enum class OwnSiteKind { kNone, kName, kSuffix, kNetwork };

OwnSiteKind readOwnSite(std::string_view text, OwnNetworkEntry* network) {
  if (text.substr(0, 2) == "*.")
    return isHostName(text.substr(2)) ? OwnSiteKind::kSuffix : OwnSiteKind::kNone;
  if (isHostName(text)) return OwnSiteKind::kName;
  return readNetwork(text, network) ? OwnSiteKind::kNetwork : OwnSiteKind::kNone;
}

bool ownSitesCurrent() {
  if (own_sites.sources.size() != ignored_site_count) return false;
  for (std::size_t i = 0; i < own_sites.sources.size(); ++i) {
    if (own_sites.sources[i] != ignored_sites[i]) return false;
  }
  return true;
}

const OwnSitesBlock& currentOwnSites() {
  if (ownSitesCurrent()) return own_sites;
  own_sites = OwnSitesBlock{};
  for (Ulong i = 0; i < ignored_site_count && i < kIgnoredSiteSlots; ++i) {
    std::string_view text = ignored_sites[i];
    own_sites.sources.emplace_back(text);
    OwnNetworkEntry network{};
    switch (readOwnSite(text, &network)) {
      case OwnSiteKind::kName:
        own_sites.names.push_back(lowerText(text));
        break;
      case OwnSiteKind::kSuffix:
        own_sites.suffixes.push_back(lowerText(text.substr(1)));
        break;
      case OwnSiteKind::kNetwork:
        own_sites.networks.push_back(network);
        break;
      case OwnSiteKind::kNone:
        break;
    }
  }
  return own_sites;
}

bool inNetwork(const std::uint8_t* address, const OwnNetworkEntry& network) {
  for (int i = 0; i < 16; ++i) {
    if ((address[i] & network.mask[i]) != network.address[i]) return false;
  }
  return true;
}

// An entry's site name, parsed when first asked for: a counted entry's
// site is wanted by the owner's-sites test and again by its recording.
struct EntrySiteBlock {
  const char* entry = nullptr;
  bool parsed = false;
  char name[kTextSize] = {};

  const char* get() {
    if (!parsed) {
      parseSiteName(entry, name);
      parsed = true;
    }
    return name;
  }
};

// Whether lower, of text's length, is text in lower case.
bool isLowerCaseOf(std::string_view text, std::string_view lower) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lowerCase(text[i]) != lower[i]) return false;
  }
  return true;
}

// Whether the entry's site is one of the owner's.
// The sites a log phase compiled when it started (the settings stay as they
// are while it runs), else the ones of ignored_sites now.
const OwnSitesBlock& ownSitesOf(const EntryTallyBlock* tally) {
  return tally != nullptr && tally->own_sites != nullptr ? *tally->own_sites : currentOwnSites();
}

bool isOwnSite(EntrySiteBlock* entry_site, const EntryTallyBlock* tally) {
  const OwnSitesBlock& sites = ownSitesOf(tally);
  if (sites.sources.empty()) return false;
  // Compared without regard to case, the owner's in lower case; an
  // address reads the same in either case.
  const std::string_view name(entry_site->get());
  for (const std::string& own : sites.names) {
    if (name.size() == own.size() && isLowerCaseOf(name, own)) return true;
  }
  for (const std::string& suffix : sites.suffixes) {
    if (name.size() > suffix.size() &&
        isLowerCaseOf(name.substr(name.size() - suffix.size()), suffix)) {
      return true;
    }
  }
  if (sites.networks.empty()) return false;
  std::uint8_t address[16];
  int bits = 0;
  if (!readAddress(name, address, &bits)) return false;
  for (const OwnNetworkEntry& network : sites.networks) {
    if (inNetwork(address, network)) return true;
  }
  return false;
}

// The user agent of the entry's line, found in the whole line (the entry is
// its first piece): from the end of the request field when the entry holds
// that field, as the line's first bytes are the entry's, else from the
// line's start.
bool findUserAgent(const EntryViewBlock& view, std::string_view line, std::string_view* agent) {
  if (line.empty()) line = view.entry;
  if (!view.quoted) return parseUserAgent(line, agent);
  const auto from = static_cast<std::size_t>(view.span - view.entry) + view.span_length;
  return parseUserAgentAfter(line, from, agent);
}

// A counted entry's verdict becomes a program's when its user agent is one.
void separateAgent(std::string_view agent, EntryTallyBlock* tally, EntryVerdictEntry* verdict) {
  const AgentVerdictEntry& who = tally->agents->classify(agent);
  if (who.kind == AGENT_PERSON) return;
  *verdict = EntryVerdictEntry{ENTRYCOUNT_PROGRAM, verdict->page, who.kind, who.name};
}

void separateProgram(const EntryViewBlock& view, std::string_view line, EntryTallyBlock* tally,
                     EntryVerdictEntry* verdict) {
  std::string_view agent;
  if (findUserAgent(view, line, &agent)) separateAgent(agent, tally, verdict);
}

// A verdict of a row, whose agent may make it a program's.
bool isRequestForAPage(const EntryVerdictEntry& verdict) {
  return verdict.count == ENTRYCOUNT_HOME_PAGE || verdict.count == ENTRYCOUNT_WATCHED_PAGE;
}

// Whether an entry of a log whose position was not confirmed is new.
bool isAfterCutOff(const TimeStamp& date, const EntryVerdictEntry& verdict) {
  TimeStamp cut_off = site_db.last_access;
  if (verdict.count == ENTRYCOUNT_PROGRAM) findLoadedNewestTally(&cut_off);
  return compareTimeStamps(&date, &cut_off) > 0;
}

// What the rows and the owner's sites say of an entry, before its user agent
// is asked; *view is what the rows looked at (without the decoded path).
EntryVerdictEntry classifyRequest(const char* entry, const EntryTallyBlock* tally,
                                  EntrySiteBlock* site, EntryViewBlock* view) {
  *view = EntryViewBlock{entry, nullptr, 0, false, {}};
  view->quoted = parseRequestField(entry, &view->span, &view->span_length);
  char path[kTextSize];
  if (request_rule == REQUESTRULE_PAGES) {
    view->path = decodePath(findRequestPath(*view), path);
    if (view->path.empty()) return {};
  }
  EntryVerdictEntry verdict;
  const RuleTableBlock rules = rulesInForce();
  for (const CountRuleEntry* rule = rules.begin; rule != rules.end; ++rule) {
    verdict = rule->test(*view);
    if (verdict.count == ENTRYCOUNT_NOTHING) continue;
    if (isOwnSite(site, tally)) verdict = {ENTRYCOUNT_OWN_SITE, verdict.page};
    break;
  }
  view->path = {};  // it lies in path
  return verdict;
}

EntryVerdictEntry classifyEntrySite(const char* entry, std::string_view line,
                                    EntryTallyBlock* tally, EntrySiteBlock* site) {
  EntryViewBlock view;
  EntryVerdictEntry verdict = classifyRequest(entry, tally, site, &view);
  if (isRequestForAPage(verdict) && tally != nullptr && tally->agents != nullptr) {
    separateProgram(view, line, tally, &verdict);
  }
  return verdict;
}

}  // namespace

EntryVerdictEntry classifyEntry(const char* entry) { return classifyEntry(entry, {}, nullptr); }

EntryVerdictEntry classifyEntry(const char* entry, std::string_view line, EntryTallyBlock* tally) {
  EntrySiteBlock site{entry};
  return classifyEntrySite(entry, line, tally, &site);
}

std::vector<std::string> listSieveTexts() {
  std::vector<std::string> texts;
  const RuleTableBlock rules = rulesInForce();
  for (const CountRuleEntry* rule = rules.begin; rule != rules.end; ++rule) {
    rule->add_texts(&texts);
  }
  return texts;
}

bool isOwnSiteEntry(const char* text) {
  OwnNetworkEntry network{};
  return readOwnSite(text, &network) != OwnSiteKind::kNone;
}

std::string describeHomePage() {
  std::vector<std::string> texts;
  // The literal rule's first text is the page's path and a blank.
  addHomePageTexts(&texts);
  std::string page = texts.empty() ? std::string() : texts.front();
  // The blank after the path is the end of the request's path.
  if (!page.empty() && page.back() == ' ') page.pop_back();
  return page;
}

namespace {

// A classifier and what its compiling said.
struct CompiledAgentsBlock {
  std::unique_ptr<AgentClassifier> agents;
  Status failure;
};

CompiledAgentsBlock compileAgents() {
  CompiledAgentsBlock compiled;
  compiled.agents.reset(new (std::nothrow) AgentClassifier());
  if (compiled.agents == nullptr) {
    compiled.failure = Status::systemError("the list of known programs", ENOMEM);
  } else {
    compiled.failure = compiled.agents->load();
  }
  return compiled;
}

// The classifier being compiled for the next log phase. The thread only
// writes `prepared` and then sets `ready`, and only the thread that joins it
// reads `prepared`; a thread not taken is joined when the program ends.
struct PreparationBlock {
  CompiledAgentsBlock prepared;
  std::atomic<bool> ready{false};
  std::atomic<bool> held{false};  // for tests: the compiling waits
  std::jthread compiler;          // after `prepared`: joined before it goes
};
PreparationBlock preparation;

void dropPreparation() {
  if (preparation.compiler.joinable()) preparation.compiler.join();
  preparation.prepared = CompiledAgentsBlock{};
  preparation.ready.store(false);
}

void compilePrepared() {
  while (preparation.held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  preparation.prepared = compileAgents();
  preparation.ready.store(true, std::memory_order_release);
}

// The prepared classifier, waited for, into the tally; one compiled now
// when none was prepared.
void takePrepared(EntryTallyBlock* tally) {
  if (preparation.compiler.joinable()) preparation.compiler.join();
  CompiledAgentsBlock compiled = std::move(preparation.prepared);
  preparation.prepared = CompiledAgentsBlock{};
  preparation.ready.store(false);
  tally->compiling = false;
  if (robots_rule != ROBOTS_SEPARATED) return;
  if (compiled.agents == nullptr && compiled.failure.isOk()) compiled = compileAgents();
  tally->agents = std::move(compiled.agents);
  tally->agents_failure = compiled.failure;
}

void clearTally(EntryTallyBlock* tally) {
  *tally = EntryTallyBlock{};
  getCurrentTime(&tally->latest_allowed);
  incrementDate(&tally->latest_allowed);
  try {
    tally->own_sites = std::make_shared<const OwnSitesBlock>(currentOwnSites());
  } catch (const std::bad_alloc&) {
    // Compared with ignored_sites for each entry instead.
  }
}

}  // namespace

void prepareEntryTally() {
  dropPreparation();
  if (robots_rule != ROBOTS_SEPARATED) return;
  try {
    preparation.compiler = std::jthread(compilePrepared);
  } catch (const std::system_error&) {
    // No thread to be had: the log phase compiles the classifier itself.
  }
}

void holdEntryTallyCompiling(bool hold) { preparation.held.store(hold); }

void startEntryTally(EntryTallyBlock* tally) {
  clearTally(tally);
  takePrepared(tally);
}

void beginEntryTally(EntryTallyBlock* tally) {
  clearTally(tally);
  if (robots_rule == ROBOTS_SEPARATED && preparation.compiler.joinable() &&
      !preparation.ready.load(std::memory_order_acquire)) {
    tally->compiling = true;
    return;
  }
  takePrepared(tally);
}

namespace {

// confirmed: whether the position of the log in that slot was confirmed
// when the entry was read.
Int recordEntrySite(EntrySiteBlock* entry_site, const EntryVerdictEntry& verdict, Int slot,
                    bool confirmed, EntryTallyBlock* tally) {
  const char* entry = entry_site->entry;
  if (verdict.count == ENTRYCOUNT_NOTHING) return 0;
  if (verdict.count == ENTRYCOUNT_HOME_PAGE ||
      (verdict.count != ENTRYCOUNT_WATCHED_PAGE && verdict.page < 0)) {
    ++tally->home_page_requests;
  }
  if (verdict.count == ENTRYCOUNT_OWN_SITE) return 0;
  const char* site = entry_site->get();
  TimeStamp date{};
  parseTimeStamp(entry, &date);
  // Entries read on from a position that the log's content confirmed were
  // never read before; elsewhere the newest visit counted is the cut-off,
  // and for a program's request the newest one tallied when the tally file
  // says.
  if (!confirmed && !isAfterCutOff(date, verdict)) return 0;
  if (compareTimeStamps(&date, &tally->latest_allowed) > 0) {
    if (tally->held_back++ == 0) {
      tally->first_held_back = date;
      tally->first_held_back_slot = slot;
    }
    return 0;
  }
  if (verdict.count == ENTRYCOUNT_PROGRAM) {
    ++tally->programs;
    return tallyBotRequest(date, verdict.program, verdict.agent, site);
  }
  if (verdict.count == ENTRYCOUNT_WATCHED_PAGE &&
      updatePageInPageList(page_list[verdict.page].page_id, &date) != 0) {
    return -1;
  }
  return addSiteToSiteDatabase(site, &date);
}

// The entries that waited for the classifier, in the order they came: each
// as it would have been recorded then. 0, or -1 when there was no memory for
// one (tally->failed_slot names its log).
Int recordWaiting(EntryTallyBlock* tally) {
  std::vector<WaitingEntryBlock> waiting;
  waiting.swap(tally->waiting);
  tally->waiting_bytes = 0;
  for (const WaitingEntryBlock& entry : waiting) {
    EntryVerdictEntry verdict{entry.count, entry.page};
    if (entry.has_agent && tally->agents != nullptr) separateAgent(entry.agent, tally, &verdict);
    EntrySiteBlock site{entry.entry.c_str()};
    if (recordEntrySite(&site, verdict, entry.slot, entry.confirmed, tally) != 0) {
      tally->failed_slot = entry.slot;
      return -1;
    }
  }
  return 0;
}

// The most bytes of entries and agents that wait for the classifier; beyond,
// it is waited for.
constexpr std::size_t kWaitingBytes = std::size_t{4} << 20;

// An entry counted while the classifier is being compiled waits, with its
// agent and its log's confirmation, when a row takes it. 0, or -1 when there
// was no memory for a visit.
Int waitForAgents(const char* entry, std::string_view line, Int slot, EntryTallyBlock* tally,
                  EntrySiteBlock* site) {
  EntryViewBlock view;
  const EntryVerdictEntry verdict = classifyRequest(entry, tally, site, &view);
  if (verdict.count == ENTRYCOUNT_NOTHING) return 0;
  std::string_view agent;
  const bool has_agent = isRequestForAPage(verdict) && findUserAgent(view, line, &agent);
  const std::size_t bytes = kTextSize + agent.size();
  if (tally->waiting_bytes + bytes <= kWaitingBytes) {
    try {
      tally->waiting.push_back(WaitingEntryBlock{entry, std::string(agent), has_agent,
                                                 isLogSlotConfirmed(slot) != 0, slot, verdict.count,
                                                 verdict.page});
      tally->waiting_bytes += bytes;
      return 0;
    } catch (const std::bad_alloc&) {
      // The classifier is waited for instead.
    }
  }
  if (finishEntryTally(tally) != 0) return -1;
  return countEntry(entry, line, slot, tally);
}

}  // namespace

Int recordEntry(const char* entry, const EntryVerdictEntry& verdict, Int slot,
                EntryTallyBlock* tally) {
  EntrySiteBlock site{entry};
  return recordEntrySite(&site, verdict, slot, isLogSlotConfirmed(slot) != 0, tally);
}

Int countEntry(const char* entry, Int slot, EntryTallyBlock* tally) {
  return countEntry(entry, std::string_view(entry), slot, tally);
}

Int countEntry(const char* entry, std::string_view line, Int slot, EntryTallyBlock* tally) {
  if (tally->compiling && preparation.ready.load(std::memory_order_acquire) &&
      finishEntryTally(tally) != 0) {
    return -1;
  }
  // One parse of the site serves both steps.
  EntrySiteBlock site{entry};
  if (tally->compiling) return waitForAgents(entry, line, slot, tally, &site);
  const Int rc = recordEntrySite(&site, classifyEntrySite(entry, line, tally, &site), slot,
                                 isLogSlotConfirmed(slot) != 0, tally);
  if (rc != 0) tally->failed_slot = slot;
  return rc;
}

Int finishEntryTally(EntryTallyBlock* tally) {
  if (!tally->compiling) return 0;
  takePrepared(tally);
  return recordWaiting(tally);
}
