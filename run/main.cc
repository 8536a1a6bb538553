// The run driver: one statistics run through its phases, in order, each a
// call into the module that does the work.
//
// Invariants:
// 1. Only this module writes to the console, and only to standard output. A
//    phase announces itself without a newline and flushes, then ends with
//    "Done!\n" or fails with a message that begins with "\n***** ".
// 2. The lock file exists from the lock phase until the run ends; every exit
//    after it was created removes it first. Failures before it, and the
//    "already running" exit, never touch it.
// 3. Every log entry fetched is counted. What an entry counts for and
//    whether its visit is recorded (its time against the newest visit
//    counted and a day past the run's own clock) records/entryrule alone
//    decides, and the sieve looks for the texts it gives.
// 4. Only an entry that starts a log line can be recorded: the rest of a line
//    longer than 255 characters is counted but never taken for a request, so
//    a client cannot forge visits of other sites inside one long request.
// 5. Standard output carries the run's transcript and nothing else. Every
//    failure also sends its cause, and every condition the owner must act on
//    a warning, through the diagnostics channel to standard error; a run
//    with nothing to report writes nothing there.
// 6. A visit that cannot be recorded for lack of memory fails the run before
//    the save, so the next run reads the same lines again from the positions
//    last saved.
// 7. The JSON report travels with the page: in each directory it is written
//    completely under a temporary name before the page is touched (the
//    HTML directory's copy beside the working directory's, as the report
//    is made), and renamed right after the page, so a report that cannot
//    be had keeps the previous page and report in both places. Its failures
//    end the page's phases with the page's own messages and add no line to
//    standard output; the cause names the report; a failure of the copy is
//    told when the page is copied.
// 8. A log whose first lines show that it is not of WWW_LOG_TYPE's layout
//    is passed over before any of its lines is recorded, its position kept,
//    so that the run after the layout is corrected reads those lines.
// 9. --help, -h and --version are answered before anything else: they read,
//    write and lock no file. Any other argument is named and ignored.
// 10. With ROBOTS separated the programs' tallies are loaded right after the
//    database, for its key, and saved after the database and the positions,
//    so a tally file always belongs to the database saved before it; their
//    failures are warnings, and the visits are saved whatever becomes of
//    them. Without it the tally file is neither read nor written.
#include "run/main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/diagnostics.h"
#include "common/status.h"
#include "common/version.h"
#include "common/warning.h"
#include "config/ldparms.h"
#include "core/settings.h"
#include "core/tstamp.h"
#include "core/workfiles.h"
#include "loginput/logsieve.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "platform/runlock.h"
#include "records/botfile.h"
#include "records/dbfile.h"
#include "records/dbformat.h"
#include "records/entryrule.h"
#include "records/pagetool.h"
#include "records/posfile.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "report/html.h"
#include "report/json.h"

