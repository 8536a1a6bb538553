// What a log entry counts for, and its recording.
//
// Invariants:
// 1. An entry counts only by a row of count_rules. A row's test takes an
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
//    page. Only entries a row took are classified, so lines that count for
//    nothing cost no more than before; a line without a user-agent field is
//    a person's.
#include "records/entryrule.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <new>

#include "core/settings.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "records/botfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"

namespace {

// What the rules look at in one entry, found once for all of them.
struct EntryViewBlock {
  const char* entry;
  const char* span;  // the request span of the layout in force
  std::size_t span_length;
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

constexpr CountRuleEntry count_rules[] = {
    {addHomePageTexts, testHomePage},
    {addWatchedPageTexts, testWatchedPage},
};

// The user agent of the entry's line: from the entry itself when the line
// is no longer than its first piece, else from a copy of the whole line.
bool findUserAgent(const char* entry, std::string_view line, EntryTallyBlock* tally,
                   std::string_view* agent) {
  if (line.size() <= std::strlen(entry)) return parseUserAgent(entry, agent);
  tally->agent_line.assign(line);
  return parseUserAgent(tally->agent_line.c_str(), agent);
}

// A counted entry's verdict becomes a program's when its user agent is one.
void separateProgram(const char* entry, std::string_view line, EntryTallyBlock* tally,
                     EntryVerdictEntry* verdict) {
  std::string_view agent;
  if (!findUserAgent(entry, line, tally, &agent)) return;
  const AgentVerdictEntry& who = tally->agents->classify(agent);
  if (who.kind == AGENT_PERSON) return;
  *verdict = EntryVerdictEntry{ENTRYCOUNT_PROGRAM, verdict->page, who.kind, who.name};
}

}  // namespace

EntryVerdictEntry classifyEntry(const char* entry) { return classifyEntry(entry, {}, nullptr); }

EntryVerdictEntry classifyEntry(const char* entry, std::string_view line, EntryTallyBlock* tally) {
  EntryViewBlock view{entry, nullptr, 0};
  parseRequestSpan(entry, &view.span, &view.span_length);
  for (const CountRuleEntry& rule : count_rules) {
    EntryVerdictEntry verdict = rule.test(view);
    if (verdict.count == ENTRYCOUNT_NOTHING) continue;
    if (tally != nullptr && tally->agents != nullptr) separateProgram(entry, line, tally, &verdict);
    return verdict;
  }
  return {};
}

std::vector<std::string> listSieveTexts() {
  std::vector<std::string> texts;
  for (const CountRuleEntry& rule : count_rules) rule.add_texts(&texts);
  return texts;
}

std::string describeHomePage() {
  std::vector<std::string> texts;
  addHomePageTexts(&texts);
  std::string page = texts.empty() ? std::string() : texts.front();
  // The blank after the path is the end of the request's path.
  if (!page.empty() && page.back() == ' ') page.pop_back();
  return page;
}

void startEntryTally(EntryTallyBlock* tally) {
  *tally = EntryTallyBlock{};
  getCurrentTime(&tally->latest_allowed);
  incrementDate(&tally->latest_allowed);
  if (robots_rule != ROBOTS_SEPARATED) return;
  tally->agents.reset(new (std::nothrow) AgentClassifier());
  if (tally->agents == nullptr) {
    tally->agents_failure = Status::systemError("the list of known programs", ENOMEM);
    return;
  }
  tally->agents_failure = tally->agents->load();
}

Int recordEntry(const char* entry, const EntryVerdictEntry& verdict, Int slot,
                EntryTallyBlock* tally) {
  if (verdict.count == ENTRYCOUNT_NOTHING) return 0;
  if (verdict.count == ENTRYCOUNT_HOME_PAGE ||
      (verdict.count == ENTRYCOUNT_PROGRAM && verdict.page < 0)) {
    ++tally->home_page_requests;
  }
  char site[kTextSize];
  TimeStamp date{};
  parseSiteName(entry, site);
  parseTimeStamp(entry, &date);
  // Entries read on from a position that the log's content confirmed were
  // never read before; elsewhere the newest visit counted is the cut-off.
  if (isLogSlotConfirmed(slot) == 0 && compareTimeStamps(&date, &site_db.last_access) <= 0) {
    return 0;
  }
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

Int countEntry(const char* entry, Int slot, EntryTallyBlock* tally) {
  return countEntry(entry, std::string_view(entry), slot, tally);
}

Int countEntry(const char* entry, std::string_view line, Int slot, EntryTallyBlock* tally) {
  return recordEntry(entry, classifyEntry(entry, line, tally), slot, tally);
}
