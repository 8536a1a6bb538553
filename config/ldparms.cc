// The run parameters, read in one pass over the configuration file.
//
// Invariants:
// 1. The keywords are processed in the order of kRules; each one's default is
//    set before the keyword is looked for, so a keyword that is absent (or a
//    failure before it) leaves the default in place.
// 2. A keyword that is present must deliver the values asked for; fewer is a
//    failure, and the keywords after it are not processed.
// 3. Nothing goes to standard output: a failure's cause goes back to the run
//    driver as a Status; what the run goes on with despite the owner's
//    mistake (a typo, a word no keyword accepts, a log that cannot be read,
//    more than 16 logs or pages, a keyword given twice) is reported through
//    the diagnostics channel and changes nothing that is read.
// 4. Every message names the configuration file and, where there is one,
//    the line of the keyword.
// 5. Every search for a keyword starts where the previous rule left the file,
//    so a rule added in the middle of kRules would change which occurrence of
//    a later keyword is found. Keywords added after the first twenty come
//    last, each with a name that, with its colon, neither contains nor is
//    contained in another rule's; a file without them loads exactly as before.
// 6. The program's own files are never outputs: a load whose page or report
//    (in WORK_DIRECTORY or its copy in HTML_DIRECTORY) would replace the
//    database, its previous generation, the positions, the lock, the
//    configuration, the country table, a fragment, the country database or a
//    name kept for the program, or whose two outputs would be one file, is a
//    failure. Two paths are one file when they name the same name in the
//    same directory (by the directories' device and inode when both exist,
//    else as written), or when both exist as one device and inode; paths
//    that may name two files are never refused.
// 7. A keyword of one value takes the first value of its line, as it always
//    did; the values after it on that line are reported, never read.
#include "config/ldparms.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/decimal.h"
#include "common/diagnostics.h"
#include "config/cfglint.h"
#include "config/resource.h"
#include "core/workfiles.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "platform/env.h"
#include "records/dbformat.h"
#include "records/entryrule.h"
#include "records/pagetool.h"
#include "records/posfile.h"