namespace {

constexpr const char* kConfigName = "hitcove.cfg";
constexpr const char* kUsage =
    "usage: hitcove [--help | --version]\n"
    "Reads what the web server's access logs gained since the last run, counts\n"
    "the visits of your home page into hitcove.db and publishes the statistics\n"
    "page, as the configuration file says: hitcove.cfg in the current directory,\n"
    "else the file HITCOVE_CONFIG names, else $HOME/hitcove.cfg (hitcove.cfg(5)).\n"
    "  -h, --help   print this usage and exit\n"
    "  --version    print the version and exit\n"
    "The run's transcript goes to standard output, what needs attention to\n"
    "standard error. Exit status 0 for a completed run, 255 for a failure.\n"
    "See hitcove(1).\n";
constexpr const char* kLockContent = "Hitcove running...\n";
constexpr Ulong kProgressStep = 1024;
// Lines read into a database without visits, none of them for the home page,
// that make a wrong USER_ID likelier than a quiet page.
constexpr Ulong kUnvisitedEnough = 1000;

using platform::RunLock;

std::function<void(RunStep)> run_step_hook;

void reachStep(RunStep step) {
  if (run_step_hook) run_step_hook(step);
}

void say(const char* text) { std::fputs(text, stdout); }

void announce(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void releaseLock(RunLock* lock) { platform::releaseRunLock(lock); }

// Removes the lock, then prints the failure message and reports its cause
// (none when the phase has told it already); the run's result.
Int fail(RunLock* lock, const char* message, const Status& cause) {
  releaseLock(lock);
  say(message);
  std::fflush(stdout);
  if (!cause.isOk()) reportDiagnostic(cause.message());
  return -1;
}

// The cause of a step whose int result said that it failed, told as part of
// what; one that kept no cause still fails.
Status failedWithin(const Status& why, const char* what) {
  return why.isOk() ? Status::ioError(std::string(what) + ": ") : why.within(what);
}

// The configuration file to use, into result. Ok, or the cause, which says
// where it was looked for (result is then empty). *named is true when
// HITCOVE_CONFIG chose it.
Status locateConfigFile(char* result, bool* named_by_variable) {
  result[0] = '\0';
  *named_by_variable = false;
  if (platform::fileExists(kConfigName)) {
    copyText(result, kTextSize, kConfigName);
    return Status::ok();
  }
  std::string tried =
      std::string("no configuration file: ") + kConfigName + " is not in the current directory, ";
  if (const char* named = platform::env().getEnvironment("HITCOVE_CONFIG")) {
    // A path that does not fit the buffer would name another file.
    if (std::strlen(named) >= kTextSize) {
      return Status::invalidArgument(tried +
                                     "HITCOVE_CONFIG names a path longer than 255 characters");
    }
    // An empty one names no file.
    if (named[0] == '\0') return Status::notFound(tried);
    copyText(result, kTextSize, named);
    *named_by_variable = true;
    return Status::ok();
  }
  tried += "HITCOVE_CONFIG is not set";
  const char* home = platform::env().getEnvironment("HOME");
  if (home == nullptr) return Status::notFound(tried + " and HOME is not set");
  char candidate[kTextSize];
  if (platform::joinPath(candidate, sizeof candidate, home, kConfigName) == 0 &&
      platform::fileExists(candidate)) {
    copyText(result, kTextSize, candidate);
    return Status::ok();
  }
  return Status::notFound(tried + " and there is no " + home + "/" + kConfigName);
}

// Whoever besides the owner may write the working directory, its group or
// anyone, could plant a lock, a database or a fragment that acts on the
// owner's page.
void checkWorkDirectory() {
  platform::FileInfo info;
  if (platform::env().statPath(work_dir, &info) != 0) return;  // the save will say why
  const bool group = (info.mode & S_IWGRP) != 0;
  const bool other = (info.mode & S_IWOTH) != 0;
  if (!group && !other) return;
  const char* who = !group ? "anyone" : (other ? "its group and anyone" : "its group");
  const char* mend = !group ? "o-w" : (other ? "go-w" : "g-w");
  reportDiagnostic(std::string(work_dir) + ": " + who +
                   " may write this working directory, so a planted hitcove.pid, database or "
                   "fragment would act on your page (chmod " +
                   mend + ")");
}

Int loadConfiguration(const char* path, bool named_by_variable) {
  initSiteDatabase();
  initLogList();
  initPageList();
  announce("\nLoading the configuration...");
  Status why;
  if (loadParameters(path, &why) != 0 || checkRunDirectories(&why) != 0) {
    say("\n***** Unable to load the parameters...\n");
    std::string cause = why.message();
    if (named_by_variable) cause += " (the file HITCOVE_CONFIG names)";
    reportDiagnostic(cause);
    return -1;
  }
  say("Done!\n");
  checkWorkDirectory();
  return 0;
}

// 0 to go on (with or without a lock), 1 when another run holds the lock.
Int takeLock(RunLock* lock) {
  announce("Checking for another running copy...");
  Warning note;
  Int rc = platform::takeRunLock(lock, work_dir, kLockName, kLockContent, &note);
  say(rc == platform::RUNLOCK_BUSY ? "\n***** Hitcove is already running - TERMINATED!\n"
                                   : "Done!\n");
  // After the phase's line, so that a terminal shows the two apart.
  reportWarning(note);
  return rc == platform::RUNLOCK_BUSY ? 1 : 0;
}

// What the database held when the log phase began.
struct LoadedDatabaseBlock {
  bool from_file = false;   // loaded from a file (a new one keeps it as the previous)
  bool has_visits = false;  // a visit of any site is on record
};

Int loadDatabase(RunLock* lock, LoadedDatabaseBlock* loaded) {
  announce("Loading the site database...");
  Status why;
  Int result = loadSiteDatabase(&why);
  loaded->from_file = result != LOADSTATUS_FRESH;
  loaded->has_visits = site_visitors != nullptr;
  if (result < 0) {
    releaseLock(lock);
    std::printf("\n***** Unable to load the site database file (%d)...\n",
                static_cast<int>(result));
    std::fflush(stdout);
    reportDiagnostic("cannot load the site database: " + why.message() + " (status " +
                     std::to_string(result) + ")");
    return -1;
  }
  say("Done!\n");
  return 0;
}

// Where each log is read from: by the positions file when it belongs to the
// database just loaded; else the positions the database holds decide, by the
// logs' sizes.
void placeLogs() {
  std::vector<LogMarkEntry> marks;
  PositionsStatus outcome;
  Status why = loadPositionsFile(getDatabaseKey(), &marks, &outcome);
  if (outcome == POSITIONS_LOADED) {
    placeLogsByMarks(marks);
  } else {
    placeLogsBySizes();
  }
  if (!why.isOk()) reportWarning(Warning::after(why, "the logs are read by their sizes this time"));
}

// With ROBOTS separated, the programs' tallies of the database just loaded;
// without the file (or another database's), they start again.
void loadBots() {
  if (robots_rule != ROBOTS_SEPARATED) return;
  Status why = loadBotsFile(getDatabaseKey());
  if (!why.isOk()) {
    reportWarning(Warning::after(why.within("cannot load the programs' tallies"),
                                 "they start again from this run"));
  }
}

// After the database and the positions: the programs' tallies, which
// belong to the database just saved. A file that cannot be written leaves
// the previous one, which then does not belong and is not used.
void saveBots() {
  if (robots_rule != ROBOTS_SEPARATED) return;
  Status why = saveBotsFile(getDatabaseKey());
  if (!why.isOk()) {
    reportWarning(Warning::after(why.within("cannot save the programs' tallies"),
                                 "the next run starts them again; the visits are saved"));
  }
}

// After the database: what the next run needs to know the logs again. A
// file that cannot be written leaves the previous one, which then does not
// belong to the new database and is not used.
void savePositions() {
  Status why = savePositionsFile(getDatabaseKey(), getLogMarks());
  if (!why.isOk()) {
    reportWarning(Warning::after(why.within("cannot save the log positions"),
                                 "the next run reads the logs by their sizes"));
  }
}

// The count is shown as it goes on a terminal only: written to a file or a
// pipe (a cron job's), a flush per step would be a system call every 1024
// entries for bytes nobody watches, and the same bytes arrive anyway.
void showProgress(Ulong lcount) {
  const bool watched = platform::env().isTerminal(STDOUT_FILENO) != 0;
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(lcount));
  std::fputs(text, stdout);
  for (int i = 0; i < n; ++i) std::fputc('\b', stdout);
  if (watched) std::fflush(stdout);
}

// What the log phase noticed beside the counting, for the warnings after it.
struct LogPhaseBlock {
  EntryTallyBlock tally;                // entries held back, home-page requests
  LayoutCheckBlock layouts[kLogSlots];  // each log's first lines
  Ulong count = 0;                      // entries fetched
  LoadedDatabaseBlock loaded;
};

std::string describeStamp(const TimeStamp& t) {
  char text[64];
  const char* month = t.month >= 1 && t.month <= 12 ? month_list[t.month] : "?";
  std::snprintf(text, sizeof text, "%s %u, %u %02u:%02u:%02u", month, t.day, t.year, t.hour,
                t.minute, t.second);
  return text;
}

std::string logNameOf(Int slot) {
  return slot >= 0 && slot < kLogSlots ? log_list[slot].logname : "a log";
}

// A log of another layout than WWW_LOG_TYPE's is not read: its lines would
// give sites such as "203.0.113.9 - - [30/Dec/2026" dated day 0, and once
// read, a corrected layout could not bring them back. Its first lines
// decide, before any of them is recorded.
class LayoutGate : public LogOpenCheck {
 public:
  explicit LayoutGate(LogPhaseBlock* phase) : phase_(phase) {}
  bool readsLog(Int slot, std::string_view lines) override {
    LayoutCheckBlock& check = phase_->layouts[slot];
    parseCheckLogLayout(lines, &check);
    return !isLogLayoutRefused(check);
  }

