// The run parameters, read in one pass over the configuration file.
//
// Invariants:
// 1. The keywords are processed in the order of kRules; each one's default is
//    set before the keyword is looked for, so a keyword that is absent (or a
//    failure before it) leaves the default in place.
// 2. A keyword that is present must deliver the values asked for; fewer is a
//    failure, and the keywords after it are not processed.
// 3. Nothing is printed: the run driver reports a failure.
// 4. The keywords added after the first twenty come after all of them in
//    kRules, and none of their names with its colon contains, or is contained
//    in, another: so a configuration without them reads the twenty exactly
//    as before (every search of the twenty starts where it did), and the
//    substring search of one name never finds another.
#include "config/ldparms.h"

#include <cstring>
#include <memory>
#include <new>

#include "config/resource.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "records/pagetool.h"

namespace {

// A list keyword takes at most this many values; the log list and the page
// list keep only 16 entries each in any case.
constexpr Int kMaxListValues = 512;

enum class Kind {
  kText,       // one value into a setting
  kLogType,    // one value handed to parseSetLogType
  kLogList,    // the log file names
  kPageList,   // page and label pairs
  kInteger,    // one decimal number, 0 or more
  kSwitch,     // "enabled" gives 1, any other word 0
  kSortKey,    // "alphanumeric", "date", "visits"; any other word: none
  kSortOrder,  // "reverse"; any other word: forward
};

struct KeywordRule {
  const char* keyword;
  Kind kind;
  bool required;
  void* target;
  const char* default_text;  // for kText; null = no default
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
    {"DAILY_SORT_ORDER", Kind::kSortOrder, false, &daily_sort_order, nullptr},
    {"FULL_LIST", Kind::kSwitch, false, &full_list_flag, nullptr},
    {"FULL_SORT_KEY", Kind::kSortKey, false, &full_sort_key, nullptr},
    {"FULL_SORT_ORDER", Kind::kSortOrder, false, &full_sort_order, nullptr},
    {"CLOSING_FILE", Kind::kText, false, closing_file, ""},
    {"OUTPUT_HTML", Kind::kText, true, output_html, nullptr},
    {"JSON_OUTPUT", Kind::kText, false, json_output, ""},
    {"COUNTRY_DATABASE", Kind::kText, false, country_database, ""},
};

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
    case Kind::kSortOrder:
      *static_cast<SortOrder*>(rule.target) = SORTORDER_FORWARD;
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

SortKey sortKeyOf(const char* word) {
  if (std::strcmp(word, "alphanumeric") == 0) return SORTKEY_ALPHANUMERIC;
  if (std::strcmp(word, "date") == 0) return SORTKEY_DATE;
  if (std::strcmp(word, "visits") == 0) return SORTKEY_VISITS;
  return SORTKEY_NONE;
}

Int fetchList(ResourceFile* rfp, Kind kind) {
  Int total = getParmTotal(rfp);
  if (total <= 0) return kind == Kind::kLogList ? -1 : 0;
  if (total > kMaxListValues) total = kMaxListValues;
  std::unique_ptr<char[]> block(
      new (std::nothrow) char[static_cast<std::size_t>(total) * kTextSize]);
  if (!block) return -1;
  char* ref[kMaxListValues];
  for (Int i = 0; i < total; ++i) ref[i] = block.get() + static_cast<std::size_t>(i) * kTextSize;
  if (getStringParm(rfp, ref, static_cast<Ulong>(total)) != total) return -1;
  if (kind == Kind::kLogList) {
    for (Int i = 0; i < total; ++i) addLogToLogList(ref[i], LOGTYPE_WWW);
  } else {
    // An odd last value has no label and is dropped.
    for (Int i = 0; i + 1 < total; i += 2) addPageToPageList(ref[i], ref[i + 1]);
  }
  return 0;
}

Int fetchValue(ResourceFile* rfp, const KeywordRule& rule) {
  char word[kTextSize];
  switch (rule.kind) {
    case Kind::kText:
      return fetchOne(rfp, static_cast<char*>(rule.target));
    case Kind::kLogList:
    case Kind::kPageList:
      return fetchList(rfp, rule.kind);
    case Kind::kInteger: {
      Long result = 0;
      if (getIntegerParm(rfp, &result, 1) != 1) return -1;
      // A negative count of days means no previous days.
      *static_cast<Ulong*>(rule.target) = result < 0 ? 0 : static_cast<Ulong>(result);
      return 0;
    }
    default:
      break;
  }
  if (fetchOne(rfp, word) != 0) return -1;
  switch (rule.kind) {
    case Kind::kLogType:
      return parseSetLogType(word) == 0 ? 0 : -1;
    case Kind::kSwitch:
      *static_cast<Ulong*>(rule.target) = std::strcmp(word, "enabled") == 0 ? 1 : 0;
      return 0;
    case Kind::kSortKey:
      *static_cast<SortKey*>(rule.target) = sortKeyOf(word);
      return 0;
    case Kind::kSortOrder:
      *static_cast<SortOrder*>(rule.target) =
          std::strcmp(word, "reverse") == 0 ? SORTORDER_REVERSE : SORTORDER_FORWARD;
      return 0;
    default:
      return -1;
  }
}

}  // namespace

Int loadParameters(const char* filename) {
  ResourceFile rfp(platform::kSmallFileBuffer);
  if (rfp.open(filename) != 0) return -1;
  for (const KeywordRule& rule : kRules) {
    setDefault(rule);
    if (locateKeyword(&rfp, rule.keyword) == 0) {
      if (rule.required) return -1;
      continue;
    }
    if (fetchValue(&rfp, rule) != 0) return -1;
  }
  return 0;  // rfp closes the file on every path
}