namespace {

// A list keyword takes at most this many values; the log list and the page
// list keep only 16 entries each in any case.
constexpr Int kMaxListValues = 512;

enum class Kind {
  kText,      // one value into a setting
  kLogType,   // one value handed to parseSetLogType
  kLogList,   // the log file names
  kPageList,  // page and label pairs
  kInteger,   // one decimal number, 0 or more
  kSwitch,    // "enabled" gives 1, any other word 0
  kSortKey,   // "alphanumeric", "date", "visits"; any other word: none
  kChoice,    // one of two words (KeywordChoice); any other word: the first, reported
  kSiteList,  // the owner's sites, up to kIgnoredSiteSlots
};

// A keyword that chooses between two words: the first is the default and
// what any other word is taken as; set records the choice.
struct KeywordChoice {
  const char* first;
  const char* second;
  void (*set)(bool second);
};

constexpr KeywordChoice kDailyOrderChoice = {
    "forward", "reverse",
    [](bool second) { daily_sort_order = second ? SORTORDER_REVERSE : SORTORDER_FORWARD; }};
constexpr KeywordChoice kFullOrderChoice = {
    "forward", "reverse",
    [](bool second) { full_sort_order = second ? SORTORDER_REVERSE : SORTORDER_FORWARD; }};
constexpr KeywordChoice kPageStyleChoice = {
    "classic", "modern",
    [](bool second) { page_style = second ? PAGESTYLE_MODERN : PAGESTYLE_CLASSIC; }};
constexpr KeywordChoice kRobotsChoice = {"counted", "separated", [](bool second) {
                                           robots_rule = second ? ROBOTS_SEPARATED : ROBOTS_COUNTED;
                                         }};
constexpr KeywordChoice kRequestRuleChoice = {
    "literal", "pages",
    [](bool second) { request_rule = second ? REQUESTRULE_PAGES : REQUESTRULE_LITERAL; }};
constexpr KeywordChoice kPublishChoice = {
    "full", "masked",
    [](bool second) { publish_sites = second ? PUBLISHSITES_MASKED : PUBLISHSITES_FULL; }};

struct KeywordRule {
  const char* keyword = nullptr;
  Kind kind = Kind::kText;
  bool required = false;
  void* target = nullptr;
  const char* default_text = nullptr;     // for kText; null = no default
  const KeywordChoice* choice = nullptr;  // for kChoice
};

const KeywordRule kRules[] = {
    {"WWW_LOG_DIRECTORY", Kind::kText, true, wwwlog_dir, nullptr},
    {"WORK_DIRECTORY", Kind::kText, true, work_dir, nullptr},
    {"HTML_DIRECTORY", Kind::kText, true, html_dir, nullptr},
    {"WWW_LOG_LIST", Kind::kLogList, true, nullptr, nullptr},
    {"WWW_LOG_TYPE", Kind::kLogType, true, nullptr, nullptr},
    {"USER_ID", Kind::kText, true, user_name, nullptr},
    {"WWW_PAGE_LIST", Kind::kPageList, false, nullptr, nullptr},
    {"PAGE_TITLE", Kind::kText, false, page_title, "Page Statistics"},
    {"OPENING_FILE", Kind::kText, false, opening_file, ""},
    {"PRIOR_REPORTS", Kind::kInteger, false, &prior_report, nullptr},
    {"COUNTRY_NAMES", Kind::kSwitch, false, &country_names_flag, nullptr},
    {"COUNTRY_ID", Kind::kText, false, country_id, ""},
    {"DAILY_LIST", Kind::kSwitch, false, &daily_list_flag, nullptr},
    {"DAILY_SORT_KEY", Kind::kSortKey, false, &daily_sort_key, nullptr},
    {"DAILY_SORT_ORDER", Kind::kChoice, false, nullptr, nullptr, &kDailyOrderChoice},
    {"FULL_LIST", Kind::kSwitch, false, &full_list_flag, nullptr},
    {"FULL_SORT_KEY", Kind::kSortKey, false, &full_sort_key, nullptr},
    {"FULL_SORT_ORDER", Kind::kChoice, false, nullptr, nullptr, &kFullOrderChoice},
    {"CLOSING_FILE", Kind::kText, false, closing_file, ""},
    {"OUTPUT_HTML", Kind::kText, true, output_html, nullptr},
    {"PAGE_STYLE", Kind::kChoice, false, nullptr, nullptr, &kPageStyleChoice},
    {"JSON_OUTPUT", Kind::kText, false, json_output, ""},
    {"COUNTRY_DATABASE", Kind::kText, false, country_database, ""},
    {"ROBOTS", Kind::kChoice, false, nullptr, nullptr, &kRobotsChoice},
    {"IGNORE_SITES", Kind::kSiteList, false, nullptr, nullptr},
    {"REQUEST_RULE", Kind::kChoice, false, nullptr, nullptr, &kRequestRuleChoice},
    {"PUBLISH_SITES", Kind::kChoice, false, nullptr, nullptr, &kPublishChoice},
};

constexpr int kRuleCount = static_cast<int>(sizeof kRules / sizeof kRules[0]);

// What a message about the keyword being read needs.
struct LoadContextBlock {
  const char* path = nullptr;
  const KeywordRule* rule = nullptr;
  ConfigLintBlock lint;
  Status* why = nullptr;
  Long lines[kRuleCount] = {};  // each keyword's line once read; 0 when absent
};

// "path:line: KEYWORD: ", without the line when there is none.
std::string placeOf(const char* path, Long line, const char* keyword) {
  std::string text = path;
  if (line > 0) text += std::string(":") + std::to_string(line);
  text += ": ";
  text += keyword;
  text += ": ";
  return text;
}

// The same for the keyword just located.
std::string where(const LoadContextBlock& ctx) {
  return placeOf(ctx.path, lineAtOffset(ctx.lint, getLocatedLineOffset()), ctx.rule->keyword);
}

Int failWith(const LoadContextBlock& ctx, const std::string& text) {
  setStatus(ctx.why, Status::invalidArgument(where(ctx) + text));
  return -1;
}

void warn(const LoadContextBlock& ctx, const std::string& text) {
  reportDiagnostic(where(ctx) + text);
}

std::string quoted(const char* word) { return std::string("\"") + word + "\""; }

void setDefault(const KeywordRule& rule) {
  switch (rule.kind) {
    case Kind::kText:
      if (rule.default_text != nullptr)
        copyText(static_cast<char*>(rule.target), kTextSize, rule.default_text);
      break;
    case Kind::kInteger:
    case Kind::kSwitch:
      *static_cast<Ulong*>(rule.target) = 0;
      break;
    case Kind::kSortKey:
      *static_cast<SortKey*>(rule.target) = SORTKEY_NONE;
      break;
    case Kind::kChoice:
      rule.choice->set(false);
      break;
    case Kind::kSiteList:
      ignored_site_count = 0;
      break;
    default:
      break;
  }
}

// The first value of the keyword just located, into dest (256 bytes).
Int fetchOne(ResourceFile* rfp, char* dest) {
  char* ref[1] = {dest};
  return getStringParm(rfp, ref, 1) == 1 ? 0 : -1;
}

// A value written in double quotes as the reader takes it back: a quote and
// a backslash behind a backslash.
std::string quotedValue(const std::string& text) {
  std::string result = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result + "\"";
}

// A keyword of one value takes the first word of its line alone: the words
// after it ("PAGE_TITLE: Jane Doe stats") are not read, and the owner is
// told so, with the quoted line that keeps them for a text.
void checkLineRest(const LoadContextBlock& ctx, ResourceFile* rfp, const char* taken) {
  std::vector<std::string> rest;
  if (previewLineValues(rfp, &rest) == 0) return;
  std::string after;
  for (const std::string& word : rest) after += (after.empty() ? "" : " ") + word;
  std::string text = "only the first word " + quoted(taken) + " is taken, and " +
                     quoted(after.c_str()) + " after it is not read; ";
  if (ctx.rule->kind == Kind::kText) {
    text += std::string("double quotes keep every word: ") + ctx.rule->keyword + ": " +
            quotedValue(std::string(taken) + " " + after);
  } else {
    text += "the keyword takes one word";
  }
  warn(ctx, text);
}

SortKey sortKeyOf(const char* word) {
  if (std::strcmp(word, "alphanumeric") == 0) return SORTKEY_ALPHANUMERIC;
  if (std::strcmp(word, "date") == 0) return SORTKEY_DATE;
  if (std::strcmp(word, "visits") == 0) return SORTKEY_VISITS;
  return SORTKEY_NONE;
}

// Reports the logs the list cannot take and a log directory that is not
// there; each other log that cannot be read is reported on its own.
void addLogs(const LoadContextBlock& ctx, char* const* names, Int count) {
  platform::FileInfo dir;
  const Status looked = platform::env().statPath(wwwlog_dir, &dir) == 0
                            ? Status::ok()
                            : Status::systemError(wwwlog_dir, errno);
  const bool dir_missing = !looked.isOk();
  if (dir_missing) {
    reportWarning(Warning::after(looked.within(std::string(ctx.path) + ": WWW_LOG_DIRECTORY"),
                                 "no log can be read"));
  }
  std::string left_out;
  std::string denied;  // the first log the run may not see
  for (Int i = 0; i < count; ++i) {
    Status why;
    Int rc = addLogToLogList(names[i], LOGTYPE_WWW, &why);
    if (rc == LOGADD_LIST_FULL) left_out += std::string(left_out.empty() ? "" : " ") + names[i];
    if (rc != LOGADD_UNUSABLE || dir_missing) continue;
    char path[kTextSize];
    if (why.code() != StatusCode::kPermission ||
        platform::joinPath(path, sizeof path, wwwlog_dir, names[i]) != 0) {
      reportWarning(Warning::after(why, "not read"));
    } else if (denied.empty()) {
      denied = path;
      reportWarning(
          Warning::after(why, describeLogAccessWays(path) + "; until then it is not read"));
    } else {
      reportWarning(Warning::after(why, "not read, as " + denied));
    }
  }
  if (!left_out.empty()) {
    warn(ctx,
         std::string("more than ") + std::to_string(kLogSlots) + " logs; left out: " + left_out);
  }
}

void addPages(const LoadContextBlock& ctx, char* const* values, Int count) {
  int used = 0;
  while (used < kPageSlots && page_list[used].page_id[0] != '\0') ++used;
  std::string left_out;
  // An odd last value has no label and is dropped.
  for (Int i = 0; i + 1 < count; i += 2) {
    if (used == kPageSlots) {
      left_out += std::string(left_out.empty() ? "" : " ") + quoted(values[i]);
      continue;
    }
    addPageToPageList(values[i], values[i + 1]);
    ++used;
  }
  if (!left_out.empty()) {
    warn(ctx,
         std::string("more than ") + std::to_string(kPageSlots) + " pages; left out: " + left_out);
  }
}

// The owner's sites that IGNORE_SITES names, as written; an entry that is no
// site, and the entries after the first kIgnoredSiteSlots, are reported and
// left out.
void addOwnSites(const LoadContextBlock& ctx, char* const* values, Int count) {
  std::string left_out;
  for (Int i = 0; i < count; ++i) {
    if (!isOwnSiteEntry(values[i])) {
      warn(ctx, quoted(values[i]) +
                    " is none of a site name, \"*.suffix\" or a network (203.0.113.0/24, "
                    "2001:db8::/32); it is left out");
    } else if (ignored_site_count == kIgnoredSiteSlots) {
      left_out += std::string(left_out.empty() ? "" : " ") + values[i];
    } else {
      copyText(ignored_sites[ignored_site_count++], kTextSize, values[i]);
    }
  }
  if (!left_out.empty()) {
    warn(ctx, std::string("more than ") + std::to_string(kIgnoredSiteSlots) +
                  " sites; left out: " + left_out);
  }
}

Int fetchList(const LoadContextBlock& ctx, ResourceFile* rfp, Kind kind) {
  Int total = getParmTotal(rfp);
  if (total <= 0 && kind == Kind::kSiteList) {
    // An unquoted "*" begins a comment: "*.example.org" alone reads as none.
    warn(ctx, "names no site; write a suffix in double quotes (\"*.example.org\")");
    return 0;
  }
  if (total <= 0) return kind == Kind::kLogList ? failWith(ctx, "has no value") : 0;
  if (total > kMaxListValues) total = kMaxListValues;
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[static_cast<std::size_t>(total) * kTextSize]);
  if (!block) return failWith(ctx, "no memory for its values");
  char* ref[kMaxListValues];
  for (Int i = 0; i < total; ++i) ref[i] = block.get() + static_cast<std::size_t>(i) * kTextSize;
  if (getStringParm(rfp, ref, static_cast<Ulong>(total)) != total) {
    return failWith(ctx, "its values cannot be read");
  }
  if (kind == Kind::kLogList) {
    addLogs(ctx, ref, total);
  } else if (kind == Kind::kSiteList) {
    addOwnSites(ctx, ref, total);
  } else {
    addPages(ctx, ref, total);
  }
  return 0;
}