 private:
  LogPhaseBlock* phase_;
};

std::string describeRefusedLayout(Int slot, const LayoutCheckBlock& check) {
  std::string text = logNameOf(slot) + ": none of the first " + std::to_string(check.looked) +
                     " lines read fits the \"" + parseGetLogTypeName() +
                     "\" layout of WWW_LOG_TYPE (no site or time can be taken from them); ";
  if (check.seeming != nullptr) {
    text += std::string("the lines seem to be in the \"") + check.seeming + "\" layout; the log";
  } else {
    text += "is it a log of another layout? The log";
  }
  return text + " is not read and its position is kept, so the next run reads these lines again";
}

// Many lines and not one for the home page, into a database that has never
// counted a visit: the user id is likely wrong (a typo, or the page's
// address given for the name). Nothing was counted for the home page, so
// reading the same lines again into a new database loses nothing.
void reportUnvisitedHomePage(const LogPhaseBlock& phase) {
  if (phase.count < kUnvisitedEnough || phase.loaded.has_visits ||
      phase.tally.home_page_requests != 0) {
    return;
  }
  std::string files = std::string(dbformat::kDatabaseName) +
                      (phase.loaded.from_file ? std::string(", ") + dbformat::kPreviousName : "") +
                      " and " + kPositionsName;
  reportDiagnostic("none of the " + std::to_string(phase.count) + " log lines read requests \"" +
                   describeHomePage() + "\", the home page of USER_ID \"" + user_name +
                   "\", and the database holds no visit yet: is USER_ID the user name in your "
                   "page's address? Once it is, remove " +
                   files + " from " + work_dir +
                   " to read the same lines again (nothing is lost: the next run counts them "
                   "all into a new database)");
}

void reportLogPhase(const LogPhaseBlock& phase) {
  bool unfit = false;
  for (Int slot = 0; slot < kLogSlots; ++slot) {
    if (isLogSlotPassedOver(slot) != 0) {
      unfit = true;
      reportDiagnostic(describeRefusedLayout(slot, phase.layouts[slot]));
    }
  }
  const EntryTallyBlock& tally = phase.tally;
  if (!tally.agents_failure.isOk()) {
    reportWarning(Warning::after(tally.agents_failure.within("the known programs' agents"),
                                 "only the robots' conventions told programs apart this run"));
  }
  if (tally.held_back > 0) {
    reportDiagnostic(std::to_string(tally.held_back) + " log entr" +
                     (tally.held_back == 1 ? "y is" : "ies are") +
                     " dated later than a day from now and not counted (the first: " +
                     describeStamp(tally.first_held_back) + " in " +
                     logNameOf(tally.first_held_back_slot) + ")");
  }
  // A log of another layout has said why nothing was found.
  if (!unfit) reportUnvisitedHomePage(phase);
}

void reportNoMemoryForVisit(const EntryTallyBlock& tally) {
  reportDiagnostic("out of memory while recording a visit from " + logNameOf(tally.failed_slot) +
                   "; nothing is saved, and the next run reads the same lines again");
}

// Looks at one entry that starts a log line and records its visit when it
// is one. 0, or -1 when there was no memory to record it (said on standard
// error).
Int processEntry(const char* logentry, std::string_view line, LogPhaseBlock* phase) {
  Int slot = getLogEntrySlot(LOGTYPE_WWW);
  if (countEntry(logentry, line, slot, &phase->tally) == 0) return 0;
  reportNoMemoryForVisit(phase->tally);
  return -1;
}

// The log phase's part of the walk over the entries: the count with its
// progress display and the recording.
class LogPhaseHandler : public LogEntryHandler {
 public:
  explicit LogPhaseHandler(LogPhaseBlock* phase) : phase_(phase) {}

