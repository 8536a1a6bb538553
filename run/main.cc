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
// 3. Every log entry fetched is counted; an entry is recorded only when its
//    time is strictly later than the newest visit already in the database and
//    not later than a day past the run's own clock, so that a forged or
//    wrong-clock time cannot stop all later counting.
// 4. Only an entry that starts a log line can be recorded: the rest of a line
//    longer than 255 characters is counted but never taken for a request, so
//    a client cannot forge visits of other sites inside one long request.
// 5. The JSON report travels with the page: in each directory it is written
//    (or copied) completely under a temporary name before the page is
//    touched, and renamed right after the page, so a report that cannot be
//    had keeps the previous page and report in both places. Its failures
//    end the page's phase with the page's own message, say why on standard
//    error, and add no line to standard output.
#include "run/main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/diagnostics.h"
#include "common/status.h"
#include "config/ldparms.h"
#include "core/tstamp.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "report/country.h"
#include "report/html.h"
#include "report/json.h"

namespace {

constexpr const char* kConfigName = "hitcove.cfg";
constexpr const char* kLockName = "hitcove.pid";
constexpr const char* kLockContent = "Hitcove running...\n";
constexpr Ulong kProgressStep = 1024;

// The run's lock file, when this run created it.
struct RunLock {
  char path[kTextSize] = "";
  bool held = false;
};

void say(const char* text) { std::fputs(text, stdout); }

void announce(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

void releaseLock(RunLock* lock) {
  if (lock->held) platform::env().removeFile(lock->path);
  lock->held = false;
}

// Removes the lock, then prints the failure message; the run's result.
Int fail(RunLock* lock, const char* message) {
  releaseLock(lock);
  say(message);
  return -1;
}

// The configuration file to use, or the empty string when none is found.
void locateConfigFile(char* result) {
  result[0] = '\0';
  if (platform::fileExists(kConfigName)) {
    copyText(result, kTextSize, kConfigName);
    return;
  }
  if (const char* named = platform::env().getEnvironment("HITCOVE_CONFIG")) {
    // A path that does not fit the buffer would name another file.
    if (std::strlen(named) < kTextSize) copyText(result, kTextSize, named);
    return;
  }
  if (const char* home = platform::env().getEnvironment("HOME")) {
    char candidate[kTextSize];
    if (platform::joinPath(candidate, sizeof candidate, home, kConfigName) == 0 &&
        platform::fileExists(candidate)) {
      copyText(result, kTextSize, candidate);
    }
  }
}

Int loadConfiguration(const char* path) {
  initSiteDatabase();
  initLogList();
  initPageList();
  announce("\nLoading the configuration...");
  if (loadParameters(path) != 0) {
    say("\n***** Unable to load the parameters...\n");
    return -1;
  }
  say("Done!\n");
  return 0;
}

// 0 to go on (with or without a lock), 1 when another run holds the lock.
Int takeLock(RunLock* lock) {
  announce("Checking for another running copy...");
  if (platform::joinPath(lock->path, sizeof lock->path, work_dir, kLockName) == 0) {
    Int rc = platform::createExclusiveFile(lock->path, kLockContent);
    if (rc == 1) {
      say("\n***** Hitcove is already running - TERMINATED!\n");
      return 1;
    }
    lock->held = rc == 0;  // a lock that cannot be created: the run goes on
  }
  say("Done!\n");
  return 0;
}

Int loadDatabase(RunLock* lock) {
  announce("Loading the site database...");
  Int result = loadSiteDatabase();
  if (result < 0) {
    releaseLock(lock);
    std::printf("\n***** Unable to load the site database file (%d)...\n",
                static_cast<int>(result));
    return -1;
  }
  say("Done!\n");
  return 0;
}

void showProgress(Ulong lcount) {
  char text[32];
  int n = std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(lcount));
  std::fputs(text, stdout);
  for (int i = 0; i < n; ++i) std::fputc('\b', stdout);
  std::fflush(stdout);
}

// Records the entry's visit when its time may be recorded; page is the
// watched page's index, or -1 for a home-page request.
void recordEntry(const char* logentry, Int page, const TimeStamp& latest_allowed) {
  char site[kTextSize];
  TimeStamp date{};
  parseSiteName(logentry, site);
  parseTimeStamp(logentry, &date);
  if (compareTimeStamps(&date, &site_db.last_access) <= 0) return;
  if (compareTimeStamps(&date, &latest_allowed) > 0) return;
  if (page >= 0) updatePageInPageList(page_list[page].page_id, &date);
  addSiteToSiteDatabase(site, &date);
}

void processLogEntries() {
  announce("Processing new logfile entries...");
  TimeStamp latest_allowed{};
  getCurrentTime(&latest_allowed);
  incrementDate(&latest_allowed);
  Ulong lcount = 0;
  Ulong ocount = kProgressStep;
  while (const char* logentry = getLogEntry(LOGTYPE_WWW)) {
    ++lcount;
    if (lcount >= ocount) {
      showProgress(lcount);
      ocount = lcount + kProgressStep;
    }
    if (isLogEntryContinuation(LOGTYPE_WWW) != 0) continue;
    // Both tests look at the same span: the home-page test wins, then the
    // first watched page found.
    const char* span;
    std::size_t length;
    parseRequestSpan(logentry, &span, &length);
    if (parseHomePageInSpan(span, length) != 0) {
      recordEntry(logentry, -1, latest_allowed);
      continue;
    }
    Int index = searchPageSpan(span, length);
    if (index >= 0) recordEntry(logentry, index, latest_allowed);
  }
  std::printf("%lu found - Done!\n", static_cast<unsigned long>(lcount));
}

bool jsonWanted() { return json_output[0] != '\0'; }

void reportJsonFailure(const Status& status, const char* what) {
  reportDiagnostic(status.message() + " (the JSON report could not be " + what + ")");
}

// The JSON report's path in dir, into path; false (after saying why) when
// it cannot be had.
bool jsonPathIn(const char* dir, char* path) {
  if (std::strcmp(json_output, output_html) == 0) {
    reportDiagnostic(std::string("JSON_OUTPUT ") + json_output + ": the page's own name");
    return false;
  }
  if (platform::joinPath(path, kTextSize, dir, json_output) == 0) return true;
  reportDiagnostic(std::string(dir) + platform::kPathSeparator + json_output +
                   ": path too long (the JSON report could not be written)");
  return false;
}

// Writes the page and, when wanted, the JSON report. 0, or -1 when either
// could not be written (neither replaced its previous file then).
Int buildReports() {
  platform::TempFileWriter json;
  char json_path[kTextSize];
  if (jsonWanted()) {
    Status status;
    if (!jsonPathIn(work_dir, json_path)) return -1;
    if (prepareJSONReport(json_path, &json, &status) != 0) {
      reportJsonFailure(status, "written");
      return -1;
    }
  }
  if (generateHTMLPage() != 0) return -1;
  if (jsonWanted() && json.commit(json_path) != 0) {
    reportJsonFailure(Status::systemError(json_path, json.error()), "written");
    return -1;
  }
  return 0;
}

Int copyPage() {
  if (std::strcmp(work_dir, html_dir) == 0) return 0;
  std::printf("Copying HTML page to %s%c%s...", html_dir, platform::kPathSeparator, output_html);
  std::fflush(stdout);
  char source[kTextSize];
  char destination[kTextSize];
  if (platform::joinPath(source, sizeof source, work_dir, output_html) != 0 ||
      platform::joinPath(destination, sizeof destination, html_dir, output_html) != 0) {
    return -1;
  }
  platform::TempFileWriter json;
  char json_source[kTextSize];
  char json_destination[kTextSize];
  if (jsonWanted()) {
    if (!jsonPathIn(work_dir, json_source) || !jsonPathIn(html_dir, json_destination)) return -1;
    if (platform::prepareCopy(json_source, json_destination, &json) != 0) {
      reportJsonFailure(Status::systemError(json_destination, errno), "copied");
      return -1;
    }
  }
  if (platform::copyFile(source, destination) != 0) return -1;
  if (jsonWanted() && json.commit(json_destination) != 0) {
    reportJsonFailure(Status::systemError(json_destination, json.error()), "copied");
    return -1;
  }
  say("Done!\n");
  return 0;
}

void printSummary() {
  say("\nPage Statistics Summary:\n");
  TimeStamp date{};
  getCurrentTime(&date);
  Ulong unique = 0;
  Ulong total = 0;
  getDailySiteStatistics(&date, &unique, &total);
  std::printf("   Unique visits today: %lu (%lu total)\n", static_cast<unsigned long>(unique),
              static_cast<unsigned long>(total));
  getOverallSiteStatistics(&unique, &total);
  std::printf("   Unique visits: %lu (%lu total)\n", static_cast<unsigned long>(unique),
              static_cast<unsigned long>(total));
}

}  // namespace

Int hitcoveMain() {
  char buf[kTextSize];
  locateConfigFile(buf);
  if (buf[0] == '\0') {
    std::printf("\n***** Unable to locate \"%s\"...\n", kConfigName);
    return -1;
  }
  if (loadConfiguration(buf) != 0) return -1;
  initCountryCode();
  initCountryDatabase();

  RunLock lock;
  if (takeLock(&lock) != 0) return 0;
  if (loadDatabase(&lock) != 0) return -1;
  processLogEntries();

  announce("Saving the new site database...");
  if (saveSiteDatabase() != 0)
    return fail(&lock, "\n***** Unable to save the site database file...\n");
  say("Done!\n");

  announce("Building HTML page...");
  if (buildReports() != 0) return fail(&lock, "\n***** Unable to create the HTML page...\n");
  say("Done!\n");

  if (copyPage() != 0) return fail(&lock, "\n***** Unable to copy the HTML page...\n");
  printSummary();
  releaseLock(&lock);
  return 0;
}