// Whether text is a plain decimal number that the conversion keeps as it is.
bool isPlainNumber(const char* text, Long value) {
  const char* p = text + (text[0] == '+' || text[0] == '-' ? 1 : 0);
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return *p == '\0' && value == decimalInRange(text, INT32_MIN, INT32_MAX);
}

Int fetchInteger(const LoadContextBlock& ctx, ResourceFile* rfp) {
  char text[kTextSize];
  previewStringParm(rfp, text);
  Long result = 0;
  if (getIntegerParm(rfp, &result, 1) != 1) return failWith(ctx, "has no value");
  // A negative count of days means no previous days.
  Ulong taken = result < 0 ? 0 : static_cast<Ulong>(result);
  *static_cast<Ulong*>(ctx.rule->target) = taken;
  checkLineRest(ctx, rfp, text);
  if (!isPlainNumber(text, result)) {
    warn(ctx,
         quoted(text) + " is no number in the range 0 to 32767; taken as " + std::to_string(taken));
  } else if (result < 0) {
    warn(ctx, quoted(text) + " is below 0; taken as 0");
  }
  return 0;
}

void checkWord(const LoadContextBlock& ctx, const char* word) {
  switch (ctx.rule->kind) {
    case Kind::kSwitch:
      if (std::strcmp(word, "enabled") != 0 && std::strcmp(word, "disabled") != 0) {
        warn(ctx, quoted(word) + " is neither enabled nor disabled; taken as disabled");
      }
      break;
    case Kind::kSortKey:
      if (sortKeyOf(word) == SORTKEY_NONE && std::strcmp(word, "none") != 0) {
        warn(ctx, quoted(word) +
                      " is none of alphanumeric, date, visits; the list stays in the order in "
                      "which the sites came");
      }
      break;
    case Kind::kChoice: {
      const KeywordChoice& choice = *ctx.rule->choice;
      if (std::strcmp(word, choice.first) != 0 && std::strcmp(word, choice.second) != 0) {
        warn(ctx, quoted(word) + " is neither " + choice.first + " nor " + choice.second +
                      "; taken as " + choice.first);
      }
      break;
    }
    default:
      break;
  }
}

