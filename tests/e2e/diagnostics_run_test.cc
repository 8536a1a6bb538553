// What the owner is told on standard error: every failure's cause and every
// condition the run goes on despite, one line each beginning "hitcove: ",
// while standard output keeps the run's transcript and the exit status stays
// 0 or 255. A clean run writes nothing there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::editConfig;
using e2e::expand;
using e2e::logLine;
using e2e::Site;
using testing_support::appendFile;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

// Output of a run that stops at its parameters. It is compared whole, so it also shows that
// neither the lock nor the database was reached.
const char* const kLoadFailure =
    "\nLoading the configuration...\n***** Unable to load the parameters...\n";

// The time is fixed, so repeated calls for one host give identical lines.
std::string visit(const std::string& host) {
  return logLine(host, "22/Dec/2026:10:00:00", "/~jdoe/");
}

// One row of the tables below. Both output and errors go through expand, which puts the site's own
// paths in place of {work}, {logs} and {html}; the rows can be written before any site exists.
struct DiagnosticCase {
  const char* name;
  // Sets the site up after its configuration was written for access.log.
  std::function<void(Site&)> setup;
  int status;
  // The whole standard output, or empty for the full transcript of a run
  // that read `found` entries and counted `visits` visits of as many sites,
  // all today.
  std::string output;
  // Used only when output is empty; rows with an output of their own give 0.
  unsigned long found;
  // Compared for equality, so one message too many fails the case as much as a missing one.
  std::string errors;  // the whole standard error
  // Differs from found where entries are read but not counted. NulByteInALine sets 0: the user
  // becomes "jd", and the one entry found, for /~jdoe/, is no visit to that user's page.
  unsigned long visits = 1;
};

// One fixture serves both tables, so failures and warnings are held to the same comparison of
// status, output and errors.
class DiagnosticRunTest : public ::testing::TestWithParam<DiagnosticCase> {};

// The configuration and a log of one visit are written before the case's setup, which can
// therefore edit, replace or remove them. A setup that changes nothing gives the clean run: one
// entry found, one visit.
TEST_P(DiagnosticRunTest, StandardErrorNamesTheCauseAndStandardOutputStaysTheTranscript) {
  const DiagnosticCase& c = GetParam();
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), visit("a.example.de"));
  c.setup(site);
  RunResult r = site.run();
  EXPECT_EQ(r.status, c.status) << r.output << r.errors;
  unsigned long v = c.visits;
  // The same number stands for unique and total visits, of today and overall, because each counted
  // site makes one visit, today.
  std::string output =
      c.output.empty() ? e2e::fullTranscript(site, c.found, v, v, v, v) : expand(site, c.output);
  EXPECT_EQ(r.output, output);
  EXPECT_EQ(r.errors, expand(site, c.errors));
}

