#include "report/sitemask.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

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

// A site as logs give them: an IPv4 or IPv6 address (or what looks like
// one), or labels of host names joined by dots, now and then with a byte no
// host name has, an empty label, a trailing dot or more than 79 bytes.
std::string randomSite(std::mt19937& random) {
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::string site;
  const int kind = pick(10);
  if (kind < 3) {
    for (int i = 0; i < 4; ++i) {
      if (i != 0) site += '.';
      site += std::to_string(pick(300));
    }
  } else if (kind < 5) {
    const char* heads[] = {"2001:db8:", "::ffff:", "fe80::", "2a00:1450:", "::"};
    site = heads[pick(5)];
    for (int i = pick(5); i > 0; --i) {
      site += std::to_string(pick(10000));
      site += ':';
    }
    if (pick(2) != 0) site += "198.51.100.";
    site += std::to_string(pick(256));
  } else {
    const char* labels[] = {"a",  "dsl-12", "Example",  "co", "uk",   "github", "io", "com",
                            "de", "www",    "blogspot", "1",  "_srv", "x--y",   "ck", "www"};
    for (int i = 1 + pick(6); i > 0; --i) {
      site += labels[pick(16)];
      if (i > 1) site += pick(20) == 0 ? ".." : ".";
    }
    if (pick(8) == 0)
      site.insert(static_cast<std::size_t>(pick(static_cast<int>(site.size()))), 1,
                  "<> %\xC3\x01~"[pick(7)]);
    if (pick(8) == 0) site += ".";
    if (pick(10) == 0) site.insert(0, std::string(80 - site.size() % 40, 'h').append("."));
  }
  return site;
}

// Whatever the site, its form is a network of an address, one of the fixed
// texts, or the end of the name (in lower case, without its trailing dot)
// from a label on: never more than the name tells.
TEST(SiteMaskTest, AFormIsANetworkAFixedTextOrTheNamesEndFromALabelOn) {
  std::mt19937 random(testing_support::testSeed());
  for (int n = 0; n < 20000; ++n) {
    const std::string site = randomSite(random);
    const std::string form = maskedForm(site);
    ASSERT_LT(form.size(), kSiteIdSize) << site;
    if (form == kNoHostNameForm || form == kCutNameForm) continue;
    if (form.size() > 3 && (form.ends_with("/24") || form.ends_with("/48"))) {
      unsigned char address[16];
      EXPECT_TRUE(inet_pton(AF_INET, site.c_str(), address) == 1 ||
                  inet_pton(AF_INET6, site.c_str(), address) == 1)
          << site << " " << form;
      continue;
    }
    std::string host = site.substr(0, kSiteIdSize - 1);
    for (char& c : host) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (!host.empty() && host.back() == '.') host.pop_back();
    ASSERT_LE(form.size(), host.size()) << site << " " << form;
    const std::size_t start = host.size() - form.size();
    EXPECT_EQ(host.substr(start), form) << site;
    EXPECT_TRUE(start == 0 || host[start - 1] == '.') << site << " " << form;
  }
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
