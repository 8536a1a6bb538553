// End-to-end runs with COUNTRY_DATABASE: addresses get the country of the
// database (tests/fixtures/country-test.mmdb), names keep country.txt's,
// the owner's own country stays unlabelled, and a missing or damaged
// database is reported on standard error while the run goes on as without
// one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace {

using e2e::logLine;
using e2e::Site;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::writeFile;

// The order matters: the label lists in the tests are matched to these sites by index, and the 8
// in the expected transcripts is this list's length. A site added here needs a label in both lists
// and a higher count.
const std::vector<std::string> kSites = {
    "192.0.2.7",      "2001:db8:1::5",       "::ffff:198.51.100.9", "100.64.0.1",
    "www.example.de", "proxy.example.co.uk", "203.0.113.5",         "::ffff:10.0.0.12",
};

class CountryRunTest : public ::testing::Test {
 protected:
  void configure(const std::string& database) { configureSite(site_, database); }
  // Takes the Site as a parameter because the damaged-database test makes a new one for each case,
  // while the other test goes through configure() to the fixture's own.
  static void configureSite(Site& site, const std::string& database) {
    site.configure({"access.log"},
                   "COUNTRY_NAMES: enabled\nCOUNTRY_ID: US\nFULL_LIST: enabled\n"
                   "JSON_OUTPUT: stats.json\nCOUNTRY_DATABASE: \"" +
                       database + "\"\n");
    writeFile(site.work() + "/country.txt", "DE Germany\nUK United Kingdom\n12 Twelve\n\n");
    std::string log;
    for (const std::string& s : kSites) log += logLine(s, "22/Dec/2026:10:00:00", "/~jdoe/");
    writeFile(site.log("access.log"), log);
  }

  // The comprehensive list's lines, one for each site of kSites with its label.
  static std::string fullList(const std::vector<std::string>& labels) {
    std::string text;
    for (std::size_t i = 0; i < kSites.size(); ++i) {
      text += "<LI><B>" + kSites[i] + (labels[i].empty() ? "" : " (" + labels[i] + ")") +
              ":</B> First Visit Today\n";
    }
    return text;
  }

  Site site_;
};

TEST_F(CountryRunTest, AddressesTakeTheDatabasesCountryAndNamesTheTables) {
  writeFile(site_.work() + "/geo.mmdb",
            readFile(testing_support::fixturePath("country-test.mmdb")));
  configure("geo.mmdb");  // taken in the working directory
  RunResult r = site_.run();
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, e2e::fullTranscript(site_, 8, 8, 8, 8, 8));
  EXPECT_EQ(r.errors, "");
  EXPECT_NE(site_.page().find(
                fullList({"Germany", "Canada", "France", "", "Germany", "United Kingdom", "", ""})),
            std::string::npos)
      << site_.page();
  const std::string json = readFile(site_.work() + "/stats.json");
  for (const char* entry : {
           "{\"site\":\"192.0.2.7\",\"country\":\"DE\",\"country_name\":\"Germany\"",
           "{\"site\":\"::ffff:198.51.100.9\",\"country\":\"FR\",\"country_name\":\"France\"",
           "{\"site\":\"100.64.0.1\",\"country\":null,\"country_name\":null",
           "{\"site\":\"www.example.de\",\"country\":\"DE\",\"country_name\":\"Germany\"",
           "{\"site\":\"203.0.113.5\",\"country\":\"US\",\"country_name\":\"United States\"",
           "{\"site\":\"::ffff:10.0.0.12\",\"country\":null,\"country_name\":null",
       }) {
    EXPECT_NE(json.find(entry), std::string::npos) << entry << "\n" << json;
  }
}

TEST_F(CountryRunTest, MissingOrDamagedDatabaseIsReportedAndLabelsStayAsWithoutOne) {
  const std::string good = readFile(testing_support::fixturePath("country-test.mmdb"));
  struct Case {
    const char* what;
    std::string content;  // empty: no file
    const char* reason;
  } cases[] = {
      {"missing", "", "No such file or directory"},
      {"cut in half", good.substr(0, good.size() / 2), ""},
      {"not a database", "DE Germany\n", ""},
  };
  for (const Case& c : cases) {
    // A new Site for each case, since a database saved by an earlier run would change the counts
    // of 8.
    Site site;
    const std::string path = site.work() + "/geo.mmdb";
    if (!c.content.empty()) writeFile(path, c.content);
    configureSite(site, path);
    RunResult r = site.run();
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string& line = r.errors;
    // rfind with position 0 can match only at the start of the string, so this tests for a prefix.
    EXPECT_EQ(line.rfind("hitcove: " + path + ": ", 0), 0u) << c.what << "\n" << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find("; the country database is not used\n"), std::string::npos) << line;
    // The first newline must also be the last character, which proves that exactly one line was
    // written.
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(r.output, e2e::fullTranscript(site, 8, 8, 8, 8, 8)) << c.what;
    EXPECT_NE(
        site.page().find(fullList({"", "", "", "", "Germany", "United Kingdom", "", "Twelve"})),
        std::string::npos)
        << c.what << "\n"
        << site.page();
  }
}

}  // namespace
