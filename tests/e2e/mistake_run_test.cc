// The mistakes of a new owner's first hour, each run by the real binary: the
// line on standard error that names it, and what the data is afterwards.
// Once the mistake is put right as the line says, every visit is counted.
// The command line's --help, -h and --version answer without touching a
// file.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::editConfig;
using e2e::expand;
using e2e::logLine;
using e2e::Site;
using testing_support::appendFile;
using testing_support::hitcoveBinary;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

const char* const kLoadFailure =
    "\nLoading the configuration...\n***** Unable to load the parameters...\n";

// A log of lines lines: visits of the home page by `visits` sites, the rest
// requests for another user's page, all of this morning.
std::string logOf(int lines, int visits, const std::string& first_host = "v") {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += i < visits ? logLine(testing_support::numbered(first_host.c_str(), i) + ".example.de",
                                 "22/Dec/2026:10:00:00", "/~jdoe/")
                       : logLine("crawler.example.com", "22/Dec/2026:09:00:00", "/~other/");
  }
  return text;
}

RunOptions optionsFor(const Site& site) {
  RunOptions o;
  o.cwd = site.work();
  o.env = {{"PATH", "/usr/bin:/bin"}};
  o.fake_time = e2e::kNow;
  return o;
}

void removeStateFiles(const Site& site) {
  for (const char* name : {"hitcove.db", "_hitcove.db", "hitcove.pos"}) {
    std::filesystem::remove(site.work() + "/" + name);
  }
}

// A USER_ID that names no page anyone asks for: the runs read every line and
// count nothing; the warnings name USER_ID, the home page looked for and the
// files to remove. With USER_ID put right and those files removed, the same
// lines are read again and every visit is counted once.
struct UserIdCase {
  const char* name;
  const char* wrong;   // the line that stands for "USER_ID: jdoe"
  int runs;            // runs with the wrong id, each over 1010 more lines
  std::string errors;  // standard error of the last of them
};

class UserIdRunTest : public ::testing::TestWithParam<UserIdCase> {};

TEST_P(UserIdRunTest, WarningNamesTheHomePageAndTheFixCountsEveryVisit) {
  const UserIdCase& c = GetParam();
  Site site;
  site.configure({"access.log"});
  editConfig(site, "USER_ID: jdoe", c.wrong);
  RunResult r;
  for (int run = 0; run < c.runs; ++run) {
    appendFile(site.log("access.log"), logOf(1010, 3, run == 0 ? "a" : "b"));
    r = site.run();
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, e2e::fullTranscript(site, 1010, 0, 0, 0, 0));
  }
  EXPECT_EQ(r.errors, expand(site, c.errors));

  editConfig(site, c.wrong, "USER_ID: jdoe");
  removeStateFiles(site);
  const unsigned long visits = 3ul * static_cast<unsigned long>(c.runs);
  r = site.run();
  EXPECT_EQ(r.status, 0);
  const unsigned long found = 1010ul * static_cast<unsigned long>(c.runs);
  std::string transcript = e2e::fullTranscript(site, found, visits, visits, visits, visits);
  // The progress count after the 1024th line.
  if (found >= 1024) transcript.insert(transcript.find(" found - Done!") - 4, "1024\b\b\b\b");
  EXPECT_EQ(r.output, transcript);
  EXPECT_EQ(r.errors, "");
}

const std::string kRemoveFirst =
    "and the database holds no visit yet: is USER_ID the user name in your page's address? "
    "Once it is, remove hitcove.db and hitcove.pos from {work} to read the same lines again "
    "(nothing is lost: the next run counts them all into a new database)\n";

