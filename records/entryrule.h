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

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "core/tstamp.h"
#include "loginput/agentrule.h"

enum EntryCount : Ushort {
  ENTRYCOUNT_NOTHING = 0,
  ENTRYCOUNT_HOME_PAGE = 1,
  ENTRYCOUNT_WATCHED_PAGE = 2,
  // A request that would count, made by a program (ROBOTS separated): it is
  // tallied, never a visit.
  ENTRYCOUNT_PROGRAM = 3,
  // A request that would count, from one of the owner's sites
  // (IGNORE_SITES): neither a visit nor tallied.
  ENTRYCOUNT_OWN_SITE = 4,
};

// What one entry counts for.
struct EntryVerdictEntry {
  EntryCount count = ENTRYCOUNT_NOTHING;
  // The watched page's slot in page_list, else -1; for a program's or an
  // own site's request, the page it asked for.
  Int page = -1;
  // A program's kind and name, for ENTRYCOUNT_PROGRAM; the name is valid
  // until the next entry is classified.
  AgentKind program = AGENT_PERSON;
  std::string_view agent{};
  bool operator==(const EntryVerdictEntry&) const = default;
};

struct EntryTallyBlock;
struct OwnSitesBlock;

// What an entry that starts a log line (its first piece, NUL-terminated)
// counts for, by the layout in force, request_rule, user_name and the
// watched pages: the home page wins, then the first watched page, both
// looked for in the request span of the layout. A request from one of
// ignored_sites is the owner's, before any program's. Programs' requests are told apart only with
// the classifier of a log phase's tally (ROBOTS separated): line is then the
// entry's whole line, whose user agent may stand past the first piece.
EntryVerdictEntry classifyEntry(const char* entry);
EntryVerdictEntry classifyEntry(const char* entry, std::string_view line, EntryTallyBlock* tally);
// The texts that the first piece of every line that classifyEntry counts
// holds, one at least: what the sieve lets through. Asked again whenever
// user_name or the watched pages change.
std::vector<std::string> listSieveTexts();
// Whether text is an entry that IGNORE_SITES takes: a site name, "*.suffix"
// or an IPv4 or IPv6 network in CIDR form (a bare address is the network of
// itself).
bool isOwnSiteEntry(const char* text);

// The home page the rule looks for, as a request's path ("/~jdoe/"), for
// the messages that name it: the first of the home-page test's texts.
std::string describeHomePage();

// An entry that a row took while the classifier was being compiled: a copy,
// its user agent, and what its recording needs as it was when it was read.
struct WaitingEntryBlock {
  std::string entry;
  std::string agent;
  bool has_agent = false;
  bool confirmed = false;  // its log's position was confirmed
  Int slot = -1;
  EntryCount count = ENTRYCOUNT_NOTHING;
  Int page = -1;
};

// What recording the entries of one log phase noticed beside the visits.
struct EntryTallyBlock {
  TimeStamp latest_allowed{};  // an entry dated later is held back
  Ulong held_back = 0;
  TimeStamp first_held_back{};
  Int first_held_back_slot = -1;
  // Entries that request the home page, recorded or not, programs' too.
  Ulong home_page_requests = 0;
  // With ROBOTS separated: the classifier of the run, and why the shipped
  // list of agents could not be compiled when it could not (the robots'
  // conventions alone then tell programs apart).
  std::unique_ptr<AgentClassifier> agents;
  Status agents_failure;
  // The owner's sites as startEntryTally or beginEntryTally compiled them;
  // without, each entry compiles them again when they changed.
  std::shared_ptr<const OwnSitesBlock> own_sites;
  Ulong programs = 0;  // requests tallied as programs'
  // While the classifier is being compiled (beginEntryTally): the counted
  // entries so far, in order, and their bytes.
  bool compiling = false;
  std::vector<WaitingEntryBlock> waiting;
  std::size_t waiting_bytes = 0;
  Int failed_slot = -1;  // the log of the entry there was no memory for
};

// With ROBOTS separated, starts compiling the classifier of the log phase to
// come on a thread of its own, so that it is ready when the phase starts
// (the database loads meanwhile). Without, or called again, it does nothing
// more than drop what was prepared.
void prepareEntryTally();
// The tally of a log phase that starts now: latest_allowed is a day past the
// clock; with ROBOTS separated it holds the classifier, the one
// prepareEntryTally made (waited for) or else one compiled here: once per
// run.
void startEntryTally(EntryTallyBlock* tally);
// The same, except that a classifier still being compiled is not waited for:
// the entries counted meanwhile wait and are recorded in their order as soon
// as it is ready (by a later countEntry, or finishEntryTally), as they would
// have been with it.
void beginEntryTally(EntryTallyBlock* tally);
// Waits for the classifier when it is still being compiled and records the
// entries waiting for it. 0, or -1 when there was no memory for a visit.
Int finishEntryTally(EntryTallyBlock* tally);
// For tests: while held, the classifier prepareEntryTally starts waits
// before it compiles.
void holdEntryTallyCompiling(bool hold);
// Records the visit of an entry as its verdict says, or tallies a program's
// request, when its time may be recorded; slot is the log it came from
// (getLogEntrySlot). 0, or -1 when there was no memory for it.
Int recordEntry(const char* entry, const EntryVerdictEntry& verdict, Int slot,
                EntryTallyBlock* tally);
// classifyEntry, then recordEntry: the log phase's handling of every entry
// that starts a line. 0, or -1 when there was no memory for its visit or an
// earlier one that waited (tally->failed_slot names its log).
Int countEntry(const char* entry, Int slot, EntryTallyBlock* tally);
// The same with the entry's whole line (without its line end).
Int countEntry(const char* entry, std::string_view line, Int slot, EntryTallyBlock* tally);