// A user id with a "~", a "/" or a blank in it makes a home page that no
// request asks for: the owner wrote the page's address instead of the name.
void checkUserId(const LoadContextBlock& ctx) {
  const std::string id = user_name;
  std::string held;
  for (const char* mark : {"~", "/"}) {
    if (id.find(mark) == std::string::npos) continue;
    held += std::string(held.empty() ? "" : " and ") + quoted(mark);
  }
  if (id.find_first_of(" \t") != std::string::npos) {
    held += std::string(held.empty() ? "" : " and ") + "a blank";
  }
  if (held.empty()) return;
  std::string name;
  for (char c : id) {
    if (c != '~' && c != '/') name += c;
  }
  std::string text = quoted(id.c_str()) + " holds " + held + ": the home page searched for is " +
                     quoted(describeHomePage().c_str()) + "; write the user name alone";
  if (!name.empty() && name.find_first_of(" \t") == std::string::npos) {
    text += " (USER_ID: " + name + ")";
  } else {
    text += ", as your page's address /~NAME/ has it";
  }
  warn(ctx, text);
}

// The first value of a keyword of one value into dest, then the checks of
// what else its line holds.
Int fetchSingle(const LoadContextBlock& ctx, ResourceFile* rfp, char* dest) {
  if (fetchOne(rfp, dest) != 0) return failWith(ctx, "has no value");
  checkLineRest(ctx, rfp, dest);
  return 0;
}

