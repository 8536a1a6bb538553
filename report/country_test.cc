/*
 * Checks how a site name or address is turned into a country, from two sources: the country.txt
 * table and a country database file. One fixture writes country.txt into a temporary directory,
 * points work_dir at it and loads the table; a second builds on it, adds the database settings and
 * collects diagnostic lines. The table, the settings and the open database are globals that
 * outlive a test, so each fixture sets them up in a fixed order and clears them afterwards. Two
 * randomised tests hold the address parser against inet_pton.
 */
#include "report/country.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "report/geoip.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;

// Googletest makes a new fixture object for each test, so dir_ is a new directory every time,
// while the table that initCountryCode fills is shared by the whole program.
class CountryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    // Set after the reset, so that the reset cannot undo it. load writes into dir_, and
    // initCountryCode finds the file there only through work_dir.
    copyText(work_dir, sizeof work_dir, dir_.path().c_str());
  }
  void TearDown() override {
    // Leave an empty table behind for the other tests of this program.
    testing_support::writeFile(dir_.file("country.txt"), "\n");
    // Writing the file is not enough: country_list keeps its entries until the next load. The
    // single empty line ends the table before its first entry.
    initCountryCode();
  }

  // Returns what initCountryCode returns: 0 when an empty line ended the table, -1 when the file
  // ended without one or the slots ran out. Entries read before a -1 stay usable.
  Long load(const std::string& content) {
    testing_support::writeFile(dir_.file("country.txt"), content);
    return initCountryCode();
  }

  // The label found for a site, or "-" when there is none.
  static std::string labelOf(const char* site) {
    const CountryCodeEntry* entry = getCountryCode(site);
    // "-" keeps a missing entry apart from an entry with an empty label, which a line such as "BE
    // " produces.
    return entry == nullptr ? "-" : entry->label;
  }

  static int entryCount() {
    // Entries fill the slots from 0 without gaps, so the first null ends the count. The bound is
    // tested first because a full table has no null slot to stop at.
    int n = 0;
    while (n < kCountrySlots && country_list[n] != nullptr) ++n;
    return n;
  }

  TempDir dir_;
};