// Each of these ends with 255, in the order in which a run reaches its steps less strictly than by
// cause: the output shows how far it came. A missing HTML directory, for one, stops it only after
// the database was saved and the page built, so that visit is already stored.
const DiagnosticCase kFailures[] = {
    {"RequiredKeywordMissing", [](Site& s) { editConfig(s, "USER_ID: jdoe\n", ""); }, 255,
     kLoadFailure, 0, "hitcove: hitcove.cfg: the required keyword USER_ID: is missing\n"},
    {"RequiredKeywordMisspelled",
     [](Site& s) { editConfig(s, "USER_ID: jdoe\n", "USERID: jdoe\n"); }, 255, kLoadFailure, 0,
     "hitcove: hitcove.cfg:7: \"USERID:\" is no keyword and is not read; did you mean USER_ID:?\n"
     "hitcove: hitcove.cfg: the required keyword USER_ID: is missing\n"},
    {"RequiredKeywordInLowerCase",
     [](Site& s) { editConfig(s, "USER_ID: jdoe\n", "user_id: jdoe\n"); }, 255, kLoadFailure, 0,
     "hitcove: hitcove.cfg:7: \"user_id:\" is no keyword and is not read; did you mean USER_ID:?\n"
     "hitcove: hitcove.cfg: the required keyword USER_ID: is missing\n"},
    {"KeywordWithoutValue", [](Site& s) { editConfig(s, "USER_ID: jdoe\n", "USER_ID:\n"); }, 255,
     kLoadFailure, 0, "hitcove: hitcove.cfg:7: USER_ID: has no value\n"},
    {"UnknownLogLayout",
     [](Site& s) { editConfig(s, "WWW_LOG_TYPE: default", "WWW_LOG_TYPE: combined"); }, 255,
     kLoadFailure, 0,
     "hitcove: hitcove.cfg:6: WWW_LOG_TYPE: \"combined\" is none of the layouts default, GN, "
     "EMWAC, vhost_combined\n"},
    {"ConfigurationThatCannotBeRead",
     [](Site& s) {
       // The file written by configure has to go first, as mkdir fails on a name that exists.
       std::string cfg = s.work() + "/hitcove.cfg";
       ::unlink(cfg.c_str());
       ::mkdir(cfg.c_str(), 0755);
     },
     255, kLoadFailure, 0, "hitcove: hitcove.cfg: Is a directory\n"},
    {"DatabaseCutShort",
     [](Site& s) {
       // A header that promises one visitor record the file does not hold.
       std::string header(56, '\0');
       // Byte 52 is the low byte of the last header field, the number of visitors. All other
       // fields are zero, so no log record is expected and the loader fails at the visitor, with
       // -7 and not with the -1 of a short header.
       header[52] = 1;
       writeFile(s.work() + "/hitcove.db", header);
     },
     255,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...\n***** Unable to load the site database file (-7)...\n",
     0,
     "hitcove: cannot load the site database: {work}/hitcove.db: a visitor record is "
     "incomplete (status -7)\n"},
    {"DatabaseThatCannotBeRead", [](Site& s) { ::mkdir((s.work() + "/hitcove.db").c_str(), 0755); },
     255,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...\n***** Unable to load the site database file (-1)...\n",
     0, "hitcove: cannot load the site database: {work}/hitcove.db: Is a directory (status -1)\n"},
    {"MissingHtmlDirectory", [](Site& s) { ::rmdir(s.html().c_str()); }, 255,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...Done!\nProcessing new logfile entries...1 found - Done!\n"
     "Saving the new site database...Done!\nBuilding HTML page...Done!\n"
     "Copying HTML page to {html}/stats.html...\n***** Unable to copy the HTML page...\n",
     0,
     "hitcove: hitcove.cfg:4: HTML_DIRECTORY: the HTML directory {html} does not exist, so the "
     "page cannot be copied there; create it (mkdir -p {html}) or correct the path\n"
     "hitcove: cannot copy the page: {html}/stats.html.tmp: No such file or directory\n"},
    {"PageThatCannotBeWritten",
     [](Site& s) { ::mkdir((s.work() + "/stats.html.tmp").c_str(), 0755); }, 255,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...Done!\nProcessing new logfile entries...1 found - Done!\n"
     "Saving the new site database...Done!\nBuilding HTML page...\n"
     "***** Unable to create the HTML page...\n",
     0, "hitcove: cannot write the page: {work}/stats.html.tmp: Is a directory\n"},
};

