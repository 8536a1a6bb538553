/*
 * Checks the text that reaches a page by writing through a real page writer and reading the
 * committed file back, and checks visitor lists row by row. Two pairs of paths must agree: text
 * formed in memory against text written piece by piece, and lists taken from a summary against
 * lists walked from the visitors. The list tests fill the process-wide site database and change
 * global sort and publishing settings, so each starts from an emptied database and puts settings
 * and database back at its end. Random input comes from fixed seeds.
 */
#include "report/pagetext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "report/country.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;

// What the writer calls put into a file.
std::string written(const std::function<void(PageWriter*)>& write) {
  // A failure comes back as a marker text instead of an assertion, so the caller's comparison
  // fails and shows which step went wrong. The writer is declared after the directory and is
  // therefore destroyed before it.
  TempDir dir;
  const std::string path = dir.file("page.html");
  PageWriter writer;
  if (writer.create(path.c_str()) != 0) return "<not created>";
  write(&writer);
  // The file is read only once finish and commit have both returned 0; after a failed finish,
  // commit is not tried.
  if (writer.finish(false) != 0 || writer.commit(path.c_str()) != 0) return "<not written>";
  return testing_support::readFile(path);
}

// U+FFFD in UTF-8, three bytes. It is a std::string so that the expected texts can be joined with
// +.
const std::string kFffd = "\xEF\xBF\xBD";

// One name and its expected text in both forms. The name is handed over by c_str(), so a NUL
// inside site would end it early.
struct NameCase {
  const char* what;
  std::string site;
  std::string as_bytes;
  std::string as_utf8;
};

// Which bytes are well-formed UTF-8 is held in common/utf8_test.cc; these
// cases hold what the page makes of each kind.
TEST(SiteNameTest, MarkupIsEscapedAndOnlyValidUtf8StandsAsItIs) {
  // An ill-formed sequence costs one U+FFFD per byte: in "\xFF\xFE\xC3(\x80" the byte C3 lacks its
  // continuation, so it alone is replaced and "(" stays, and the cut off E2 82 gives two. A
  // well-formed character that HTML does not allow, such as C2 85, gives a single one. The control
  // literals are split after \x01 because the "b" that follows would otherwise be read as another
  // digit of the hex escape.
  const NameCase cases[] = {
      {"markup", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e'f", "a&amp;b&lt;c&gt;d&quot;e'f"},
      {"plain", "www.example.de", "www.example.de", "www.example.de"},
      {"valid two, three and four bytes", "m\xC3\xBCnchen.\xE2\x82\xAC.\xF0\x9F\x98\x80",
       "m\xC3\xBCnchen.\xE2\x82\xAC.\xF0\x9F\x98\x80",
       "m\xC3\xBCnchen.\xE2\x82\xAC.\xF0\x9F\x98\x80"},
      {"stray bytes", "\xFF\xFE\xC3(\x80.example.de", "\xFF\xFE\xC3(\x80.example.de",
       kFffd + kFffd + kFffd + "(" + kFffd + ".example.de"},
      {"cut off at the end", "a\xE2\x82", "a\xE2\x82", "a" + kFffd + kFffd},
      {"controls",
       "a\x01"
       "b\x1B\x7F\tc",
       "a\x01"
       "b\x1B\x7F\tc",
       "a" + kFffd + "b" + kFffd + kFffd + "\tc"},
      {"C1 control and noncharacters", "\xC2\x85|\xEF\xBF\xBE|\xEF\xB7\x90|\xF4\x8F\xBF\xBF",
       "\xC2\x85|\xEF\xBF\xBE|\xEF\xB7\x90|\xF4\x8F\xBF\xBF",
       kFffd + "|" + kFffd + "|" + kFffd + "|" + kFffd},
      {"entity after a stray byte", "\x80<", "\x80&lt;", kFffd + "&lt;"},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(written([&](PageWriter* fp) { writeSiteName(fp, c.site.c_str(), NAMEFORM_BYTES); }),
              c.as_bytes)
        << c.what;
    EXPECT_EQ(written([&](PageWriter* fp) { writeSiteName(fp, c.site.c_str(), NAMEFORM_UTF8); }),
              c.as_utf8)
        << c.what;
  }
}

TEST(PageTextTest, NumbersAndDatesAreWrittenInFull) {
  EXPECT_EQ(written([](PageWriter* fp) {
              for (Ulong n : {0u, 7u, 65535u, 4294967295u}) {
                writeNumber(fp, n);
                writeText(fp, " ");
              }
            }),
            "0 7 65535 4294967295 ");
  // Hours, minutes and seconds are padded to two digits, the year is not. Month 13 has no name,
  // yet the blank after it is still written, hence " 5".
  EXPECT_EQ(written([](PageWriter* fp) {
              writeDateTime(fp, makeTimeStamp(2026, 12, 7, 8, 3, 40));
              writeText(fp, "|");
              writeDateTime(fp, makeTimeStamp(999, 1, 31, 23, 59, 0));
              writeText(fp, "|");
              writeMonthDay(fp, makeTimeStamp(2026, 13, 5));
            }),
            "Dec 7, 2026 - 08:03:40|Jan 31, 999 - 23:59:00| 5");
}

TEST(PageTextTest, CountryLabelNeedsTheSwitchAForeignDomainAndAnEntry) {
  TempDir dir;
  resetSettings();
  copyText(work_dir, sizeof work_dir, dir.path().c_str());
  testing_support::writeFile(dir.file("country.txt"), "DE Germany\nUK United Kingdom\n\n");
  ASSERT_EQ(initCountryCode(), 0);
  EXPECT_EQ(getCountryLabel("www.example.de"), nullptr);  // labels off
  country_names_flag = 1;
  EXPECT_STREQ(getCountryLabel("www.example.de"), "Germany");
  EXPECT_STREQ(getCountryLabel("proxy.example.UK"), "United Kingdom");
  EXPECT_EQ(getCountryLabel("www.example.fr"), nullptr);
  EXPECT_EQ(getCountryLabel("192.0.2.17"), nullptr);
  // With DE as the site's own country, German names lose their label while the entry for UK still
  // works.
  copyText(country_id, sizeof country_id, "DE");
  EXPECT_EQ(getCountryLabel("www.example.de"), nullptr);
  EXPECT_STREQ(getCountryLabel("proxy.example.uk"), "United Kingdom");
  resetSettings();
  initCountryCode();
}

}  // namespace

