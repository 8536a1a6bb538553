// A scratch installation for end-to-end runs of the real binary: a working
// directory, a log directory and an HTML directory below one TempDir, a
// configuration file, and log lines in the default layout.
#pragma once

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace e2e {

// The frozen clock of every run unless a test says otherwise.
constexpr const char* kNow = "2026-12-22 12:00:00";

class Site {
 public:
  Site();
  std::string logs() const { return dir_.file("logs"); }
  std::string work() const { return dir_.file("work"); }
  std::string html() const { return dir_.file("html"); }
  std::string root() const { return dir_.path(); }
  std::string log(const std::string& name) const { return logs() + "/" + name; }

  // Writes work/hitcove.cfg with the required keywords (logs given by name,
  // user jdoe, page stats.html) followed by extra lines.
  void configure(const std::vector<std::string>& logs, const std::string& extra = "");
  // Runs hitcove in the working directory at the given local time (UTC).
  testing_support::RunResult run(const std::string& now = kNow) const;
  testing_support::RunResult runWith(const testing_support::RunOptions& options) const;

  std::string page() const;      // work/stats.html
  std::string database() const;  // work/hitcove.db

 private:
  testing_support::TempDir dir_;
};

// Replaces the first occurrence of from in the site's configuration; a
// configuration without it fails the test.
void editConfig(const Site& site, const std::string& from, const std::string& to);
// text with {logs}, {work}, {html} and {root} replaced by the site's
// directories.
std::string expand(const Site& site, std::string text);

// Another process that holds the flock of a file, as a working run holds its
// lock file: the file is written with content, then flocked by the child,
// which keeps it until the object goes or kill() ends it.
class LockHolder {
 public:
  LockHolder(const std::string& path, const std::string& content);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // True once the child holds the flock.
  bool holding() const { return holding_; }
  // Ends the child with SIGKILL, as a run is killed, and waits for it.
  void kill();

 private:
  int pid_ = -1;
  int release_fd_ = -1;
  bool holding_ = false;
};

// A combined-format line: host - - [when +0000] "GET path HTTP/1.1" 200 512 "referrer" "agent"
// with when as "22/Dec/2026:10:00:00".
std::string logLine(const std::string& host, const std::string& when, const std::string& path,
                    const std::string& referrer = "-");

// The JSON report's checks (tests/e2e/json_check.py) run by a python3 that
// can import jsonschema: Debian's python3-jsonschema, on PATH or as
// /usr/bin/python3. Empty when there is none.
std::string jsonCheckPython();
// True when HITCOVE_REQUIRE_JSONSCHEMA=1: a missing jsonschema then fails
// the tests that need it instead of skipping them.
bool jsonschemaRequired();

struct CommandResult {
  int status = -1;  // exit status, -1 when it did not exit
  std::string out;  // standard output; standard error goes to the test's
};

// json_check.py with the given arguments (each quoted by the caller).
CommandResult runJsonCheck(const std::string& args);
// docs/hitcove.schema.json of the source tree.
std::string schemaPath();
// hitcove-dump --json db_path > out_path; its exit status.
int dumpJson(const std::string& db_path, const std::string& out_path);
// text between single quotes for the shell.
std::string shellQuoted(const std::string& text);

// The console transcript of a complete run that copies the page.
std::string fullTranscript(const Site& site, unsigned long found, unsigned long today_unique,
                           unsigned long today_total, unsigned long unique, unsigned long total);

}  // namespace e2e