Int fetchValue(const LoadContextBlock& ctx, ResourceFile* rfp) {
  const KeywordRule& rule = *ctx.rule;
  char word[kTextSize];
  switch (rule.kind) {
    case Kind::kText:
      if (fetchSingle(ctx, rfp, static_cast<char*>(rule.target)) != 0) return -1;
      if (rule.target == user_name) checkUserId(ctx);
      return 0;
    case Kind::kLogList:
    case Kind::kPageList:
      return fetchList(ctx, rfp, rule.kind);
    case Kind::kInteger:
      return fetchInteger(ctx, rfp);
    case Kind::kSiteList:
      return fetchList(ctx, rfp, rule.kind);
    default:
      break;
  }
  if (fetchSingle(ctx, rfp, word) != 0) return -1;
  checkWord(ctx, word);
  switch (rule.kind) {
    case Kind::kLogType:
      if (parseSetLogType(word) == 0) return 0;
      return failWith(ctx, quoted(word) + " is none of the layouts " + parseLogTypeNames());
    case Kind::kSwitch:
      *static_cast<Ulong*>(rule.target) = std::strcmp(word, "enabled") == 0 ? 1 : 0;
      return 0;
    case Kind::kSortKey:
      *static_cast<SortKey*>(rule.target) = sortKeyOf(word);
      return 0;
    case Kind::kChoice:
      rule.choice->set(std::strcmp(word, rule.choice->second) == 0);
      return 0;
    default:
      return -1;
  }
}

// A keyword that starts more than one line is read from one of them only;
// the others are reported.
void reportRepeats(const LoadContextBlock& ctx, Long used_line) {
  std::string word = std::string(ctx.rule->keyword) + ":";
  for (const ConfigLineEntry& line : ctx.lint.lines) {
    if (line.first_word != word || line.number == used_line) continue;
    reportDiagnostic(std::string(ctx.path) + ":" + std::to_string(line.number) + ": " + word +
                     " is given again; the one on line " + std::to_string(used_line) + " counts");
  }
}

// A path as the comparison of files sees it: what it names when that
// exists, else its name in its directory.
struct FileSpotEntry {
  std::string path;
  std::string dir;   // with repeated separators and "." steps dropped
  std::string name;  // empty when the path names no file in a directory
  bool exists = false;
  platform::FileInfo info;
  bool dir_exists = false;
  platform::FileInfo dir_info;
};

// dir without repeated separators and "." steps; ".." stays, since where it
// leads depends on the links on the way.
std::string plainDirectory(const std::string& dir) {
  const char sep = platform::kPathSeparator;
  std::string plain = !dir.empty() && dir[0] == sep ? std::string(1, sep) : std::string();
  std::size_t start = 0;
  while (start < dir.size()) {
    std::size_t end = dir.find(sep, start);
    if (end == std::string::npos) end = dir.size();
    std::string step = dir.substr(start, end - start);
    if (!step.empty() && step != ".") {
      if (!plain.empty() && plain.back() != sep) plain += sep;
      plain += step;
    }
    start = end + 1;
  }
  return plain.empty() ? "." : plain;
}