  // As if the entries were counted one by one: the progress count is shown
  // whenever the count reaches the next step.
  void countEntries(std::uint64_t n) override {
    while (n > 0) {
      Ulong to_show = ocount_ - lcount_;
      if (lcount_ < ocount_ && n < to_show) {
        lcount_ += static_cast<Ulong>(n);
        return;
      }
      Ulong step = lcount_ < ocount_ ? to_show : 1;
      lcount_ += step;
      n -= step;
      if (lcount_ >= ocount_) {
        showProgress(lcount_);
        ocount_ = lcount_ + kProgressStep;
      }
    }
  }
  // The layout check has seen each log's first lines before its entries
  // come: the sieve's lines are all that is needed.
  bool wantsEveryLine(Int /*slot*/) override { return false; }
  Int handleEntry(const char* entry) override { return processEntry(entry, entry, phase_); }
  Int handleLineEntry(const char* entry, std::string_view line) override {
    return processEntry(entry, line, phase_);
  }
  // The visitor records of a log read in one go lie all over memory: their
  // cache misses would follow one another, one visit after the other. Each
  // hinted entry's site is read once, at its first hint; the later ones
  // find that hint's note by the entry's address.
  void expectEntry(const char* entry) override {
    HintNoteEntry& note = notes_[next_note_++ % kHintNotes];
    char site[kTextSize];
    parseSiteName(entry, site);
    note.entry = entry;
    prefetchSiteSlot(site, &note.hint);
  }
  void expectEntrySoon(const char* entry) override {
    HintNoteEntry* note = noteOf(entry);
    if (note != nullptr) prefetchSiteVisitor(&note->hint);
  }
  void expectEntryNext(const char* entry) override {
    const HintNoteEntry* note = noteOf(entry);
    if (note != nullptr) prefetchSiteDay(note->hint);
  }
  Ulong count() const { return lcount_; }