const UserIdCase kUserIdCases[] = {
    {"Typo", "USER_ID: jdeo", 1,
     "hitcove: none of the 1010 log lines read requests \"/~jdeo/\", the home page of USER_ID "
     "\"jdeo\", " +
         kRemoveFirst},
    {"TildeBeforeTheName", "USER_ID: ~jdoe", 1,
     "hitcove: hitcove.cfg:7: USER_ID: \"~jdoe\" holds \"~\": the home page searched for is "
     "\"/~~jdoe/\"; write the user name alone (USER_ID: jdoe)\n"
     "hitcove: none of the 1010 log lines read requests \"/~~jdoe/\", the home page of USER_ID "
     "\"~jdoe\", " +
         kRemoveFirst},
    {"PageAddressForTheName", "USER_ID: /~jdoe/", 1,
     "hitcove: hitcove.cfg:7: USER_ID: \"/~jdoe/\" holds \"~\" and \"/\": the home page searched "
     "for is \"/~/~jdoe//\"; write the user name alone (USER_ID: jdoe)\n"
     "hitcove: none of the 1010 log lines read requests \"/~/~jdoe//\", the home page of USER_ID "
     "\"/~jdoe/\", " +
         kRemoveFirst},
    {"FullNameInQuotes", "USER_ID: \"jane doe\"", 1,
     "hitcove: hitcove.cfg:7: USER_ID: \"jane doe\" holds a blank: the home page searched for is "
     "\"/~jane doe/\"; write the user name alone, as your page's address /~NAME/ has it\n"
     "hitcove: none of the 1010 log lines read requests \"/~jane doe/\", the home page of USER_ID "
     "\"jane doe\", " +
         kRemoveFirst},
    // The second run loaded the first one's database, which its save keeps
    // as the previous generation: a run without hitcove.db would load that.
    {"TypoForTwoRuns", "USER_ID: jdeo", 2,
     "hitcove: none of the 1010 log lines read requests \"/~jdeo/\", the home page of USER_ID "
     "\"jdeo\", and the database holds no visit yet: is USER_ID the user name in your page's "
     "address? Once it is, remove hitcove.db, _hitcove.db and hitcove.pos from {work} to read "
     "the same lines again (nothing is lost: the next run counts them all into a new "
     "database)\n"},
};

std::string userIdCaseName(const ::testing::TestParamInfo<UserIdCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Mistakes, UserIdRunTest, ::testing::ValuesIn(kUserIdCases),
                         userIdCaseName);

// Below 1000 lines, over a database that holds visits, or once a line asks
// for the home page, nothing points at USER_ID; a watched page's requests
// are no home-page requests and do not keep the warning away.
TEST(UserIdQuietTest, OnlyManyLinesWithoutAHomePageIntoAnEmptyDatabaseAreTold) {
  struct Case {
    const char* what;
    int lines;
    int visits;
    bool visited_before;
    bool watched;
    bool told;
  };
  const Case cases[] = {
      {"999 lines", 999, 0, false, false, false},
      {"1000 lines", 1000, 0, false, false, true},
      {"one home-page visit", 1000, 1, false, false, false},
      {"visits on record", 1000, 0, true, false, false},
      {"watched-page requests only", 1000, 0, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.configure({"access.log"}, "WWW_PAGE_LIST: /~other/ Other\n");
    if (c.visited_before) {
      writeFile(site.log("access.log"), logOf(1, 1, "old"));
      ASSERT_EQ(site.run().errors, "");
    }
    if (!c.watched) editConfig(site, "WWW_PAGE_LIST: /~other/ Other\n", "");
    editConfig(site, "USER_ID: jdoe", "USER_ID: jdeo");
    appendFile(site.log("access.log"), logOf(c.lines, 0));
    if (c.visits > 0) {
      appendFile(site.log("access.log"),
                 logLine("x.example.de", "22/Dec/2026:10:00:00", "/~jdeo/"));
    }
    RunResult r = site.run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.errors.find("USER_ID") != std::string::npos, c.told) << r.errors;
  }
}

