#include "report/country.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/settings.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;

class CountryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    copyText(work_dir, sizeof work_dir, dir_.path().c_str());
  }
  void TearDown() override {
    // Leave an empty table behind for the other tests of this program.
    testing_support::writeFile(dir_.file("country.txt"), "\n");
    initCountryCode();
  }

  Long load(const std::string& content) {
    testing_support::writeFile(dir_.file("country.txt"), content);
    return initCountryCode();
  }

  // The label found for a site, or "-" when there is none.
  static std::string labelOf(const char* site) {
    const CountryCodeEntry* entry = getCountryCode(site);
    return entry == nullptr ? "-" : entry->label;
  }

  static int entryCount() {
    int n = 0;
    while (n < kCountrySlots && country_list[n] != nullptr) ++n;
    return n;
  }

  TempDir dir_;
};

TEST_F(CountryTest, LookupFollowsTheDomainEnding) {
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
  EXPECT_EQ(load("AT Austria\nNL The Netherlands"), -1);
  EXPECT_EQ(entryCount(), 2);
  EXPECT_EQ(labelOf("x.at"), "Austria");
  EXPECT_EQ(labelOf("x.nl"), "The Netherlands");
}

TEST_F(CountryTest, MissingFileGivesMinus1AndEmptyTable) {
  ASSERT_EQ(load("AT Austria\n\n"), 0);
  std::remove(dir_.file("country.txt").c_str());
  EXPECT_EQ(initCountryCode(), -1);
  EXPECT_EQ(entryCount(), 0);
  EXPECT_EQ(labelOf("x.at"), "-");
}

TEST_F(CountryTest, SecondLoadStartsFromSlotZero) {
  ASSERT_EQ(load("AT Austria\nBE Belgium\n\n"), 0);
  ASSERT_EQ(load("CH Switzerland\n\n"), 0);
  EXPECT_EQ(entryCount(), 1);
  EXPECT_STREQ(country_list[0]->code, "CH");
  EXPECT_EQ(labelOf("x.at"), "-");
}

TEST_F(CountryTest, AnySingleSeparatorIsSkipped) {
  ASSERT_EQ(load("DE\tGermany\nAT-Austria\nBE  Belgium\n\n"), 0);
  EXPECT_EQ(labelOf("x.de"), "Germany");
  EXPECT_EQ(labelOf("x.at"), "Austria");
  EXPECT_EQ(labelOf("x.be"), " Belgium");
}

TEST_F(CountryTest, CrLfLineEndsAreRemoved) {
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
    char code[3] = {static_cast<char>('A' + i / 26 % 26), static_cast<char>('A' + i % 26), 0};
    content += std::string(code) + " n" + std::to_string(i) + "\n";
  }
  EXPECT_EQ(load(content + "\n"), -1);
  EXPECT_EQ(entryCount(), kCountrySlots);
  EXPECT_EQ(labelOf("x.AA"), "n0");
  EXPECT_EQ(labelOf("x.TR"), "n511");  // 511 = 19 * 26 + 17
  EXPECT_EQ(labelOf("x.TS"), "-");
}

}  // namespace