namespace {

void expectSameList(const VisitorListBlock& a, const VisitorListBlock& b) {
  ASSERT_EQ(a.count, b.count);
  for (Long i = 0; i < a.count; ++i) {
    // Compares the addresses of the visitor blocks, not their names, so both lists must point at
    // the very same visitor. This suits unmasked lists only, as masked rows point at blocks that
    // belong to their own list.
    EXPECT_EQ(a.at(i).visitor, b.at(i).visitor) << i;
    EXPECT_EQ(a.at(i).daily_total, b.at(i).daily_total);
    EXPECT_EQ(a.at(i).total, b.at(i).total);
    EXPECT_EQ(compareTimeStamps(&a.at(i).first_visit, &b.at(i).first_visit), 0);
    EXPECT_EQ(compareTimeStamps(&a.at(i).last_visit, &b.at(i).last_visit), 0);
  }
}

}  // namespace

// The page takes both lists from the one-walk summary when there is room for
// it and walks the visitors otherwise: the order, its ties and the figures
// must not depend on which.
TEST(VisitorListTest, ListsFromTheSummaryEqualTheWalkedOnesForEveryOrder) {
  const SortKey saved_daily_key = daily_sort_key;
  const SortOrder saved_daily_order = daily_sort_order;
  const SortKey saved_full_key = full_sort_key;
  const SortOrder saved_full_order = full_sort_order;
  initSiteDatabase();
  std::srand(1225);
  for (int r = 0; r < 900; ++r) {
    // Names sharing long heads and a few dates and counts, so that ties are
    // common under every key.
    std::string site = std::string("host-with-a-long-common-head-") +
                       std::to_string(std::rand() % 70) + ".example";
    TimeStamp t = makeTimeStamp(2026, 5, static_cast<Ushort>(1 + std::rand() % 4),
                                static_cast<Ushort>(std::rand() % 2), 0, 0);
    ASSERT_EQ(addSiteToSiteDatabase(site.c_str(), &t), 0);
  }
  const TimeStamp today = makeTimeStamp(2026, 5, 3, 12, 0, 0);
  // Built once for all sort settings: the order is applied when a list is loaded, not when the
  // summary is made.
  SiteSummaryHolder summary(&today);
  ASSERT_TRUE(summary.available());
  for (Ushort key = 0; key < SORTKEY_LAST; ++key) {
    for (Ushort order = 0; order < SORTORDER_LAST; ++order) {
      daily_sort_key = full_sort_key = static_cast<SortKey>(key);
      daily_sort_order = full_sort_order = static_cast<SortOrder>(order);
      for (VisitorListKind kind : {VISITORLIST_DAILY, VISITORLIST_FULL}) {
        VisitorListBlock walked = loadVisitorList(kind, &today);
        VisitorListBlock summed = loadVisitorList(kind, &today, summary.get());
        // Two unavailable lists would both count -1 and pass the comparison without a row being
        // looked at.
        ASSERT_GT(walked.count, 0);
        expectSameList(walked, summed);
      }
    }
  }
  daily_sort_key = saved_daily_key;
  daily_sort_order = saved_daily_order;
  full_sort_key = saved_full_key;
  full_sort_order = saved_full_order;
  initSiteDatabase();
}