// Each mistake of the configuration or of the machine: the run's standard
// error, then what the run put into the files; after the fix, every visit.
struct MistakeCase {
  const char* name;
  std::function<void(Site&)> make;  // the mistake, on a site with three visits
  int status;
  std::string output;  // the whole standard output
  std::string errors;
  std::function<void(const Site&)> check;  // the files after the run
  std::function<void(Site&)> fix;
  unsigned long found_after;  // lines the run after the fix reads
};

class MistakeRunTest : public ::testing::TestWithParam<MistakeCase> {};

TEST_P(MistakeRunTest, StandardErrorNamesTheMistakeAndTheFixCountsEveryVisit) {
  const MistakeCase& c = GetParam();
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), logOf(5, 3));
  c.make(site);
  RunResult r = site.runWith(optionsFor(site));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.output, expand(site, c.output));
  EXPECT_EQ(r.errors, expand(site, c.errors));
  c.check(site);

  c.fix(site);
  r = site.runWith(optionsFor(site));
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, e2e::fullTranscript(site, c.found_after, 3, 3, 3, 3));
  EXPECT_EQ(r.errors, "");
}

const MistakeCase kMistakes[] = {
    // Nothing is read before the parameters fail: the next run reads it all.
    {"MissingWorkingDirectory",
     [](Site& s) {
       editConfig(s, "WORK_DIRECTORY: \"" + s.work() + "\"",
                  "WORK_DIRECTORY: \"" + s.root() + "/stats\"");
       editConfig(s, "HTML_DIRECTORY: \"" + s.html() + "\"",
                  "HTML_DIRECTORY: \"" + s.root() + "/stats\"");
     },
     255, kLoadFailure,
     "hitcove: hitcove.cfg:3: WORK_DIRECTORY: the working directory {root}/stats does not exist; "
     "create it (mkdir -p {root}/stats) or correct the path\n",
     [](const Site& s) {
       EXPECT_FALSE(std::filesystem::exists(s.root() + "/stats"));
       EXPECT_EQ(testing_support::listDir(s.work()), std::vector<std::string>{"hitcove.cfg"});
     },
     [](Site& s) {
       editConfig(s, "WORK_DIRECTORY: \"" + s.root() + "/stats\"",
                  "WORK_DIRECTORY: \"" + s.work() + "\"");
       editConfig(s, "HTML_DIRECTORY: \"" + s.root() + "/stats\"",
                  "HTML_DIRECTORY: \"" + s.html() + "\"");
     },
     5},
    {"WorkingDirectoryThatIsAFile",
     [](Site& s) {
       writeFile(s.root() + "/stats", "");
       editConfig(s, "WORK_DIRECTORY: \"" + s.work() + "\"",
                  "WORK_DIRECTORY: \"" + s.root() + "/stats\"");
     },
     255, kLoadFailure,
     "hitcove: hitcove.cfg:3: WORK_DIRECTORY: the working directory {root}/stats is a file, not "
     "a directory\n",
     [](const Site& s) {
       EXPECT_EQ(readFile(s.root() + "/stats"), "");
       EXPECT_EQ(testing_support::listDir(s.work()), std::vector<std::string>{"hitcove.cfg"});
     },
     [](Site& s) {
       ::unlink((s.root() + "/stats").c_str());
       editConfig(s, "WORK_DIRECTORY: \"" + s.root() + "/stats\"",
                  "WORK_DIRECTORY: \"" + s.work() + "\"");
     },
     5},
    // The visits are counted and saved; only the copy fails, and the next
    // run copies the page.
    {"MissingHtmlDirectory", [](Site& s) { ::rmdir(s.html().c_str()); }, 255,
     "\nLoading the configuration...Done!\nChecking for another running copy...Done!\n"
     "Loading the site database...Done!\nProcessing new logfile entries...5 found - Done!\n"
     "Saving the new site database...Done!\nBuilding HTML page...Done!\n"
     "Copying HTML page to {html}/stats.html...\n***** Unable to copy the HTML page...\n",
     "hitcove: hitcove.cfg:4: HTML_DIRECTORY: the HTML directory {html} does not exist, so the "
     "page cannot be copied there; create it (mkdir -p {html}) or correct the path\n"
     "hitcove: cannot copy the page: {html}/stats.html.tmp: No such file or directory\n",
     [](const Site& s) {
       EXPECT_NE(s.page().find("<TITLE>"), std::string::npos);
       EXPECT_FALSE(std::filesystem::exists(s.html()));
     },
     [](Site& s) { ::mkdir(s.html().c_str(), 0755); }, 0},
};

