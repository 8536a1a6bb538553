// What a log entry counts for, and how a counted entry is recorded: the one
// place that decides which lines are visits. The rules that make an entry
// count also give the log phase's sieve its texts, each rule its own beside
// its test, so the sieve never passes over a line that a rule would take.
//
// A rule that makes an entry count is a row of the rule table in
// entryrule.cc: its texts and its test side by side. A rule that keeps a
// counted entry from being recorded (a site to leave out, a program's
// request) is a step of classifyEntry after the table and adds no texts.
// Either is a change of this module alone.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "core/tstamp.h"

enum EntryCount : Ushort {
  ENTRYCOUNT_NOTHING = 0,
  ENTRYCOUNT_HOME_PAGE = 1,
  ENTRYCOUNT_WATCHED_PAGE = 2,
};

// What one entry counts for.
struct EntryVerdictEntry {
  EntryCount count = ENTRYCOUNT_NOTHING;
  Int page = -1;  // the watched page's slot in page_list, else -1
  bool operator==(const EntryVerdictEntry&) const = default;
};

// What an entry that starts a log line (its first piece, NUL-terminated)
// counts for, by the layout in force, user_name and the watched pages: the
// home page wins, then the first watched page found, both looked for in the
// request span of the layout.
EntryVerdictEntry classifyEntry(const char* entry);
// The texts that the first piece of every line that classifyEntry counts
// holds, one at least: what the sieve lets through. Asked again whenever
// user_name or the watched pages change.
std::vector<std::string> listSieveTexts();

// The home page the rule looks for, as a request's path ("/~jdoe/"), for
// the messages that name it: the first of the home-page test's texts.
std::string describeHomePage();

// What recording the entries of one log phase noticed beside the visits.
struct EntryTallyBlock {
  TimeStamp latest_allowed{};  // an entry dated later is held back
  Ulong held_back = 0;
  TimeStamp first_held_back{};
  Int first_held_back_slot = -1;
  // Entries that request the home page, recorded or not.
  Ulong home_page_requests = 0;
};

// The tally of a log phase that starts now: latest_allowed is a day past the
// clock.
void startEntryTally(EntryTallyBlock* tally);
// Records the visit of an entry as its verdict says, when its time may be
// recorded; slot is the log it came from (getLogEntrySlot). 0, or -1 when
// there was no memory for it.
Int recordEntry(const char* entry, const EntryVerdictEntry& verdict, Int slot,
                EntryTallyBlock* tally);
// classifyEntry, then recordEntry: the log phase's handling of every entry
// that starts a line. 0, or -1 when there was no memory for its visit.
Int countEntry(const char* entry, Int slot, EntryTallyBlock* tally);