TEST_F(CountryTest, LookupFollowsTheDomainEnding) {
  // Of the two DE lines the first wins. The lower-case fr line is stored but matches neither .fr
  // nor .FR, whereas the site's own ending matches in either case.
  ASSERT_EQ(load("UK United Kingdom\n"
                 "DE Germany\n"
                 "12 Twelve\n"
                 "fr France\n"
                 "DE Deutschland\n"
                 "\n"),
            0);
  struct Case {
    const char* site;
    const char* label;
  } cases[] = {
      {"www.bbc.co.uk", "United Kingdom"},
      {"proxy.example.UK", "United Kingdom"},
      {"proxy.example.Uk", "United Kingdom"},
      {".uk", "United Kingdom"},
      {"www.example.com", "-"},
      {"host.example.u", "-"},
      {"hostuk", "-"},
      {"uk", "-"},
      {"", "-"},
      {"192.168.1.12", "-"},
      {"10.0.0.1", "-"},
      {"gw.net.12", "Twelve"},
      {"a.b.fr", "-"},
      {"a.b.FR", "-"},
      {"mail.firma.de", "Germany"},
      {"UK", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(labelOf(c.site), c.label) << c.site;
  EXPECT_EQ(getCountryCode(nullptr), nullptr);
  EXPECT_STREQ(getCountryCode("x.uk")->code, "UK");
}

TEST_F(CountryTest, EmptyFourthLineEndsTableWithThreeEntries) {
  EXPECT_EQ(load("AT Austria\nBE Belgium\nCH Switzerland\n\nDE Germany\n"), 0);
  EXPECT_EQ(entryCount(), 3);
  EXPECT_STREQ(country_list[0]->code, "AT");
  EXPECT_STREQ(country_list[2]->label, "Switzerland");
  EXPECT_EQ(labelOf("x.de"), "-");
  EXPECT_EQ(labelOf("x.ch"), "Switzerland");
}

TEST_F(CountryTest, FileWithoutEmptyLineGivesMinus1AndLookupsWork) {
  // The -1 tells only that no empty line was met. The last line has no newline and must still be
  // stored whole.
  EXPECT_EQ(load("AT Austria\nNL The Netherlands"), -1);
  EXPECT_EQ(entryCount(), 2);
  EXPECT_EQ(labelOf("x.at"), "Austria");
  EXPECT_EQ(labelOf("x.nl"), "The Netherlands");
}

TEST_F(CountryTest, MissingFileGivesMinus1AndEmptyTable) {
  // Fills the table first, so that the failing load below has an old entry to remove.
  ASSERT_EQ(load("AT Austria\n\n"), 0);
  std::remove(dir_.file("country.txt").c_str());
  EXPECT_EQ(initCountryCode(), -1);
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(labelOf("x.at"), "-");
}

TEST_F(CountryTest, SecondLoadStartsFromSlotZero) {
  ASSERT_EQ(load("AT Austria\nBE Belgium\n\n"), 0);
  ASSERT_EQ(load("CH Switzerland\n\n"), 0);
  // If the second load only overwrote slot 0, BE would remain in slot 1 and the count would be 2.
  EXPECT_EQ(entryCount(), 1);
  EXPECT_STREQ(country_list[0]->code, "CH");
  EXPECT_EQ(labelOf("x.at"), "-");
}

TEST_F(CountryTest, AnySingleSeparatorIsSkipped) {
  // The label starts at the fourth character whatever the third one is, so the second space after
  // BE belongs to the label.
  ASSERT_EQ(load("DE\tGermany\nAT-Austria\nBE  Belgium\n\n"), 0);
  EXPECT_EQ(labelOf("x.de"), "Germany");
  EXPECT_EQ(labelOf("x.at"), "Austria");
  EXPECT_EQ(labelOf("x.be"), " Belgium");
}

TEST_F(CountryTest, CrLfLineEndsAreRemoved) {
  // A line holding only a carriage return counts as empty once that is removed, so the table ends
  // before BE.
  ASSERT_EQ(load("DE Germany\r\nAT Austria\r\n\r\nBE Belgium\r\n"), 0);
  EXPECT_EQ(entryCount(), 2);
  EXPECT_EQ(labelOf("x.de"), "Germany");
}

TEST_F(CountryTest, LabelIsCutTo63Characters) {
  std::string label(100, 'x');
  ASSERT_EQ(load("LL " + label + "\n\n"), 0);
  EXPECT_EQ(labelOf("x.ll"), label.substr(0, 63));
}

TEST_F(CountryTest, LinesShorterThanThreeCharactersAreSkipped) {
  // "D" and "DE" are passed over without ending the table. "BE " has exactly three characters and
  // is kept with an empty label, so the three entries are AT, BE and CH.
  ASSERT_EQ(load("AT Austria\nD\nDE\nBE \nCH Switzerland\n\n"), 0);
  EXPECT_EQ(entryCount(), 3);
  EXPECT_EQ(labelOf("x.de"), "-");
  EXPECT_EQ(labelOf("x.be"), "");
  EXPECT_EQ(labelOf("x.ch"), "Switzerland");
}

TEST_F(CountryTest, OverlongLineGivesOneEntry) {
  // The rest of a line beyond 255 characters is not taken for another line,
  // and an exactly 255-character line does not end the table.
  std::string longline = "LL " + std::string(252, 'y') + "ZZ Rest";
  // 3 + 252 = 255 characters, which leaves only the newline to be read; that must not pass for an
  // empty line. In longline the ZZ begins right after character 255, where a careless reader would
  // start a new entry.
  std::string exact = "EX " + std::string(252, 'e');
  ASSERT_EQ(load(longline + "\n" + exact + "\nAT Austria\n\n"), 0);
  EXPECT_EQ(entryCount(), 3);
  EXPECT_EQ(labelOf("x.ll"), std::string(63, 'y'));
  EXPECT_EQ(labelOf("x.zz"), "-");
  EXPECT_EQ(labelOf("x.at"), "Austria");
}

TEST_F(CountryTest, TableHoldsAtMost512Entries) {
  std::string content;
  for (int i = 0; i < 600; ++i) {
    // 600 is below 26 * 26 = 676, so no code repeats and a lookup can name one particular line.
    // Number 512 is TS, the first that no longer fits.
    char code[3] = {static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), 0};
    content += std::string(code) + " n" + std::to_string(i) + "\n";
  }
  // The content does end with an empty line, but the slots run out before it is reached, hence -1.
  EXPECT_EQ(load(content + "\n"), -1);
  EXPECT_EQ(entryCount(), kCountrySlots);
  EXPECT_EQ(labelOf("x.AA"), "n0");
  EXPECT_EQ(labelOf("x.TR"), "n511");  // 511 = 19 * 26 + 17
  EXPECT_EQ(labelOf("x.TS"), "-");
}

// The country database of the tests (tests/fixtures/make-country-db.pl):
// 192.0.2.0/24 DE Germany, 198.51.100.0/24 FR France, 203.0.113.0/24 US
// United States, 2001:db8:1::/48 CA Canada, 2001:db8:2::/48 CI Côte
// d'Ivoire, 198.18.0.0/16 XX with a name full of markup, 198.19.0.0/16 ZZ
// without a name; IPv4 networks without an alias for ::ffff:0:0/96.
std::vector<std::string> caught;
// A free function has no fixture to write to, so the lines go to a variable of the namespace,
// which SetUp clears for each test.
void catchLine(const std::string& line) { caught.push_back(line); }

// SetUp loads a table but opens no database, so each test decides when one is opened and with
// which path.
class CountryDatabaseTest : public CountryTest {
 protected:
  void SetUp() override {
    CountryTest::SetUp();
    caught.clear();
    setDiagnosticSink(catchLine);
    // A fatal failure here makes googletest skip the test body, so no test runs against a
    // half-filled table.
    ASSERT_EQ(load("DE Germany\nUK United Kingdom\n12 Twelve\n\n"), 0);
    country_names_flag = 1;
    copyText(country_id, sizeof country_id, "US");
  }
  void TearDown() override {
    setDiagnosticSink(nullptr);
    // The settings go back before initCountryDatabase, which acts on them: with the test's path
    // still set it would open the file again.
    resetSettings();
    initCountryDatabase();  // closes the database
    CountryTest::TearDown();
  }
  // Returns 0 when the database is open, 1 when none is wanted (an empty path, or country names
  // switched off) and -1 when opening failed.
  static Long openDatabase(const std::string& path) {
    copyText(country_database, sizeof country_database, path.c_str());
    return initCountryDatabase();
  }
  // "code|name|label|page label" of a site; "-" for what is null.
  static std::string countryOf(const char* site) {
    SiteCountry c{};
    if (findSiteCountry(site, &c) == 0) return "-";
    // Asked separately because the page can lack a label the site has: for a US address c.label is
    // "United States" while this is null, since country_id is US.
    const char* page = getCountryLabel(site);
    auto text = [](const char* s) { return s == nullptr ? std::string("-") : std::string(s); };
    return text(c.code) + "|" + text(c.name) + "|" + text(c.label) + "|" + text(page);
  }
};

TEST_F(CountryDatabaseTest, AddressesTakeTheDatabaseAndNamesTheTable) {
  ASSERT_EQ(openDatabase(testing_support::fixturePath("country-test.mmdb")), 0);
  EXPECT_TRUE(caught.empty());
  struct Case {
    const char* site;
    const char* country;
  } cases[] = {
      {"192.0.2.7", "DE|Germany|Germany|Germany"},
      {"198.51.100.200", "FR|France|France|France"},
      {"2001:db8:1::5", "CA|Canada|Canada|Canada"},
      {"2001:DB8:2:0:0:0:0:1", "CI|C\xc3\xb4te d'Ivoire|C\xc3\xb4te d'Ivoire|C\xc3\xb4te d'Ivoire"},
      {"::ffff:192.0.2.7", "DE|Germany|Germany|Germany"},
      {"::FFFF:198.51.100.1", "FR|France|France|France"},
      {"198.18.3.4",
       "XX|Tricky <b>&amp; \"Co\"|Tricky &lt;b&gt;&amp;amp; &quot;Co&quot;|"
       "Tricky &lt;b&gt;&amp;amp; &quot;Co&quot;"},
      // Known, but without a name: no label.
      {"198.19.0.1", "ZZ|-|-|-"},
      // The owner's own country: known, no label on the page.
      {"203.0.113.9", "US|United States|United States|-"},
      {"::ffff:203.0.113.9", "US|United States|United States|-"},
      // Addresses the database does not hold; the table is not asked.
      {"100.64.0.1", "-"},
      {"2001:db8:3::1", "-"},
      {"::ffff:10.0.0.12", "-"},
      // Names keep the table's rule.
      {"www.example.de", "DE|Germany|Germany|Germany"},
      {"proxy.example.co.UK", "UK|United Kingdom|United Kingdom|United Kingdom"},
      {"gw.net.12", "12|Twelve|Twelve|Twelve"},
      {"192.0.2.7.example.fr", "-"},
      {"www.example.com", "-"},
      // Not an address as a whole: the table's rule for numeric names.
      {"192.0.2", "-"},
      {"192.0.2.7 ", "-"},
      {"", "-"},
  };
  for (const Case& c : cases) EXPECT_EQ(countryOf(c.site), c.country) << c.site;
}

TEST_F(CountryDatabaseTest, TextIsAnAddressExactlyWhenInetPtonTakesIt) {
  ASSERT_EQ(openDatabase(testing_support::fixturePath("country-test.mmdb")), 0);
  // Mostly the characters of addresses, so that many of the texts are ones.
  const char alphabet[] = "0123456789.:::...abcdefABCDEFgxz%- /";
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(2028);
  int addresses = 0;
  for (int round = 0; round < 40000; ++round) {
    std::string text;
    // The - 1 leaves out the terminating zero of the alphabet, which would cut the text short when
    // passed as a C string.
    for (unsigned n = random() % 20; n > 0; --n) text += alphabet[random() % (sizeof alphabet - 1)];
    if (round % 4 == 0) text = "::ffff:" + text;
    // Numbers up to 299 also bring up values just above 255, which must be refused.
    if (round % 4 == 1) text = std::to_string(random() % 300) + "." + text;
    in6_addr any{};
    bool taken =
        inet_pton(AF_INET, text.c_str(), &any) == 1 || inet_pton(AF_INET6, text.c_str(), &any) == 1;
    addresses += taken ? 1 : 0;
    const GeoCountryBlock* found = nullptr;
    // Only -1 means that the text is no address; 0 and 1 both mean it was read, whether or not the
    // database holds it.
    ASSERT_EQ(lookupGeoCountry(text.c_str(), &found) != -1, taken) << text;
  }
  // Without enough real addresses the loop would hold even for a parser that refuses everything.
  EXPECT_GT(addresses, 100);
}

TEST_F(CountryDatabaseTest, DottedAddressesFindWhatTheirMappedFormFinds) {
  // The mapped form goes through inet_pton's IPv6 reading, so it checks the
  // numbers the dotted form is read as, around the networks the test
  // database holds.
  ASSERT_EQ(openDatabase(testing_support::fixturePath("country-test.mmdb")), 0);
  const char* const networks[] = {"192.0.2.", "198.51.100.", "203.0.113.", "198.18.",
                                  "198.19.",  "100.64.0.",   "10.0.0.",    ""};
  // The parts are joined without separators, so "25" and "7" make 257, which is too large, and
  // "07" tests the leading zero. The "." lets short prefixes become complete, as in 198.18. + 7 +
  // . + 25. The divisors 8 and 11 below must match the lengths of these arrays.
  const char* const parts[] = {"0", "1", "7", "07", "00", "25", "255", "256", "199", ".", "9"};
  std::mt19937 random(4);
  int known = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text = networks[random() % 8];
    for (unsigned n = 1 + random() % 4; n > 0; --n) text += parts[random() % 11];
    in_addr address{};
    bool taken = inet_pton(AF_INET, text.c_str(), &address) == 1;
    const GeoCountryBlock* any = nullptr;
    ASSERT_EQ(lookupGeoCountry(text.c_str(), &any) != -1, taken) << text;
    if (!taken) continue;
    char mapped[64];
    // in_addr holds the address in network byte order, so b[0] is the first number on any machine.
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    std::snprintf(mapped, sizeof mapped, "::ffff:%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    const GeoCountryBlock* dotted = nullptr;
    const GeoCountryBlock* by_mapped = nullptr;
    int found = lookupGeoCountry(text.c_str(), &dotted);
    ASSERT_EQ(found, lookupGeoCountry(mapped, &by_mapped)) << text;
    if (found == 1) {
      // Compares pointers, not contents: a record is decoded once and kept in place while the
      // database is open, so both forms must lead to the same block.
      EXPECT_EQ(dotted, by_mapped) << text;
      ++known;
    }
  }
  EXPECT_GT(known, 100);
}

TEST_F(CountryDatabaseTest, WithoutAnOpenDatabaseEveryLabelIsTheTablesAsBefore) {
  struct Case {
    const char* site;
    const char* country;
  } cases[] = {
      {"192.0.2.7", "-"},
      {"2001:db8:1::5", "-"},
      // The table's rule takes the digits at the end of this address.
      {"::ffff:10.0.0.12", "12|Twelve|Twelve|Twelve"},
      {"www.example.de", "DE|Germany|Germany|Germany"},
  };
  // Not configured; configured while country names are off (nothing is
  // opened, so nothing is found either); and closed again.
  EXPECT_EQ(openDatabase(""), 1);
  for (const Case& c : cases) EXPECT_EQ(countryOf(c.site), c.country) << c.site;
  country_names_flag = 0;
  EXPECT_EQ(openDatabase(testing_support::fixturePath("country-test.mmdb")), 1);
  for (const Case& c : cases) {
    SiteCountry found{};
    // With names switched off the site's country is still found through the table; only the page
    // label is withheld.
    EXPECT_EQ(findSiteCountry(c.site, &found), std::string(c.country) == "-" ? 0 : 1) << c.site;
    EXPECT_EQ(getCountryLabel(c.site), nullptr) << c.site;
  }
  country_names_flag = 1;
  ASSERT_EQ(openDatabase(testing_support::fixturePath("country-test.mmdb")), 0);
  EXPECT_EQ(countryOf("192.0.2.7"), "DE|Germany|Germany|Germany");
  EXPECT_EQ(openDatabase(""), 1);
  for (const Case& c : cases) EXPECT_EQ(countryOf(c.site), c.country) << c.site;
  EXPECT_TRUE(caught.empty());
}

TEST_F(CountryDatabaseTest, RelativePathIsTakenInTheWorkingDirectory) {
  ASSERT_EQ(::mkdir(dir_.file("geo").c_str(), 0755), 0);
  testing_support::writeFile(
      dir_.file("geo/country.mmdb"),
      testing_support::readFile(testing_support::fixturePath("country-test.mmdb")));
  ASSERT_EQ(openDatabase("geo/country.mmdb"), 0);
  EXPECT_EQ(countryOf("192.0.2.1"), "DE|Germany|Germany|Germany");
}

TEST_F(CountryDatabaseTest, MissingOrDamagedDatabaseIsReportedAndLeavesTheTableLabels) {
  const std::string good =
      testing_support::readFile(testing_support::fixturePath("country-test.mmdb"));
  ASSERT_GT(good.size(), 1000u);
  ASSERT_EQ(::mkdir(dir_.file("a directory").c_str(), 0755), 0);
  testing_support::writeFile(dir_.file("empty.mmdb"), "");
  // The format keeps its metadata at the end of the file, so the first half has none.
  testing_support::writeFile(dir_.file("first-half.mmdb"), good.substr(0, good.size() / 2));
  testing_support::writeFile(dir_.file("text.mmdb"), "DE Germany\nFR France\n");
  struct Case {
    const char* name;
    // An empty reason is found in every line, so only the missing file has its wording checked.
    const char* reason;
  } cases[] = {
      {"missing.mmdb", "No such file or directory"},
      {"a directory", ""},
      {"empty.mmdb", ""},
      {"first-half.mmdb", ""},
      {"text.mmdb", ""},
  };
  for (const Case& c : cases) {
    caught.clear();
    EXPECT_EQ(openDatabase(c.name), -1) << c.name;
    ASSERT_EQ(caught.size(), 1u) << c.name;
    const std::string& line = caught[0];
    // rfind with position 0 can match only at the start, so this tests the prefix. The line must
    // name the full path, although the setting held a relative one.
    EXPECT_EQ(line.rfind("hitcove: " + dir_.file(c.name) + ": ", 0), 0u) << line;
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    EXPECT_NE(line.find("; the country database is not used\n"), std::string::npos) << line;
    // After a failed open no database answers, and the mapped address below falls back to the
    // table's rule for its last two digits.
    EXPECT_EQ(countryOf("192.0.2.7"), "-") << c.name;
    EXPECT_EQ(countryOf("::ffff:10.0.0.12"), "12|Twelve|Twelve|Twelve") << c.name;
    EXPECT_EQ(countryOf("www.example.de"), "DE|Germany|Germany|Germany") << c.name;
  }
}

}  // namespace