// Each of these ends with 0, and the page is still built and copied. Line numbers in the messages
// count on the 8 lines that configure writes: the first line appended is 9, a second one 10. A
// line added to that configuration shifts them all.
const DiagnosticCase kWarnings[] = {
    {"MisspelledOptionalKeyword",
     [](Site& s) { appendFile(s.work() + "/hitcove.cfg", "FULL_LSIT: enabled\n"); }, 0, "", 1,
     "hitcove: hitcove.cfg:9: \"FULL_LSIT:\" is no keyword and is not read; did you mean "
     "FULL_LIST:?\n"},
    {"SwitchWordNotAccepted",
     [](Site& s) { appendFile(s.work() + "/hitcove.cfg", "DAILY_LIST: enable\n"); }, 0, "", 1,
     "hitcove: hitcove.cfg:9: DAILY_LIST: \"enable\" is neither enabled nor disabled; taken as "
     "disabled\n"},
    {"SortKeyNotAccepted",
     [](Site& s) { appendFile(s.work() + "/hitcove.cfg", "FULL_SORT_KEY: visit\n"); }, 0, "", 1,
     "hitcove: hitcove.cfg:9: FULL_SORT_KEY: \"visit\" is none of alphanumeric, date, visits; "
     "the list stays in the order in which the sites came\n"},
    {"SortOrderNotAccepted",
     [](Site& s) { appendFile(s.work() + "/hitcove.cfg", "FULL_SORT_ORDER: down\n"); }, 0, "", 1,
     "hitcove: hitcove.cfg:9: FULL_SORT_ORDER: \"down\" is neither forward nor reverse; taken "
     "as forward\n"},
    {"NumberNotAccepted",
     [](Site& s) { appendFile(s.work() + "/hitcove.cfg", "PRIOR_REPORTS: five\n"); }, 0, "", 1,
     "hitcove: hitcove.cfg:9: PRIOR_REPORTS: \"five\" is no number in the range 0 to 32767; "
     "taken as 0\n"},
    {"KeywordGivenTwice",
     [](Site& s) {
       // Both lines are appended, as 9 and 10. The first value stays in force and the message
       // points at the later line.
       appendFile(s.work() + "/hitcove.cfg", "PAGE_TITLE: First\nPAGE_TITLE: Second\n");
     },
     0, "", 1, "hitcove: hitcove.cfg:10: PAGE_TITLE: is given again; the one on line 9 counts\n"},
    {"NulByteInALine",
     [](Site& s) { editConfig(s, "USER_ID: jdoe", std::string("USER_ID: jd\0oe", 14)); }, 0, "", 1,
     "hitcove: hitcove.cfg:7: a NUL byte ends this line early; only \"USER_ID: jd\" is read\n", 0},
    {"MissingLog",
     [](Site& s) {
       // The missing log stands first in the list, so the one entry found shows that the run goes
       // on to the logs behind it.
       editConfig(s, "WWW_LOG_LIST: access.log", "WWW_LOG_LIST: acces.log access.log");
     },
     0, "", 1, "hitcove: {logs}/acces.log: No such file or directory; not read\n"},
    {"LogThatIsADirectory",
     [](Site& s) {
       ::mkdir(s.log("old.log").c_str(), 0755);
       editConfig(s, "WWW_LOG_LIST: access.log", "WWW_LOG_LIST: old.log access.log");
     },
     0, "", 1, "hitcove: {logs}/old.log: is a directory, not a regular file; not read\n"},
    {"LogThatIsANamedPipe",
     [](Site& s) {
       ::mkfifo(s.log("pipe.log").c_str(), 0644);
       // Opening a named pipe to read normally waits for a writer, and none comes here: the run
       // has to tell the kind of file before it reads, or this test would hang.
       editConfig(s, "WWW_LOG_LIST: access.log", "WWW_LOG_LIST: pipe.log access.log");
     },
     0, "", 1, "hitcove: {logs}/pipe.log: is a named pipe, not a regular file; not read\n"},
    {"LogThatIsADevice",
     [](Site& s) {
       // The device is reached through a symbolic link, so the kind that counts is that of the
       // link's target. Reading /dev/zero would never come to an end. A failed ASSERT leaves only
       // this lambda, not the test that called it.
       ASSERT_EQ(::symlink("/dev/zero", s.log("zero.log").c_str()), 0);
       editConfig(s, "WWW_LOG_LIST: access.log", "WWW_LOG_LIST: zero.log access.log");
     },
     0, "", 1, "hitcove: {logs}/zero.log: is a device, not a regular file; not read\n"},
    {"LogOfAnotherLayout",
     [](Site& s) {
       // The lines stay in the default layout while the configuration asks for GN. One line for a
       // and nine for b make the ten that the message speaks of. Nothing is counted, yet the run
       // succeeds and saves its database.
       editConfig(s, "WWW_LOG_TYPE: default", "WWW_LOG_TYPE: GN");
       std::string lines;
       for (int i = 0; i < 9; ++i) lines += visit("b.example.de");
       writeFile(s.log("access.log"), visit("a.example.de") + lines);
     },
     0,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...Done!\nProcessing new logfile entries...0 found - Done!\n"
     "Saving the new site database...Done!\nBuilding HTML page...Done!\n"
     "Copying HTML page to {html}/stats.html...Done!\n\nPage Statistics Summary:\n"
     "   Unique visits today: 0 (0 total)\n   Unique visits: 0 (0 total)\n",
     0,
     "hitcove: {logs}/access.log: none of the first 10 lines read fits the \"GN\" layout of "
     "WWW_LOG_TYPE (no site or time can be taken from them); the lines seem to be in the "
     "\"default\" layout; the log is not read and its position is kept, so the next run reads "
     "these lines again\n"},
    {"EntriesDatedInTheFuture",
     [](Site& s) {
       // Appended to the one visit already there: three entries are found, but only that visit is
       // counted. The two later ones share a single message, which gives their number and the time
       // and log of the first.
       appendFile(s.log("access.log"),
                  logLine("f.example.de", "24/Dec/2026:12:00:01", "/~jdoe/") +
                      logLine("g.example.de", "25/Dec/2026:09:00:00", "/~jdoe/"));
     },
     0, "", 3,
     "hitcove: 2 log entries are dated later than a day from now and not counted (the first: "
     "Dec 24, 2026 12:00:01 in {logs}/access.log)\n"},
    {"WorkingDirectoryAnyoneMayWrite", [](Site& s) { ::chmod(s.work().c_str(), 0757); }, 0, "", 1,
     "hitcove: {work}: anyone may write this working directory, so a planted hitcove.pid, "
     "database or fragment would act on your page (chmod o-w)\n"},
    {"WorkingDirectoryItsGroupMayWrite", [](Site& s) { ::chmod(s.work().c_str(), 0775); }, 0, "", 1,
     "hitcove: {work}: its group may write this working directory, so a planted hitcove.pid, "
     "database or fragment would act on your page (chmod g-w)\n"},
    {"WorkingDirectoryItsGroupAndAnyoneMayWrite", [](Site& s) { ::chmod(s.work().c_str(), 0777); },
     0, "", 1,
     "hitcove: {work}: its group and anyone may write this working directory, so a planted "
     "hitcove.pid, database or fragment would act on your page (chmod go-w)\n"},
    {"CleanRunSaysNothing", [](Site&) {}, 0, "", 1, ""},
};