FileSpotEntry spotOf(std::string path) {
  FileSpotEntry spot;
  const std::size_t cut = path.rfind(platform::kPathSeparator);
  if (cut == std::string::npos) {
    spot.dir = plainDirectory("");
    spot.name = path;
  } else {
    spot.dir = plainDirectory(path.substr(0, cut == 0 ? 1 : cut));
    spot.name = path.substr(cut + 1);
  }
  if (spot.name == "." || spot.name == "..") spot.name.clear();
  spot.path = std::move(path);
  spot.exists = platform::env().statPath(spot.path.c_str(), &spot.info) == 0;
  spot.dir_exists = platform::env().statPath(spot.dir.c_str(), &spot.dir_info) == 0;
  return spot;
}

bool sameIdentity(const platform::FileInfo& a, const platform::FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Whether the two name one file: both exist as one file, or they name the
// same name in the same directory.
bool sameFile(const FileSpotEntry& a, const FileSpotEntry& b) {
  if (a.exists && b.exists && sameIdentity(a.info, b.info)) return true;
  if (a.name.empty() || a.name != b.name) return false;
  if (a.dir_exists && b.dir_exists) return sameIdentity(a.dir_info, b.dir_info);
  return a.dir == b.dir;
}

std::string inWorkDirectory(const char* name) {
  return std::string(work_dir) + platform::kPathSeparator + name;
}

// One of the program's own files, and what a message calls it.
struct OwnFileEntry {
  FileSpotEntry spot;
  std::string what;
};

// The files the program keeps, reads or keeps a name for, where it opens
// them: the fragments in work_dir whatever they begin with, the country
// database there unless its path is absolute.
std::vector<OwnFileEntry> ownFiles(const char* config_path) {
  std::vector<OwnFileEntry> files;
  auto add = [&files](std::string path, std::string what) {
    files.push_back({spotOf(std::move(path)), std::move(what)});
  };
  add(inWorkDirectory(dbformat::kDatabaseName), "the site database");
  add(inWorkDirectory(dbformat::kPreviousName), "the site database's previous generation");
  add(inWorkDirectory(kPositionsName), "the log positions");
  add(inWorkDirectory(kBotsName), "a name the program keeps for a file of its own");
  add(inWorkDirectory(kLockName), "the lock of a run");
  add(config_path, "the configuration file");
  add(inWorkDirectory(kCountryTableName), "the country table");
  if (opening_file[0] != '\0') add(inWorkDirectory(opening_file), "the fragment of OPENING_FILE");
  if (closing_file[0] != '\0') add(inWorkDirectory(closing_file), "the fragment of CLOSING_FILE");
  if (country_database[0] == platform::kPathSeparator) {
    add(country_database, "the country database of COUNTRY_DATABASE");
  } else if (country_database[0] != '\0') {
    add(inWorkDirectory(country_database), "the country database of COUNTRY_DATABASE");
  }
  return files;
}

// An output where it is written: in work_dir, and its copy in html_dir.
struct OutputEntry {
  int rule;  // its index in kRules
  const char* value;
  bool copy;  // the copy in html_dir
  FileSpotEntry spot;
};

int ruleIndexOf(const void* target) {
  int i = 0;
  while (i < kRuleCount && kRules[i].target != target) ++i;
  return i;
}

std::vector<OutputEntry> outputFiles() {
  std::vector<OutputEntry> outputs;
  for (const char* value : {output_html, json_output}) {
    if (value[0] == '\0') continue;
    int rule = ruleIndexOf(value);
    outputs.push_back({rule, value, false, spotOf(inWorkDirectory(value))});
    // The copy is made only when the two directories are written apart.
    if (std::strcmp(work_dir, html_dir) != 0) {
      outputs.push_back(
          {rule, value, true, spotOf(std::string(html_dir) + platform::kPathSeparator + value)});
    }
  }
  return outputs;
}

Int refuseOutput(const LoadContextBlock& ctx, const OutputEntry& output, const std::string& what,
                 const std::string& path) {
  const KeywordRule& rule = kRules[output.rule];
  setStatus(
      ctx.why,
      Status::invalidArgument(
          placeOf(ctx.path, ctx.lines[output.rule], rule.keyword) + quoted(output.value) +
          (output.copy ? " in HTML_DIRECTORY" : "") + " names " + what + " (" + path + "); the " +
          (rule.target == json_output ? "report" : "page") + " needs a name of its own"));
  return -1;
}

// 0 when no output takes the place of one of the program's own files or of
// the other output, else -1 with the first such output named.
Int checkOutputs(const LoadContextBlock& ctx) {
  const std::vector<OutputEntry> outputs = outputFiles();
  const std::vector<OwnFileEntry> own = ownFiles(ctx.path);
  for (const OutputEntry& output : outputs) {
    for (const OwnFileEntry& file : own) {
      if (sameFile(output.spot, file.spot)) {
        return refuseOutput(ctx, output, file.what, file.spot.path);
      }
    }
  }
  for (const OutputEntry& report : outputs) {
    if (kRules[report.rule].target != json_output) continue;
    for (const OutputEntry& page : outputs) {
      if (kRules[page.rule].target == json_output || !sameFile(report.spot, page.spot)) continue;
      return refuseOutput(ctx, report, "the page of OUTPUT_HTML", page.spot.path);
    }
  }
  return 0;
}

// Where the last load found each keyword, for the checks made after it.
struct LoadedPlacesBlock {
  std::string path;
  Long lines[kRuleCount] = {};
};

LoadedPlacesBlock last_load;

// "path:line: KEYWORD: the what dir" for the keyword whose setting is dir.
std::string describeDirectory(const char* dir, const char* what) {
  const int rule = ruleIndexOf(dir);
  return placeOf(last_load.path.c_str(), rule < kRuleCount ? last_load.lines[rule] : 0,
                 rule < kRuleCount ? kRules[rule].keyword : "?") +
         "the " + what + " " + dir;
}

// Ok when dir is a directory, else why not, with "mkdir" advice when it is
// missing.
Status checkDirectory(const char* dir, const char* what, const char* consequence) {
  const std::string named = describeDirectory(dir, what);
  platform::FileInfo info;
  if (platform::env().statPath(dir, &info) != 0) {
    const int err = errno;
    if (err == ENOENT) {
      return Status::notFound(named + " does not exist" + consequence + "; create it (mkdir -p " +
                              dir + ") or correct the path");
    }
    return Status::systemError(named + " cannot be looked up", err);
  }
  if ((info.mode & S_IFMT) == S_IFDIR) return Status::ok();
  return Status::invalidArgument(named + " is " +
                                 (info.is_regular ? "a file" : platform::describeFileKind(info)) +
                                 ", not a directory" + consequence);
}

const char* const* keywordNames() {
  static const char* names[kRuleCount];
  for (int i = 0; i < kRuleCount; ++i) names[i] = kRules[i].keyword;
  return names;
}

}  // namespace