std::string mistakeCaseName(const ::testing::TestParamInfo<MistakeCase>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Configuration, MistakeRunTest, ::testing::ValuesIn(kMistakes),
                         mistakeCaseName);

// A one-word keyword followed by more words on its line takes the first
// word, as it always did, and says so: the page's title is "Jane".
TEST(OneWordRunTest, WordsAfterTheFirstAreNamedAndQuotesKeepThem) {
  Site site;
  site.configure({"access.log"}, "PAGE_TITLE: Jane Doe stats\n");
  writeFile(site.log("access.log"), logOf(5, 3));
  RunResult r = site.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 5, 3, 3, 3, 3));
  EXPECT_EQ(r.errors,
            "hitcove: hitcove.cfg:9: PAGE_TITLE: only the first word \"Jane\" is taken, and \"Doe "
            "stats\" after it is not read; double quotes keep every word: PAGE_TITLE: \"Jane Doe "
            "stats\"\n");
  EXPECT_NE(site.page().find("<TITLE>Jane</TITLE>"), std::string::npos);

  editConfig(site, "PAGE_TITLE: Jane Doe stats", "PAGE_TITLE: \"Jane Doe stats\"");
  r = site.run();
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(site.page().find("<TITLE>Jane Doe stats</TITLE>"), std::string::npos);
}

// Logs of root and the group adm, mode 0640, as Debian's web servers write
// them, read by an owner outside that group: in a directory the owner may
// search, and in one of root:adm 0750 as Debian's apache2 has it. The line
// names the group and the other ways in; nothing is read and no position
// moves. In the group, the next run reads every line.
TEST(UnreadableLogRunTest, GroupAndOtherWaysAreNamedAndMembershipReadsEveryLine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const struct group* adm = ::getgrnam("adm");
  if (adm == nullptr) GTEST_SKIP() << "no group adm";
  const gid_t adm_gid = adm->gr_gid;
  struct Case {
    const char* what;
    mode_t dir_mode;
    std::string errors;  // {logs} stands for the log directory
  };
  const Case cases[] = {
      {"log the owner may not read", 0755,
       "hitcove: {logs}/access.log.1: Permission denied; an administrator can let nobody read "
       "it: add nobody to the log's group adm (usermod -aG adm nobody, from the next login on; "
       "nobody then reads every file of that group), give nobody the logs alone (setfacl -m "
       "u:nobody:r {logs}/access.log.1, and setfacl -d -m u:nobody:r {logs} for the logs a "
       "rotation makes) or make a copy nobody may read; until then this log and the ones after "
       "it are not read, and they keep their positions\n"},
      {"directory the owner may not search", 0750,
       "hitcove: {logs}/access.log.1: Permission denied; an administrator can let nobody read "
       "it: add nobody to the group adm of {logs} (usermod -aG adm nobody, from the next login "
       "on; nobody then reads every file of that group), give nobody the logs alone (setfacl -R "
       "-m u:nobody:rX {logs}, and setfacl -d -m u:nobody:r {logs} for the logs a rotation "
       "makes) or make a copy nobody may read; until then it is not read\n"
       "hitcove: {logs}/access.log: Permission denied; not read, as {logs}/access.log.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Site site;
    site.configure({"access.log.1", "access.log"});
    writeFile(site.log("access.log.1"), logOf(5, 3));
    writeFile(site.log("access.log"), logOf(4, 2, "w"));
    // A copy of the program in the site, which the other user may run
    // wherever the build stands (a checkout below a private directory).
    const std::string program = site.root() + "/hitcove";
    std::filesystem::copy_file(hitcoveBinary(), program);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(site.root())) {
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(site.root().c_str(), 65534, 65534), 0);
    for (const std::string& path :
         {site.log("access.log.1"), site.log("access.log"), site.logs()}) {
      ASSERT_EQ(::chown(path.c_str(), 0, adm_gid), 0);
      ASSERT_EQ(::chmod(path.c_str(), path == site.logs() ? c.dir_mode : 0640), 0);
    }
    RunOptions o = optionsFor(site);
    o.run_as_user = 65534;
    o.run_as_group = 65534;
    o.binary = program;

    RunResult r = site.runWith(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, e2e::fullTranscript(site, 0, 0, 0, 0, 0));
    EXPECT_EQ(r.errors, expand(site, c.errors));

    o.extra_groups = {static_cast<unsigned>(adm_gid)};
    r = site.runWith(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, e2e::fullTranscript(site, 9, 5, 5, 5, 5));
    EXPECT_EQ(r.errors, "");
  }
}