// GoogleTest makes the name part of the test's name, so it may hold only letters, digits and
// underscores and must be unique within its table.
std::string caseName(const ::testing::TestParamInfo<DiagnosticCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Failures, DiagnosticRunTest, ::testing::ValuesIn(kFailures), caseName);
INSTANTIATE_TEST_SUITE_P(Warnings, DiagnosticRunTest, ::testing::ValuesIn(kWarnings), caseName);

// A cron job mails both streams as one: a warning of the log phase comes
// after the words standard output wrote before it, though they are not
// flushed as they go.
TEST(DiagnosticOrderTest, BothStreamsInOneFileKeepTheOrderTheyWereWrittenIn) {
  Site site;
  site.configure({"access.log"});
  std::string lines;
  // More than 2048 lines, so that the progress numbers 1024 and 2048 are both written before the
  // warning. Identical lines within one run each count as a visit: 2500 visits of one site.
  for (int i = 0; i < 2500; ++i) lines += visit("a.example.de");
  // The entry from the future comes last: it is the 2501st found and is not counted.
  writeFile(site.log("access.log"),
            lines + logLine("g.example.de", "25/Dec/2026:09:00:00", "/~jdoe/"));
  RunOptions options;
  options.cwd = site.work();
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.fake_time = e2e::kNow;
  // One path for both streams. Standard output to a file is normally held in a buffer while
  // standard error is not, so the warning would land ahead of the earlier words unless the run
  // writes these out first.
  options.output_file = site.root() + "/both.txt";
  options.error_file = options.output_file;
  RunResult r = testing_support::waitHitcove(testing_support::startHitcove(options));
  ASSERT_EQ(r.status, 0);
  std::string transcript = e2e::fullTranscript(site, 2501, 1, 2500, 1, 2500);
  // Four backspaces take the cursor back over each four-digit number, so on a terminal the next
  // one covers it. In the file every byte remains and has to be expected.
  const std::string counted = "1024\b\b\b\b2048\b\b\b\b2501 found - Done!\n";
  const std::string found = "2501 found - Done!\n";
  // The transcript has no progress numbers and no warning, so its found line is replaced by one
  // with both. The warning belongs directly behind that line, before the words about saving.
  transcript.replace(transcript.find(found), found.size(),
                     counted +
                         "hitcove: 1 log entry is dated later than a day from now and not "
                         "counted (the first: Dec 25, 2026 09:00:00 in " +
                         site.log("access.log") + ")\n");
  EXPECT_EQ(testing_support::readFile(options.output_file), transcript);
}

// All three places are empty: the current directory is the site's root, the environment has no
// HITCOVE_CONFIG, and HOME is the log directory, which holds no configuration. The run ends before
// it says that it loads anything, unlike the failures in the table above.
TEST(DiagnosticLocateTest, NoConfigurationNamesThePlacesTried) {
  Site site;
  RunOptions o;
  o.cwd = site.root();
  o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", site.logs()}};
  o.fake_time = e2e::kNow;
  RunResult r = site.runWith(o);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, "\n***** Unable to locate \"hitcove.cfg\"...\n");
  EXPECT_EQ(r.errors,
            "hitcove: no configuration file: hitcove.cfg is not in the current "
            "directory, HITCOVE_CONFIG is not set and there is no " +
                site.logs() + "/hitcove.cfg\n");
}