Int loadParameters(const char* filename, Status* why) {
  LoadContextBlock ctx{filename, nullptr, {}, why};
  ResourceFile rfp(platform::kSmallFileBuffer);
  if (rfp.openRegular(filename, why) != 0) return -1;
  Status linted = lintConfiguration(filename, keywordNames(), kRuleCount, &ctx.lint);
  if (!linted.isOk()) {
    setStatus(why, std::move(linted));
    return -1;
  }
  for (const KeywordRule& rule : kRules) {
    ctx.rule = &rule;
    setDefault(rule);
    if (locateKeyword(&rfp, rule.keyword) == 0) {
      if (!rule.required) continue;
      setStatus(why, Status::invalidArgument(std::string(filename) + ": the required keyword " +
                                             rule.keyword + ": is missing"));
      return -1;
    }
    Long line = lineAtOffset(ctx.lint, getLocatedLineOffset());
    ctx.lines[&rule - kRules] = line;
    if (fetchValue(ctx, &rfp) != 0) return -1;
    reportRepeats(ctx, line);
  }
  last_load.path = filename;
  std::copy(std::begin(ctx.lines), std::end(ctx.lines), std::begin(last_load.lines));
  return checkOutputs(ctx);  // rfp closes the file on every path
}

Int checkRunDirectories(Status* why) {
  Status work = checkDirectory(work_dir, "working directory", "");
  if (!work.isOk()) {
    setStatus(why, std::move(work));
    return -1;
  }
  // A page written where it is read is not copied.
  if (std::strcmp(work_dir, html_dir) == 0) return 0;
  Status html = checkDirectory(html_dir, "HTML directory", ", so the page cannot be copied there");
  if (!html.isOk()) reportDiagnostic(html.message());
  return 0;
}