namespace {

// An expected masked row: name is the published form, country_site the full name of the visitor
// that gives the row its country.
struct FormRowEntry {
  std::string name;
  Ulong daily_total;
  Ulong total;
  TimeStamp first_visit;
  TimeStamp last_visit;
  std::string country_site;
};

void expectFormRows(const VisitorListBlock& list, const std::vector<FormRowEntry>& rows) {
  ASSERT_EQ(list.count, static_cast<Long>(rows.size()));
  for (Long i = 0; i < list.count; ++i) {
    const FormRowEntry& want = rows[static_cast<std::size_t>(i)];
    EXPECT_STREQ(list.at(i).visitor->site_id, want.name.c_str()) << i;
    EXPECT_EQ(list.at(i).daily_total, want.daily_total) << want.name;
    EXPECT_EQ(list.at(i).total, want.total) << want.name;
    EXPECT_EQ(compareTimeStamps(&list.at(i).first_visit, &want.first_visit), 0) << want.name;
    EXPECT_EQ(compareTimeStamps(&list.at(i).last_visit, &want.last_visit), 0) << want.name;
    EXPECT_STREQ(list.countrySiteAt(i), want.country_site.c_str()) << want.name;
  }
}

}  // namespace

// Masked, a list holds one row per published form with the figures of all
// its visitors, its country from the one with the most visits; today's list
// holds the forms of today's visitors, with the same figures. The summary
// and the walk give the same rows.
TEST(VisitorListTest, MaskedRowsCombineTheFiguresOfEveryVisitorOfAForm) {
  initSiteDatabase();
  const struct {
    const char* site;
    TimeStamp when;
  } visits[] = {
      {"a.example.co.uk", makeTimeStamp(2026, 5, 1, 10, 0, 0)},
      {"203.0.113.9", makeTimeStamp(2026, 5, 2, 8, 0, 0)},
      {"203.0.113.9", makeTimeStamp(2026, 5, 2, 9, 0, 0)},
      {"B.Example.co.uk", makeTimeStamp(2026, 5, 2, 10, 0, 0)},
      {"B.Example.co.uk", makeTimeStamp(2026, 5, 2, 11, 0, 0)},
      {"B.Example.co.uk", makeTimeStamp(2026, 5, 2, 12, 0, 0)},
      {"jdoe.github.io", makeTimeStamp(2026, 5, 1, 8, 0, 0)},
      {"::ffff:203.0.113.200", makeTimeStamp(2026, 5, 3, 7, 0, 0)},
      {"a.example.co.uk", makeTimeStamp(2026, 5, 3, 9, 0, 0)},
  };
  for (const auto& v : visits) ASSERT_EQ(addSiteToSiteDatabase(v.site, &v.when), 0);
  const TimeStamp today = makeTimeStamp(2026, 5, 3, 12, 0, 0);
  const std::vector<FormRowEntry> all = {
      {"example.co.uk", 1, 5, makeTimeStamp(2026, 5, 1, 10, 0, 0),
       makeTimeStamp(2026, 5, 3, 9, 0, 0), "B.Example.co.uk"},
      {"203.0.113.0/24", 1, 3, makeTimeStamp(2026, 5, 2, 9, 0, 0),
       makeTimeStamp(2026, 5, 3, 7, 0, 0), "203.0.113.9"},
      {"jdoe.github.io", 0, 1, makeTimeStamp(2026, 5, 1, 8, 0, 0),
       makeTimeStamp(2026, 5, 1, 8, 0, 0), "jdoe.github.io"},
  };
  const SortKey saved_daily_key = daily_sort_key;
  const SortKey saved_full_key = full_sort_key;
  daily_sort_key = SORTKEY_ALPHANUMERIC;  // by the forms' names
  full_sort_key = SORTKEY_NONE;
  publish_sites = PUBLISHSITES_MASKED;
  SiteSummaryHolder summary(&today);
  ASSERT_TRUE(summary.available());
  // The cast is needed because the elements of a braced list in a range-for must share one type,
  // which a bare nullptr would not.
  for (const SiteSummaryBlock* from :
       {static_cast<const SiteSummaryBlock*>(nullptr), summary.get()}) {
    SCOPED_TRACE(from == nullptr ? "walked" : "from the summary");
    expectFormRows(loadVisitorList(VISITORLIST_FULL, &today, from), all);
    expectFormRows(loadVisitorList(VISITORLIST_DAILY, &today, from), {all[1], all[0]});
  }
  publish_sites = PUBLISHSITES_FULL;
  // The summary made while masking was on still yields all five full names, so the names are
  // combined when a list is loaded.
  EXPECT_EQ(loadVisitorList(VISITORLIST_FULL, &today, summary.get()).count, 5);
  daily_sort_key = saved_daily_key;
  full_sort_key = saved_full_key;
  initSiteDatabase();
}