// Once the variable is set, its file is the one to load: the failure is that of loading, not of
// locating, and the message adds where the name came from.
TEST(DiagnosticLocateTest, ConfigurationVariableNamingAMissingFileSaysSo) {
  Site site;
  RunOptions o;
  o.cwd = site.root();
  o.env = {{"PATH", "/usr/bin:/bin"}, {"HITCOVE_CONFIG", site.root() + "/none.cfg"}};
  o.fake_time = e2e::kNow;
  RunResult r = site.runWith(o);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kLoadFailure);
  EXPECT_EQ(r.errors, "hitcove: " + site.root() +
                          "/none.cfg: No such file or directory (the file HITCOVE_CONFIG names)\n");
}

// Both lists take 16 entries, and the rest is left out with a warning while the run ends with 0.
// Counting from 1 makes each name tell its place, so 17 and 18 are the ones to be named.
TEST(DiagnosticListTest, LogsAndPagesBeyondTheListsAreNamed) {
  Site site;
  std::vector<std::string> logs;
  std::string pages = "WWW_PAGE_LIST:";
  for (int i = 1; i <= 18; ++i) {
    logs.push_back(testing_support::numbered("a", i) + ".log");
    // Every log exists, so no message about a missing file mixes with the two expected.
    writeFile(site.log(logs.back()), visit("a.example.de"));
    // Appended in steps: GCC 12 warns (-Wrestrict) about " " + text.
    pages += ' ';
    pages += testing_support::numbered("/p", i);
    pages += ' ';
    pages += testing_support::numbered("P", i);
  }
  site.configure(logs, pages + "\n");
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.errors,
            "hitcove: hitcove.cfg:5: WWW_LOG_LIST: more than 16 logs; left out: a17.log a18.log\n"
            "hitcove: hitcove.cfg:9: WWW_PAGE_LIST: more than 16 pages; left out: \"/p17\" "
            "\"/p18\"\n");
}

// Neither log is ever written, which leaves the directory empty and lets rmdir remove it. One
// message stands for both logs, and the run still ends with 0.
TEST(DiagnosticListTest, MissingLogDirectoryIsReportedOnceForAllItsLogs) {
  Site site;
  site.configure({"access.log", "access.log.1"});
  ::rmdir(site.logs().c_str());
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors, "hitcove: hitcove.cfg: WWW_LOG_DIRECTORY: " + site.logs() +
                          ": No such file or directory; no log can be read\n");
}

// A report named like the database would replace it with the report, and
// the next run could not load it: the parameters are refused, and nothing
// in either directory changes.
TEST(DiagnosticOwnFilesTest, ReportNamedLikeTheDatabaseFailsTheParametersAndKeepsTheDatabase) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), visit("a.example.de"));
  // A complete run comes first, so that there are a database and a page that the refused run could
  // damage.
  ASSERT_EQ(site.run().status, 0);
  const std::string database = site.database();
  const std::vector<std::string> work = testing_support::listDir(site.work());
  const std::string page = readFile(site.html() + "/stats.html");
  appendFile(site.work() + "/hitcove.cfg", "JSON_OUTPUT: hitcove.db\n");
  // An unread visit is waiting: had the second run gone past its parameters, it would have counted
  // b and changed the database and the lists compared below.
  appendFile(site.log("access.log"), visit("b.example.de"));
  RunResult r = site.run();
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.output, kLoadFailure);
  EXPECT_EQ(r.errors,
            "hitcove: hitcove.cfg:9: JSON_OUTPUT: \"hitcove.db\" names the site database (" +
                site.work() + "/hitcove.db); the report needs a name of its own\n");
  // The database is compared by content and the directories by their names, so neither a new
  // _hitcove.db nor a temporary file or a lock may be left.
  EXPECT_EQ(site.database(), database);
  EXPECT_EQ(testing_support::listDir(site.work()), work);
  EXPECT_EQ(testing_support::listDir(site.html()), std::vector<std::string>{"stats.html"});
  EXPECT_EQ(readFile(site.html() + "/stats.html"), page);
}

}  // namespace