 private:
  struct HintNoteEntry {
    const char* entry = nullptr;
    SiteHintBlock hint;
  };
  // More than the entries a walk hints before it hands them out, so that
  // the note of an entry in between is never replaced.
  static constexpr std::size_t kHintNotes = 16;
  static_assert(kHintNotes > kHintLead + 1);

  // The newest note of the entry at that address, or null.
  HintNoteEntry* noteOf(const char* entry) {
    for (std::size_t back = 1; back <= kHintNotes; ++back) {
      HintNoteEntry& note = notes_[(next_note_ - back) % kHintNotes];
      if (note.entry == entry) return &note;
    }
    return nullptr;
  }

  HintNoteEntry notes_[kHintNotes];
  std::size_t next_note_ = 0;
  LogPhaseBlock* phase_;
  Ulong lcount_ = 0;
  Ulong ocount_ = kProgressStep;
};

// 0, or -1 when a visit could not be recorded for lack of memory.
Int processLogEntries(const LoadedDatabaseBlock& loaded) {
  announce("Processing new logfile entries...");
  LogPhaseBlock phase;
  phase.loaded = loaded;
  // The classifier may still be compiling: the first counted entries wait
  // for it while the logs are read on.
  beginEntryTally(&phase.tally);
  LogSieve sieve;
  sieve.setTexts(listSieveTexts());
  LogPhaseHandler handler(&phase);
  LayoutGate gate(&phase);
  setLogOpenCheck(&gate);
  Int walked = walkLogEntries(LOGTYPE_WWW, &sieve, &handler);
  setLogOpenCheck(nullptr);
  if (walked != 0) return -1;
  if (finishEntryTally(&phase.tally) != 0) {
    reportNoMemoryForVisit(phase.tally);
    return -1;
  }
  phase.count = handler.count();
  std::printf("%lu found - Done!\n", static_cast<unsigned long>(phase.count));
  reportLogPhase(phase);
  return 0;
}

bool jsonWanted() { return json_output[0] != '\0'; }

// The JSON report's path in dir, into path. Ok, or the cause.
Status jsonPathIn(const char* dir, char* path) {
  if (platform::joinPath(path, kTextSize, dir, json_output) == 0) return Status::ok();
  return Status::systemError(std::string(dir) + platform::kPathSeparator + json_output,
                             ENAMETOOLONG);
}

constexpr const char* kCannotWriteJson = "cannot write the JSON report";
constexpr const char* kCannotCopyJson = "cannot copy the JSON report";
constexpr const char* kCannotCopyPage = "cannot copy the page";

// The JSON report's copy for the HTML directory, written beside the report
// as it is made, so that publishing it is a rename and the report is not
// read back. Made only when the two directories differ.
struct JsonCopyBlock {
  platform::TempFileWriter writer;
  char destination[kTextSize] = {};
  Status cause;  // when the copy's path cannot be had
};

// Starts the copy of the report that json is about to write.
void startJsonCopy(platform::TempFileWriter* json, JsonCopyBlock* copy) {
  if (std::strcmp(work_dir, html_dir) == 0) return;
  copy->cause = jsonPathIn(html_dir, copy->destination).within(kCannotCopyJson);
  if (!copy->cause.isOk()) return;
  if (copy->writer.create(copy->destination) == 0) json->teeTo(&copy->writer);
}

// Writes the page and, when wanted, the JSON report and its copy. Ok, or the
// cause; neither file has replaced its previous one then.
Status buildReports(JsonCopyBlock* copy) {
  platform::TempFileWriter json;
  char json_path[kTextSize];
  if (jsonWanted()) {
    Status path = jsonPathIn(work_dir, json_path);
    if (!path.isOk()) return path.within(kCannotWriteJson);
    startJsonCopy(&json, copy);
    Status prepared = prepareJSONReport(json_path, &json);
    if (!prepared.isOk()) return prepared.within(kCannotWriteJson);
    if (!copy->writer.tempPath().empty()) copy->writer.finish(false);
  }
  Status why;
  if (generateHTMLPage(&why) != 0) return failedWithin(why, "cannot write the page");
  if (jsonWanted() && json.commit(json_path) != 0) {
    return failedWithin(json.failure(), kCannotWriteJson);
  }
  return Status::ok();
}

Status copyPage(JsonCopyBlock* copy) {
  if (std::strcmp(work_dir, html_dir) == 0) return Status::ok();
  std::printf("Copying HTML page to %s%c%s...", html_dir, platform::kPathSeparator, output_html);
  std::fflush(stdout);
  char source[kTextSize];
  char destination[kTextSize];
  if (platform::joinPath(source, sizeof source, work_dir, output_html) != 0 ||
      platform::joinPath(destination, sizeof destination, html_dir, output_html) != 0) {
    return Status::systemError(html_dir, ENAMETOOLONG).within(kCannotCopyPage);
  }
  if (jsonWanted() && !copy->cause.isOk()) return copy->cause;
  if (jsonWanted() && copy->writer.failed()) {
    return failedWithin(copy->writer.failure(), kCannotCopyJson);
  }
  Status copied = platform::copyFile(source, destination);
  if (!copied.isOk()) return copied.within(kCannotCopyPage);
  if (jsonWanted() && copy->writer.commit(copy->destination) != 0) {
    return failedWithin(copy->writer.failure(), kCannotCopyJson);
  }
  say("Done!\n");
  return Status::ok();
}

void printSummary() {
  say("\nPage Statistics Summary:\n");
  TimeStamp date{};
  getCurrentTime(&date);
  // Both lines from one walk over the visitors.
  SiteSummaryBlock summary;
  summarizeSiteTotals(&date, &summary);
  std::printf("   Unique visits today: %lu (%lu total)\n",
              static_cast<unsigned long>(summary.daily_unique),
              static_cast<unsigned long>(summary.daily_total));
  std::printf("   Unique visits: %lu (%lu total)\n", static_cast<unsigned long>(summary.unique),
              static_cast<unsigned long>(summary.total));
}

// What the command line asks for: a run unless it asks for the usage or the
// version, which touch no file.
enum class CommandRequest { kRun, kUsage, kVersion };

// The first of --help, -h and --version decides; every other argument is
// ignored, and named on standard error.
CommandRequest readArguments(int argc, const char* const* argv) {
  CommandRequest request = CommandRequest::kRun;
  for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (request == CommandRequest::kRun && (arg == "--help" || arg == "-h")) {
      request = CommandRequest::kUsage;
    } else if (request == CommandRequest::kRun && arg == "--version") {
      request = CommandRequest::kVersion;
    } else {
      reportDiagnostic("the argument \"" + std::string(arg) +
                       "\" is ignored (hitcove knows only --help, -h and --version)");
    }
  }
  return request;
}

}  // namespace