// Every file below root with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    files[entry.path().string()] = entry.is_regular_file() ? readFile(entry.path()) : "(dir)";
  }
  return files;
}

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

// --help, -h and --version print their text and end with 0, with a
// configuration and new lines in reach and another run's lock in place:
// not a file is read, written or locked.
TEST(CommandLineRunTest, HelpAndVersionLeaveEveryFileAsItWas) {
  struct Case {
    std::vector<std::string> args;
    std::string output;
    std::string errors;
  };
  const Case cases[] = {
      {{"--help"}, kUsage, ""},
      {{"-h"}, kUsage, ""},
      {{"--version"}, "hitcove 2.3.0 (Beta)\n", ""},
      {{"--version", "--help"},
       "hitcove 2.3.0 (Beta)\n",
       "hitcove: the argument \"--help\" is ignored (hitcove knows only --help, -h and "
       "--version)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    Site site;
    site.configure({"access.log"});
    writeFile(site.log("access.log"), logOf(5, 3));
    ASSERT_EQ(site.run().status, 0);
    appendFile(site.log("access.log"), logOf(2, 2, "w"));
    e2e::LockHolder lock(site.work() + "/hitcove.pid", "Hitcove running...\n");
    ASSERT_TRUE(lock.holding());
    const std::map<std::string, std::string> before = snapshot(site.root());
    RunOptions o = optionsFor(site);
    o.args = c.args;
    RunResult r = site.runWith(o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.errors, c.errors);
    EXPECT_EQ(snapshot(site.root()), before);
  }
}

// Without a configuration anywhere, the usage is still the answer.
TEST(CommandLineRunTest, HelpNeedsNoConfiguration) {
  Site site;
  RunOptions o;
  o.cwd = site.root();
  o.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", site.logs()}};
  o.args = {"--help"};
  RunResult r = site.runWith(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_EQ(r.errors, "");
}

// Any other argument is named and ignored: the run is the run without it.
TEST(CommandLineRunTest, OtherArgumentsAreNamedAndTheRunGoesOnAsWithout) {
  Site site;
  site.configure({"access.log"});
  writeFile(site.log("access.log"), logOf(5, 3));
  RunOptions o = optionsFor(site);
  o.args = {"-v", "stats"};
  RunResult r = site.runWith(o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, e2e::fullTranscript(site, 5, 3, 3, 3, 3));
  EXPECT_EQ(r.errors,
            "hitcove: the argument \"-v\" is ignored (hitcove knows only --help, -h and "
            "--version)\n"
            "hitcove: the argument \"stats\" is ignored (hitcove knows only --help, -h and "
            "--version)\n");
}

}  // namespace
