#include "report/sitemask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string maskedForm(const std::string& site) {
  char out[kSiteIdSize];
  std::memset(out, 'x', sizeof out);
  const std::size_t length = maskSiteName(site.c_str(), out);
  EXPECT_EQ(std::strlen(out), length) << site;
  return out;
}

TEST(SiteMaskTest, EachSiteIsReducedToItsNetworkOrDomain) {
  const struct {
    std::string site;
    std::string form;
  } cases[] = {
      // IPv4: the /24, whatever the last byte.
      {"203.0.113.9", "203.0.113.0/24"},
      {"203.0.113.255", "203.0.113.0/24"},
      {"10.1.2.3", "10.1.2.0/24"},
      {"0.0.0.0", "0.0.0.0/24"},
      // IPv6: the /48, compressed as inet_ntop writes it (lower case, the
      // longest run of zero groups as "::").
      {"2001:db8:42:1:2:3:4:5", "2001:db8:42::/48"},
      {"2001:DB8:0042:ffff::1", "2001:db8:42::/48"},
      {"2001:db8::1", "2001:db8::/48"},
      {"2a00:1450:4001:82b::200e", "2a00:1450:4001::/48"},
      {"::1", "::/48"},
      {"fe80::1", "fe80::/48"},
      // IPv4-mapped IPv6: its IPv4 address's /24.
      {"::ffff:198.51.100.7", "198.51.100.0/24"},
      {"::FFFF:c633:6407", "198.51.100.0/24"},
      // Host names: the registrable domain.
      {"dsl-12.example.co.uk", "example.co.uk"},
      {"a.b.c.example.com", "example.com"},
      {"example.com", "example.com"},
      {"p5b0c1d2e.dip0.t-ipconnect.de", "t-ipconnect.de"},
      {"host.example.com.au", "example.com.au"},
      {"crawl-66-249-66-1.googlebot.com", "googlebot.com"},
      // Private suffixes of the list count as suffixes.
      {"a.jdoe.github.io", "jdoe.github.io"},
      {"jdoe.github.io", "jdoe.github.io"},
      {"www.someone.blogspot.com", "someone.blogspot.com"},
      // A top-level domain the list does not know is a suffix all the same.
      {"host.corp.internal", "corp.internal"},
      {"host_1.example.org", "example.org"},
      // Upper case and a trailing dot: the same host.
      {"DSL-12.Example.CO.UK", "example.co.uk"},
      {"www.example.com.", "example.com"},
      {"JDOE.GITHUB.IO.", "jdoe.github.io"},
      // Nothing to take off: a bare suffix, a single label.
      {"co.uk", "co.uk"},
      {"github.io", "github.io"},
      {"com", "com"},
      {"localhost", "localhost"},
      {"WORKSTATION7", "workstation7"},
      {"-", "-"},
      // No host name: what it holds is not shown.
      {"203.0.113.9 - - [30/Dec/2026", kNoHostNameForm},
      {"", kNoHostNameForm},
      {"203.0.113", kNoHostNameForm},
      {"203.0.113.9.", kNoHostNameForm},
      {"300.1.2.3", kNoHostNameForm},
      {"2001:db8::1::2", kNoHostNameForm},
      {"[2001:db8::1]", kNoHostNameForm},
      {"a..example.com", kNoHostNameForm},
      {".example.com", kNoHostNameForm},
      {"example.com..", kNoHostNameForm},
      {"host name.example.com", kNoHostNameForm},
      {"<b>x</b>.example.com", kNoHostNameForm},
      {"h\xC3\xA9.example.com", kNoHostNameForm},
      {".", kNoHostNameForm},
  };
  for (const auto& c : cases) EXPECT_EQ(maskedForm(c.site), c.form) << c.site;
}

// A name is cut to 79 bytes when it is stored: the cut takes its end, where
// the domain stands, so a name that fills the room may have lost it. A
// shorter one keeps its domain.
TEST(SiteMaskTest, ANameThatFillsTheRoomMayHaveLostItsDomain) {
  const std::string full = std::string(64, 'h') + ".pool.example.co.uk";
  ASSERT_GT(full.size(), kSiteIdSize - 1);
  const std::string stored = full.substr(0, kSiteIdSize - 1);  // "...pool.exampl"
  EXPECT_EQ(maskedForm(stored), kCutNameForm);
  EXPECT_EQ(maskedForm(stored + "."), kCutNameForm);
  EXPECT_EQ(maskedForm(full), kCutNameForm);
  const std::string shorter = std::string(kSiteIdSize - 2 - 14, 'h') + ".example.co.uk";
  ASSERT_EQ(shorter.size(), kSiteIdSize - 2);
  EXPECT_EQ(maskedForm(shorter), "example.co.uk");
  // What is no host name stays so, whatever its length.
  EXPECT_EQ(maskedForm(std::string(kSiteIdSize - 1, '%')), kNoHostNameForm);
}

TEST(SiteMaskTest, TheIndexNumbersEachFormOnceInTheOrderItCame) {
  PublishedSiteIndex index;
  const std::vector<std::string> sites = {"a.example.com", "203.0.113.9",  "B.EXAMPLE.COM",
                                          "203.0.113.77",  "example.org.", "203.0.114.1",
                                          "example.org"};
  std::vector<std::uint32_t> numbers;
  for (const std::string& site : sites) numbers.push_back(index.numberOf(site.c_str()));
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 0, 1, 2, 3, 2}));
  ASSERT_EQ(index.size(), 4u);
  EXPECT_EQ(index.formOf(0), "example.com");
  EXPECT_EQ(index.formOf(1), "203.0.113.0/24");
  EXPECT_EQ(index.formOf(2), "example.org");
  EXPECT_EQ(index.formOf(3), "203.0.114.0/24");
}

// The forms of the list's visitors are kept for the page and the report,
// and worked out again once the list has changed.
TEST(SiteMaskTest, TheVisitorsFormsFollowTheList) {
  initSiteDatabase();
  const TimeStamp t = makeTimeStamp(2026, 5, 1, 10, 0, 0);
  for (const char* site : {"a.example.com", "203.0.113.9"}) {
    ASSERT_EQ(addSiteToSiteDatabase(site, &t), 0);
  }
  EXPECT_EQ(findPublishedForms().numbers, (std::vector<std::uint32_t>{0, 1}));
  for (const char* site : {"b.example.com", "a.example.com"}) {
    ASSERT_EQ(addSiteToSiteDatabase(site, &t), 0);
  }
  const PublishedFormsBlock& forms = findPublishedForms();
  EXPECT_EQ(forms.numbers, (std::vector<std::uint32_t>{0, 1, 0}));
  ASSERT_EQ(forms.index.size(), 2u);
  EXPECT_EQ(forms.index.findNumber("B.EXAMPLE.COM."), 0u);
  EXPECT_EQ(forms.index.findNumber("203.0.113.200"), 1u);
  EXPECT_EQ(forms.index.findNumber("example.org"), PublishedSiteIndex::kNoForm);
  initSiteDatabase();
  EXPECT_TRUE(findPublishedForms().numbers.empty());
}

}  // namespace