void setRunStepHook(std::function<void(RunStep)> hook) { run_step_hook = std::move(hook); }

Int hitcoveMain(int argc, const char* const* argv) {
  const CommandRequest request = readArguments(argc, argv);
  if (request == CommandRequest::kUsage) {
    say(kUsage);
    std::fflush(stdout);
    return 0;
  }
  if (request == CommandRequest::kVersion) {
    std::printf("hitcove %s\n", kHitcoveVersion);
    std::fflush(stdout);
    return 0;
  }
  char buf[kTextSize];
  bool named_by_variable = false;
  Status located = locateConfigFile(buf, &named_by_variable);
  if (!located.isOk()) {
    std::printf("\n***** Unable to locate \"%s\"...\n", kConfigName);
    std::fflush(stdout);
    reportDiagnostic(located.message());
    return -1;
  }
  if (loadConfiguration(buf, named_by_variable) != 0) return -1;
  reachStep(RUNSTEP_LISTED);
  initCountryCode();
  initCountryDatabase();

  RunLock lock;
  if (takeLock(&lock) != 0) return 0;
  // The agent classifier compiles while the database loads and the first
  // log lines are read.
  prepareEntryTally();
  LoadedDatabaseBlock loaded;
  if (loadDatabase(&lock, &loaded) != 0) return -1;
  loadBots();
  placeLogs();
  reachStep(RUNSTEP_PLACED);
  if (processLogEntries(loaded) != 0) {
    // The log phase has said which log it was reading.
    return fail(&lock, "\n***** Unable to record the log entries...\n", Status::ok());
  }

  Status why;
  announce("Saving the new site database...");
  if (saveSiteDatabase(&why) != 0) {
    return fail(&lock, "\n***** Unable to save the site database file...\n",
                failedWithin(why, "cannot save the site database"));
  }
  savePositions();
  saveBots();
  say("Done!\n");

  announce("Building HTML page...");
  JsonCopyBlock json_copy;
  Status built = buildReports(&json_copy);
  if (!built.isOk()) {
    json_copy.writer.abandon();
    return fail(&lock, "\n***** Unable to create the HTML page...\n", built);
  }
  say("Done!\n");

  Status copied = copyPage(&json_copy);
  if (!copied.isOk()) {
    json_copy.writer.abandon();
    return fail(&lock, "\n***** Unable to copy the HTML page...\n", copied);
  }
  printSummary();
  releaseLock(&lock);
  return 0;
}