namespace {

// A name of up to 79 bytes drawn mostly from the bytes that need care: the
// markup characters, pieces of valid and broken UTF-8, controls and NUL-free
// high bytes.
std::string randomName(std::mt19937& rng) {
  // Pieces can join: C3 followed by 80 makes a valid character, though each is broken alone.
  static const char* const kPieces[] = {"a",
                                        "Z",
                                        ".",
                                        "&",
                                        "<",
                                        ">",
                                        "\"",
                                        "'",
                                        "\x01",
                                        "\x7F",
                                        "\t",
                                        "\xC3\xBC",
                                        "\xC3",
                                        "\x80",
                                        "\xE2\x82\xAC",
                                        "\xE2\x82",
                                        "\xF0\x9F\x98\x80",
                                        "\xED\xA0\x80",
                                        "\xEF\xBF\xBE",
                                        "\xC2\x85",
                                        "\xF4\x90\x80\x80",
                                        "\xFF"};
  std::string name;
  const std::size_t length = rng() % 80;
  while (name.size() < length) name += kPieces[rng() % std::size(kPieces)];
  // The last piece may overrun the length by up to three bytes; cutting it back also leaves names
  // that end inside a character.
  name.resize(length);
  return name;
}

}  // namespace

// The visitor lists form their lines in a buffer instead of writing piece by
// piece: both must give the same bytes.
TEST(PageTextTest, FormattedTextEqualsWrittenText) {
  std::mt19937 rng(20261225);
  for (int round = 0; round < 3000; ++round) {
    const std::string site = randomName(rng);
    for (NameForm form : {NAMEFORM_BYTES, NAMEFORM_UTF8}) {
      // Exactly the promised room, with none for a NUL: the formatter returns the end of its text,
      // and the string is built from the two pointers.
      char out[kSiteNameRoom];
      const std::string formed(out, formatSiteName(out, site.c_str(), form));
      ASSERT_EQ(formed, written([&](PageWriter* fp) { writeSiteName(fp, site.c_str(), form); }))
          << "form " << form << " name " << testing::PrintToString(site);
    }
  }
  // A name of 79 bytes that all become the longest entity fills the room.
  const std::string quotes(79, '"');
  char out[kSiteNameRoom];
  EXPECT_EQ(formatSiteName(out, quotes.c_str(), NAMEFORM_BYTES), out + kSiteNameRoom);
  for (Ulong n : {0u, 9u, 10u, 65535u, 4294967295u}) {
    char digits[16];
    EXPECT_EQ(std::string(digits, formatNumber(digits, n)),
              written([&](PageWriter* fp) { writeNumber(fp, n); }));
  }
  // Months 0 and 13 have no name, and day 65535 gives the longest day number tried, five digits.
  for (TimeStamp t : {makeTimeStamp(2026, 1, 1), makeTimeStamp(2026, 12, 31),
                      makeTimeStamp(2026, 0, 7), makeTimeStamp(2026, 13, 65535)}) {
    char text[24];
    EXPECT_EQ(std::string(text, formatMonthDay(text, t)),
              written([&](PageWriter* fp) { writeMonthDay(fp, t); }));
  }
}

TEST(PageTextTest, PageBufferKeepsTheOrderOfSmallAndLargePieces) {
  std::string expected;
  const std::string page = written([&](PageWriter* fp) {
    writeText(fp, "before|");
    expected += "before|";
    {
      // The inner block ends the buffer's life before "|after" is written; its destructor flushes
      // what is left, which would otherwise land behind that text.
      PageBuffer buffer(fp);
      for (int i = 0; i < 20000; ++i) {
        // Every thousandth piece, from 7 on, is over 9000 bytes long and so exceeds kRoomLimit.
        // Their indexes are all odd, so these pieces take the branch below that falls back to put.
        std::string piece = std::to_string(i) + (i % 1000 == 7 ? std::string(9000, 'x') : ",");
        if (i % 2 == 0) {
          buffer.put(piece);
        } else {
          // An oversized piece asks for 0 bytes, which never flushes, and its pointer goes unused.
          char* out = buffer.room(piece.size() < PageBuffer::kRoomLimit ? piece.size() : 0);
          if (piece.size() < PageBuffer::kRoomLimit) {
            std::memcpy(out, piece.data(), piece.size());
            buffer.advance(out + piece.size());
          } else {
            buffer.put(piece);
          }
        }
        expected += piece;
      }
    }
    writeText(fp, "|after");
    expected += "|after";
  });
  EXPECT_EQ(page.size(), expected.size());
  // Compared inside EXPECT_TRUE, so a mismatch does not print two texts of nearly 290,000 bytes.
  EXPECT_TRUE(page == expected);
}
