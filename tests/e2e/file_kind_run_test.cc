// A named pipe, or a directory, in place of a file the run reads: anyone
// who may write the working directory can put one there, and a run that
// opened it as a file would wait for a writer for good, holding its lock,
// so that every later run said "already running". Each such file gives its
// message and its status at once instead: a failure for the configuration
// and the database, a warning naming it for the rest, and the next run is
// not kept out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

// Seconds a run may take before it counts as hung: a run that waits on a
// pipe is killed and fails the case instead of blocking the tests.
constexpr int kTimeLimit = 60;

const char* const kParametersFailure =
    "\nLoading the configuration...\n***** Unable to load the parameters...\n";
const char* const kDatabaseFailure =
    "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
    "Loading the site database...\n***** Unable to load the site database file (-1)...\n";

enum class Planted { kNamedPipe, kDirectory };

struct FileKindCase {
  const char* name;
  const char* extra;         // configuration lines beyond the required ones
  const char* file;          // the file replaced, below the site's root
  Planted planted;           // what takes its place
  bool by_variable;          // the configuration is the file HITCOVE_CONFIG names
  int status;                // the run's exit status
  const char* output;        // the whole standard output; null: a complete run's
  const char* errors;        // the whole standard error, {root} the site's root
  unsigned long visits = 1;  // of a complete run: the entries found and counted
};

const FileKindCase kCases[] = {
    {"configuration", "", "work/hitcove.cfg", Planted::kNamedPipe, false, 255, kParametersFailure,
     "hitcove: hitcove.cfg: is a named pipe, not a regular file\n"},
    {"configuration named by HITCOVE_CONFIG", "", "work/other.cfg", Planted::kNamedPipe, true, 255,
     kParametersFailure,
     "hitcove: {root}/work/other.cfg: is a named pipe, not a regular file (the file HITCOVE_CONFIG "
     "names)\n"},
    {"database", "", "work/hitcove.db", Planted::kNamedPipe, false, 255, kDatabaseFailure,
     "hitcove: cannot load the site database: {root}/work/hitcove.db: is a named pipe, not a "
     "regular "
     "file (status -1)\n"},
    {"previous database", "", "work/_hitcove.db", Planted::kNamedPipe, false, 255, kDatabaseFailure,
     "hitcove: cannot load the site database: {root}/work/_hitcove.db: is a named pipe, not a "
     "regular file (status -1)\n"},
    {"positions", "", "work/hitcove.pos", Planted::kNamedPipe, false, 0, nullptr,
     "hitcove: {root}/work/hitcove.pos: is a named pipe, not a regular file; the logs are read by "
     "their sizes this time\n"},
    {"programs' tallies", "ROBOTS: separated\n", "work/hitcove.bots", Planted::kNamedPipe, false, 0,
     nullptr,
     "hitcove: {root}/work/hitcove.bots: is a named pipe, not a regular file; the tallies of "
     "programs' requests start again\n"},
    {"country table", "COUNTRY_NAMES: enabled\n", "work/country.txt", Planted::kNamedPipe, false, 0,
     nullptr,
     "hitcove: {root}/work/country.txt: is a named pipe, not a regular file; no site gets a "
     "country "
     "by its domain in this run\n"},
    {"country database", "COUNTRY_NAMES: enabled\nCOUNTRY_DATABASE: geo.mmdb\n", "work/geo.mmdb",
     Planted::kNamedPipe, false, 0, nullptr,
     "hitcove: {root}/work/geo.mmdb: is a named pipe, not a regular file; the country database is "
     "not used\n"},
    {"opening fragment", "OPENING_FILE: top.html\n", "work/top.html", Planted::kNamedPipe, false, 0,
     nullptr,
     "hitcove: {root}/work/top.html: is a named pipe, not a regular file; the page is made without "
     "this fragment\n"},
    {"closing fragment", "CLOSING_FILE: end.html\n", "work/end.html", Planted::kNamedPipe, false, 0,
     nullptr,
     "hitcove: {root}/work/end.html: is a named pipe, not a regular file; the page is made without "
     "this fragment\n"},
    {"log", "", "logs/access.log", Planted::kNamedPipe, false, 0, nullptr,
     "hitcove: {root}/logs/access.log: is a named pipe, not a regular file; not read\n", 0},
    {"positions a directory", "", "work/hitcove.pos", Planted::kDirectory, false, 0, nullptr,
     "hitcove: {root}/work/hitcove.pos: Is a directory; the logs are read by their sizes this "
     "time\n"
     "hitcove: cannot save the log positions: {root}/work/hitcove.pos: Is a directory; the next "
     "run "
     "reads the logs by their sizes\n"},
    {"opening fragment a directory", "OPENING_FILE: top.html\n", "work/top.html",
     Planted::kDirectory, false, 0, nullptr,
     "hitcove: {root}/work/top.html: Is a directory; the page is made without this fragment\n"},
    {"country table a directory", "", "work/country.txt", Planted::kDirectory, false, 0, nullptr,
     "hitcove: {root}/work/country.txt: Is a directory; no site gets a country by its domain in "
     "this "
     "run\n"},
};

std::string withRoot(const Site& site, std::string text) {
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
    text.replace(at, 6, site.root());
  }
  return text;
}

RunOptions optionsFor(const Site& site, const FileKindCase& c) {
  RunOptions o;
  o.cwd = c.by_variable ? site.root() : site.work();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  if (c.by_variable) o.env.emplace_back("HITCOVE_CONFIG", site.root() + "/" + c.file);
  o.fake_time = e2e::kNow;
  o.time_limit = kTimeLimit;
  return o;
}

TEST(FileKindRunTest, APipeOrADirectoryInPlaceOfAFileGivesItsMessageAndNeverAWait) {
  for (const FileKindCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.configure({"access.log"}, c.extra);
    writeFile(site.log("access.log"), logLine("a.example.de", "22/Dec/2026:10:00:00", "/~jdoe/"));
    const std::string path = site.root() + "/" + c.file;
    ::unlink(path.c_str());
    if (c.planted == Planted::kNamedPipe) {
      ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
    } else {
      ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
    }
    const RunOptions options = optionsFor(site, c);
    RunResult r = site.runWith(options);
    if (r.timed_out) {
      ADD_FAILURE() << "the run waited on " << c.file;
      continue;
    }
    EXPECT_EQ(r.status, c.status) << r.output << r.errors;
    const unsigned long v = c.visits;
    EXPECT_EQ(r.output, c.output != nullptr ? c.output : e2e::fullTranscript(site, v, v, v, v, v));
    EXPECT_EQ(r.errors, withRoot(site, c.errors));
    // The lock went with the run, and the next one works as this one did.
    EXPECT_FALSE(pathExists(site.work() + "/hitcove.pid"));
    RunResult next = site.runWith(options);
    EXPECT_FALSE(next.timed_out);
    EXPECT_EQ(next.status, c.status);
    EXPECT_EQ(next.output.find("already running"), std::string::npos) << next.output;
  }
}

}  // namespace
