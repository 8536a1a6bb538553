/*
 * Checks the tallies of programs' requests on two levels: the encoding of the tally file as bytes,
 * and the tallies held in the process with their saving and loading. The coding tests build files
 * by hand through headerBytes, tallyBytes and fileBytes and compare them with what encodeBots
 * writes and decodeBots accepts or refuses. The BotTallyTest tests feed requests through tally(),
 * read them back as text lines from listed(), and pass them through the file in a directory of
 * their own. The tallies, the loaded newest time, work_dir and the diagnostic sink are shared by
 * the whole process, so the fixture resets them around each test.
 */
#include "records/botfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/diagnostics.h"
#include "core/settings.h"
#include "records/botformat.h"
#include "records/sitetool.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::le16;
using testing_support::le32;
using testing_support::le64;
using testing_support::numbered;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::withChecksum;
using testing_support::writeFile;

// Its eight bytes all differ, so a key written in another byte order or cut to 32 bits does not
// compare equal.
constexpr std::uint64_t kKey = 0x0123456789abcdefULL;
constexpr TimeStamp kDay1 = makeTimeStamp(2026, 12, 30);
constexpr TimeStamp kDay2 = makeTimeStamp(2026, 12, 31);
// The newest request of the sample files.
constexpr TimeStamp kNewest = makeTimeStamp(2026, 12, 31, 23, 59, 58);
constexpr TimeStamp kNoTime{};

const std::string kMagic("HCBOT\r\n\x1a", 8);

// The bytes before the first tally: magic 8, version 2, count 4, key 8, then the newest time as
// six 16-bit fields, 34 in all. The count is written as given, whether or not so many tallies
// follow.
std::string headerBytes(unsigned version, std::uint32_t tallies, std::uint64_t key,
                        const TimeStamp& newest) {
  std::string out = kMagic + le16(version) + le32(tallies) + le64(key);
  for (unsigned v :
       {newest.year, newest.month, newest.day, newest.hour, newest.minute, newest.second}) {
    out += le16(v);
  }
  return out;
}

// One tally as raw file fields, so that a test can write values BotFileTallyEntry or encodeBots
// would not produce. The defaults agree with each other (flag 1 for a kept set, two ascending
// hashes for 2 sites, no more sites than requests); a case changes what it wants refused and
// leaves the rest valid.
struct TallyBytes {
  unsigned year = 2026, month = 12, day = 31;
  unsigned kind = AGENT_SEARCH;
  unsigned flags = 1;
  std::uint32_t requests = 5;
  std::uint32_t sites = 2;
  std::string agent = "Googlebot";
  std::vector<std::uint64_t> hashes = {7, 9};
  // A value here or in hash_count replaces only the length written in the file; the bytes that
  // follow stay those of agent and hashes. So a tally can promise more than it holds.
  std::size_t agent_length = std::string::npos;  // npos: the true one
  std::size_t hash_count = std::string::npos;
};

// Must follow the file's layout field by field: 19 fixed bytes, then the agent, then 8 bytes for
// each hash. The default tally takes 19 + 9 + 16 = 44 bytes. The name's length is one byte and the
// hash count two, and both stand before the name.
std::string tallyBytes(const TallyBytes& t) {
  std::size_t agent = t.agent_length == std::string::npos ? t.agent.size() : t.agent_length;
  std::size_t hashes = t.hash_count == std::string::npos ? t.hashes.size() : t.hash_count;
  std::string out =
      le16(t.year) + le16(t.month) + le16(t.day) + std::string(1, static_cast<char>(t.kind)) +
      std::string(1, static_cast<char>(t.flags)) + le32(t.requests) + le32(t.sites) +
      std::string(1, static_cast<char>(agent)) + le16(static_cast<unsigned>(hashes)) + t.agent;
  for (std::uint64_t h : t.hashes) out += le64(h);
  return out;
}

// newest: kNewest for a file of tallies, none for one without.
std::string fileBytes(const std::vector<TallyBytes>& tallies, unsigned version = 2,
                      const TimeStamp* newest = nullptr) {
  const TimeStamp t = newest != nullptr ? *newest : tallies.empty() ? kNoTime : kNewest;
  std::string body = headerBytes(version, static_cast<std::uint32_t>(tallies.size()), kKey, t);
  // The loop's t hides the time stamp t above, which the header has already used.
  for (const TallyBytes& t : tallies) body += tallyBytes(t);
  return withChecksum(body);
}

BotFileTallyEntry fileTally(TimeStamp date, AgentKind kind, const std::string& agent,
                            Ulong requests, std::vector<std::uint64_t> hashes) {
  // Taken before the hashes are moved into the entry; after the move their size could no longer be
  // relied on.
  auto sites = static_cast<Ulong>(hashes.size());
  return BotFileTallyEntry{BotTallyEntry{date, kind, agent, requests, sites}, true,
                           std::move(hashes)};
}

// In the order the file demands: by day, then kind, then the agent's bytes, where the capital G of
// Googlebot sorts before the b of bingbot. The values sit at the edges: a hash with its top bit
// set, which a signed comparison would put before 3, the largest hash, the largest request count,
// a name of the full length in non-ASCII bytes, and a set given up that keeps its figure of 3
// sites without hashes.
std::vector<BotFileTallyEntry> sampleTallies() {
  BotFileTallyEntry given_up = fileTally(kDay1, AGENT_MONITOR, "UptimeRobot", 288, {});
  given_up.tally.sites = 3;
  given_up.sites_kept = false;
  return {
      fileTally(kDay1, AGENT_SEARCH, "Googlebot", 12, {3, 0x8000000000000000ULL}),
      fileTally(kDay1, AGENT_SEARCH, "bingbot", 1, {5}),
      given_up,
      fileTally(kDay2, AGENT_AI_CRAWLER, "GPTBot", 0xffffffffU, {1, 2, 3}),
      fileTally(kDay2, AGENT_TOOL, std::string(botformat::kMaxAgentName, '\xe9'), 2, {4}),
      fileTally(kDay2, AGENT_OTHER, "-", 4, {~std::uint64_t{0}}),
  };
}

// Numbers are not padded, so midnight reads 0:0:0; the expected texts further down depend on this
// form.
std::string stampText(const TimeStamp& t) {
  return numbered("", t.year) + "-" + numbered("", t.month) + "-" + numbered("", t.day) + " " +
         numbered("", t.hour) + ":" + numbered("", t.minute) + ":" + numbered("", t.second);
}

std::string tallyText(const BotTallyEntry& t) {
  return stampText(t.date) + " " + agentKindName(t.kind) + " " + t.agent + " " +
         numbered("", t.requests) + " " + numbered("", t.sites);
}

// The cut-off the loaded file hands out, "none" when it hands out none.
std::string loadedNewestText() {
  // Without a loaded time the text is "none", which no stamp can yield, so a loaded all-zero time
  // would not pass for it.
  TimeStamp t{};
  return findLoadedNewestTally(&t) ? stampText(t) : "none";
}

std::vector<std::string> listed() {
  std::vector<std::string> out;
  for (const BotTallyEntry& t : listBotTallies()) out.push_back(tallyText(t));
  return out;
}

// A failed ASSERT leaves only this helper, which is enough to keep the loop from reading past the
// shorter list; the calling test goes on.
void expectSameFileTallies(const std::vector<BotFileTallyEntry>& got,
                           const std::vector<BotFileTallyEntry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(numbered("tally ", static_cast<long>(i)));
    EXPECT_EQ(tallyText(got[i].tally), tallyText(want[i].tally));
    EXPECT_EQ(got[i].sites_kept, want[i].sites_kept);
    EXPECT_EQ(got[i].site_hashes, want[i].site_hashes);
  }
}

Int decode(const std::string& bytes, std::string* problem = nullptr,
           std::vector<BotFileTallyEntry>* out = nullptr) {
  std::uint64_t key = 0;
  // The time and the list start filled on purpose. If decodeBots refused a file and left its
  // outputs alone, the checks below would find kNewest and one tally instead of nothing.
  TimeStamp newest = kNewest;
  std::vector<BotFileTallyEntry> tallies(1);
  Int rc = decodeBots(bytes, &key, &newest, &tallies, problem);
  // Nothing of a file that is not taken is handed out.
  if (rc != BOTS_LOADED) {
    EXPECT_TRUE(tallies.empty());
    EXPECT_EQ(stampText(newest), stampText(kNoTime));
  }
  if (out != nullptr) *out = tallies;
  return rc;
}

TEST(BotsCodingTest, EncodedTalliesDecodeToTheSameTalliesKeyAndNewestTime) {
  const std::vector<BotFileTallyEntry> tallies = sampleTallies();
  // The newest time on the last tally's day, at its latest and its first
  // second.
  for (const TimeStamp& newest : {kNewest, makeTimeStamp(9999, 12, 31, 23, 59, 60), kDay2}) {
    // Second 60 and the year 9999 must be accepted too: the newest time has to be a valid one not
    // before the last tally's day, and may lie long after it.
    SCOPED_TRACE(stampText(newest));
    const std::string bytes = encodeBots(kKey, newest, tallies);
    std::uint64_t key = 0;
    TimeStamp got_newest{};
    std::vector<BotFileTallyEntry> got;
    ASSERT_EQ(decodeBots(bytes, &key, &got_newest, &got), BOTS_LOADED);
    EXPECT_EQ(key, kKey);
    EXPECT_EQ(stampText(got_newest), stampText(newest));
    expectSameFileTallies(got, tallies);
    // Encoding what was decoded gives the same bytes again, so a load followed by a save changes
    // nothing in the file.
    EXPECT_EQ(encodeBots(key, got_newest, got), bytes);
  }
  // No tallies is a file too, of no newest time.
  std::vector<BotFileTallyEntry> got;
  EXPECT_EQ(decode(encodeBots(kKey, kNoTime, {}), nullptr, &got), BOTS_LOADED);
  EXPECT_TRUE(got.empty());
}

TEST(BotsCodingTest, TheLayoutIsTheDocumentedOne) {
  // The round trip above would still pass if encoder and decoder changed the layout together.
  // Comparing with bytes put together by hand fixes the layout itself, so a change of format has
  // to be made here as well.
  EXPECT_EQ(encodeBots(kKey, kNewest, {fileTally(kDay2, AGENT_SEARCH, "Googlebot", 5, {7, 9})}),
            fileBytes({TallyBytes{}}));
  EXPECT_EQ(encodeBots(kKey, kNoTime, {}), fileBytes({}));
}

TEST(BotsCodingTest, AFileCutAtAnyLengthIsDamaged) {
  const std::string bytes = encodeBots(kKey, kNewest, sampleTallies());
  // From the empty file up to one byte short of the whole, so cuts inside the header, at the edge
  // between two tallies and inside the checksum are all covered.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(numbered("cut at ", static_cast<long>(n)));
    EXPECT_EQ(decode(bytes.substr(0, n)), BOTS_DAMAGED);
  }
}

TEST(BotsCodingTest, AnyByteFlippedIsDamaged) {
  const std::string bytes = encodeBots(kKey, kNewest, sampleTallies());
  // The lowest bit, the highest bit and all bits of each byte in turn, the checksum's own bytes
  // included. A flip inside the key or a request count leaves a plausible file, which only the
  // checksum can refuse.
  for (unsigned char mask : {0x01, 0x80, 0xff}) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      SCOPED_TRACE(numbered("byte ", static_cast<long>(i)) + numbered(" mask ", mask));
      std::string flipped = bytes;
      flipped[i] = static_cast<char>(flipped[i] ^ mask);
      EXPECT_EQ(decode(flipped), BOTS_DAMAGED);
    }
  }
}

// Files whose checksum holds but whose content does not: each is refused
// whole, with the reason the loader gives.
struct BadFileCase {
  const char* name;
  // The last two cases of the list are the exceptions to a holding checksum: one ends in a
  // checksum of zero, the other has no bytes at all.
  std::string bytes;
  // Compared word for word with what decodeBots reports, so a changed message has to be changed
  // here too.
  const char* problem;
};

std::vector<BadFileCase> badFiles() {
  // Takes a plain function pointer, to which only lambdas without captures convert; a case that
  // needs a local value has to build its file with fileBytes directly.
  auto one = [](void (*change)(TallyBytes*)) {
    TallyBytes t;
    change(&t);
    return fileBytes({t});
  };
  constexpr const char* kFigures = "a tally whose figures do not agree";
  TallyBytes earlier;
  earlier.day = 30;
  TallyBytes bing;
  bing.agent = "bingbot";
  // One named agent more than a day may hold, the names being the only difference between the
  // tallies.
  std::vector<TallyBytes> too_many_named(botformat::kMaxAgentsPerDay + 1);
  for (std::size_t i = 0; i < too_many_named.size(); ++i) {
    // Padded to four digits so that byte order is number order: 7 gives bot0007. Unpadded, bot10
    // would sort before bot2 and the file would be refused for its order instead of its number of
    // agents. The subtraction is unsigned, so an index must not exceed four digits.
    too_many_named[i].agent = "bot" +
                              std::string(4 - numbered("", static_cast<long>(i)).size(), '0') +
                              numbered("", static_cast<long>(i));
  }
  // Still without a checksum: each case below appends its own, after adding a byte or replacing
  // the first eight.
  const std::string header_only = headerBytes(2, 0, kKey, kNoTime);
  constexpr const char* kNewestWrong = "a newest time that does not agree with the tallies";
  // One second before the default tally's day begins, the closest time that is too early.
  const TimeStamp day_before = makeTimeStamp(2026, 12, 30, 23, 59, 59);
  // This stamp and the one of month 13 compare later than the last tally's day, so a check of
  // order alone would let them through; they have to be refused as times that do not exist.
  const TimeStamp hour_24 = makeTimeStamp(2026, 12, 31, 24, 0, 0);
  const TimeStamp month_13 = makeTimeStamp(2026, 13, 1, 0, 0, 0);
  return {
      {"version 1, of no newest time",
       withChecksum(headerBytes(1, 1, kKey, kNoTime).substr(0, 22) + tallyBytes(TallyBytes{})),
       "of an unknown version"},
      {"unknown version", fileBytes({TallyBytes{}}, 3), "of an unknown version"},
      {"version zero", fileBytes({}, 0), "of an unknown version"},
      {"tallies of no newest time", fileBytes({TallyBytes{}}, 2, &kNoTime), kNewestWrong},
      {"a newest time of no tally", fileBytes({}, 2, &kNewest), kNewestWrong},
      {"a newest time before the last day", fileBytes({TallyBytes{}}, 2, &day_before),
       kNewestWrong},
      {"a newest time of hour 24", fileBytes({TallyBytes{}}, 2, &hour_24), kNewestWrong},
      {"a newest time of month 13", fileBytes({TallyBytes{}}, 2, &month_13), kNewestWrong},
      {"month zero", one([](TallyBytes* t) { t->month = 0; }), "a tally of no date"},
      {"day 32", one([](TallyBytes* t) { t->day = 32; }), "a tally of no date"},
      {"a person", one([](TallyBytes* t) { t->kind = AGENT_PERSON; }),
       "a tally of an unknown kind"},
      {"kind 9", one([](TallyBytes* t) { t->kind = kAgentKinds; }), "a tally of an unknown kind"},
      {"unknown flags", one([](TallyBytes* t) { t->flags = 3; }), "a tally with unknown flags"},
      {"an empty agent", one([](TallyBytes* t) { t->agent.clear(); }),
       "an agent name of a wrong length"},
      {"an agent too long",
       one([](TallyBytes* t) { t->agent.assign(botformat::kMaxAgentName + 1, 'a'); }),
       "an agent name of a wrong length"},
      {"an agent past the end", one([](TallyBytes* t) { t->agent_length = 60; }),
       "cut short inside a tally"},
      {"no requests", one([](TallyBytes* t) { t->requests = 0; }), kFigures},
      {"more sites than requests", one([](TallyBytes* t) { t->requests = 1; }), kFigures},
      {"a kept set of another size", one([](TallyBytes* t) { t->sites = 3; }), kFigures},
      {"hashes of a set given up", one([](TallyBytes* t) { t->flags = 0; }), kFigures},
      {"more sites than a set holds", one([](TallyBytes* t) {
         // With the set given up and its hashes removed, and with 5000 requests for 4097 sites,
         // everything agrees except the cap of 4096 sites.
         t->flags = 0;
         t->hashes.clear();
         t->requests = 5000;
         t->sites = botformat::kMaxSitesPerTally + 1;
       }),
       kFigures},
      {"more hashes promised than held", one([](TallyBytes* t) {
         // The sites figure is raised together with the promised count, so the figures agree and
         // only the bytes run out: three hashes need 24 bytes and the tally holds 16.
         t->sites = 3;
         t->hash_count = 3;
       }),
       "cut short inside a tally"},
      {"a zero hash", one([](TallyBytes* t) {
         // Ascending, yet refused: a set may not contain the hash 0, even in first place.
         t->hashes = {0, 9};
       }),
       "site hashes out of order"},
      {"hashes descending", one([](TallyBytes* t) {
         t->hashes = {9, 7};
       }),
       "site hashes out of order"},
      {"a hash twice", one([](TallyBytes* t) {
         // Equal neighbours count as out of order, because the order is strict; a repeated hash
         // would otherwise count one site twice.
         t->hashes = {7, 7};
       }),
       "site hashes out of order"},
      {"days out of order", fileBytes({TallyBytes{}, earlier}), "tallies out of order"},
      {"agents out of order", fileBytes({bing, TallyBytes{}}), "tallies out of order"},
      {"a tally twice", fileBytes({TallyBytes{}, TallyBytes{}}), "tallies out of order"},
      {"more named agents than a day holds", fileBytes(too_many_named),
       "more tallies than the limits hold"},
      {"more tallies promised than held",
       withChecksum(headerBytes(2, 2, kKey, kNewest) + tallyBytes(TallyBytes{})),
       "cut short inside a tally"},
      {"more tallies than the limits hold",
       withChecksum(headerBytes(2, 0xffffffffU, kKey, kNewest)),
       "more tallies than the limits hold"},
      {"trailing bytes", withChecksum(header_only + "x"), "longer than its tallies"},
      {"another magic", withChecksum("HCBOT\r\n\x1b" + header_only.substr(8)), "not a tally file"},
      {"a positions file", withChecksum("HCPOS\r\n\x1a" + header_only.substr(8)),
       "not a tally file"},
      {"a wrong checksum", header_only + le32(0), "its checksum does not match"},
      {"nothing", "", "cut short"},
  };
}

TEST(BotsCodingTest, ContentThatDoesNotHoldIsRefusedWhole) {
  // The hand-written good files decode: the cases below differ in one thing.
  ASSERT_EQ(decode(fileBytes({TallyBytes{}})), BOTS_LOADED);
  // A day at its limit, which must still load. The tally of other programs added below comes on
  // top of the cap, since only named agents count towards it.
  std::vector<TallyBytes> full_day(botformat::kMaxAgentsPerDay);
  for (std::size_t i = 0; i < full_day.size(); ++i) {
    full_day[i].agent = "bot" + std::string(4 - numbered("", static_cast<long>(i)).size(), '0') +
                        numbered("", static_cast<long>(i));
  }
  TallyBytes others;
  others.agent = kOtherPrograms;
  full_day.push_back(others);
  // Comparing the agents is enough here, because every tally of this list has the same day and
  // kind.
  std::sort(full_day.begin(), full_day.end(),
            [](const TallyBytes& a, const TallyBytes& b) { return a.agent < b.agent; });
  ASSERT_EQ(decode(fileBytes(full_day)), BOTS_LOADED);
  for (const BadFileCase& c : badFiles()) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_EQ(decode(c.bytes, &problem), BOTS_DAMAGED);
    // The reason is checked as well as the refusal; otherwise a case refused for some other
    // mistake in its bytes would pass unnoticed.
    EXPECT_EQ(problem, c.problem);
  }
}

// At namespace scope because the sink is a plain function with no object to keep the lines in.
std::vector<std::string> caught;
void catchDiagnostic(const std::string& line) { caught.push_back(line); }

// GoogleTest makes a new fixture object for each test, and so a new directory, but the tallies
// outlive it and have to be cleared by hand.
class BotTallyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    // Set after resetSettings, so that the reset cannot undo it; loadBotsFile and saveBotsFile
    // find their file through work_dir.
    copyText(work_dir, kTextSize, dir_.path().c_str());
    clearBotTallies();
    caught.clear();
    setDiagnosticSink(catchDiagnostic);
  }
  void TearDown() override {
    setDiagnosticSink(nullptr);
    clearBotTallies();
  }
  std::string path() const { return dir_.file(kBotsName); }
  static void tally(TimeStamp when, AgentKind kind, std::string_view agent, std::string_view site) {
    // Demands the result 0 also for requests that are deliberately not tallied: only running out
    // of memory gives another value.
    ASSERT_EQ(tallyBotRequest(when, kind, agent, site), 0);
  }

  TempDir dir_;
};

TEST_F(BotTallyTest, RequestsAndDistinctSitesPerDayKindAndAgent) {
  // The three search requests of this day differ in their time and come from two sites. The time
  // of day is dropped from the tally's date, so they form one tally, listed as 3 requests and 2
  // sites.
  tally(makeTimeStamp(2026, 12, 31, 23, 59, 59), AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(makeTimeStamp(2026, 12, 31, 0, 0, 1), AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(kDay2, AGENT_SEARCH, "Googlebot", "2001:4860:4801::1");
  tally(kDay2, AGENT_TOOL, "Googlebot", "66.249.66.1");  // another kind, another tally
  tally(kDay1, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(kDay2, AGENT_OTHER, "", "scanner.example");
  // The 100 letters are cut to 63, and the next name, 63 letters and a tail, is cut to the same
  // 63. Both requests land in one tally, with two sites.
  tally(kDay2, AGENT_SEARCH, std::string(100, 'g'), "a");
  tally(kDay2, AGENT_SEARCH, std::string(botformat::kMaxAgentName, 'g') + "other", "b");
  // Not tallied: a person, and a stamp without a date.
  tally(kDay2, AGENT_PERSON, "", "person.example");
  tally(TimeStamp{}, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  // A site name is cut as the visitor list cuts it: one site.
  tally(kDay1, AGENT_FEED, "Feedly", std::string(79, 's') + "1");
  tally(kDay1, AGENT_FEED, "Feedly", std::string(79, 's') + "2");
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "2026-12-30 0:0:0 search Googlebot 1 1",
                          "2026-12-30 0:0:0 feed Feedly 2 1",
                          "2026-12-31 0:0:0 search Googlebot 3 2",
                          "2026-12-31 0:0:0 search " + std::string(63, 'g') + " 2 2",
                          "2026-12-31 0:0:0 tool Googlebot 1 1",
                          "2026-12-31 0:0:0 other - 1 1",
                      }));
}

// A name asked for from the same place with other bytes, or with another
// kind, is another tally: the place where a name was asked for last is no
// part of what a tally is.
TEST_F(BotTallyTest, ANameKeptInOnePlaceIsTalliedByWhatItSays) {
  std::string name = "curl";
  for (const char* agent : {"curl", "wget", "curl", "wget"}) {
    // Both names have four bytes, so the view handed over keeps its length and normally its
    // address while its content changes. A lookup that remembered a name by its place would credit
    // wget's requests to curl.
    name.assign(agent);
    tally(kDay1, AGENT_TOOL, name, "a");
    // The same name in the same place, asked for again with another kind. After four rounds each
    // pair of name and kind has 2 requests from its one site.
    tally(kDay1, AGENT_MONITOR, name, "b");
  }
  name.assign("wget");
  tally(kDay2, AGENT_TOOL, name, "a");
  EXPECT_EQ(listed(), (std::vector<std::string>{
                          "2026-12-30 0:0:0 monitor curl 2 1",
                          "2026-12-30 0:0:0 monitor wget 2 1",
                          "2026-12-30 0:0:0 tool curl 2 1",
                          "2026-12-30 0:0:0 tool wget 2 1",
                          "2026-12-31 0:0:0 tool wget 1 1",
                      }));
}

TEST_F(BotTallyTest, AgentsBeyondADaysCapAreTalliedAsOtherProgramsOfTheirKind) {
  const std::size_t cap = botformat::kMaxAgentsPerDay;
  for (std::size_t i = 0; i < cap + 6; ++i) {
    // Search agents fill the day up to its cap. The six names after it alternate between monitor
    // and feed, three each, and since the cap covers all kinds of a day together, both kinds get a
    // tally of other programs with 3 requests and 1 site.
    AgentKind kind = i < cap ? AGENT_SEARCH : (i % 2 == 0 ? AGENT_MONITOR : AGENT_FEED);
    tally(kDay2, kind, "bot" + numbered("", static_cast<long>(i)), "site");
  }
  tally(kDay2, AGENT_SEARCH, "bot1", "other.site");  // a named agent kept counts on
  tally(kDay1, AGENT_MONITOR, "bot2000", "site");    // another day has room of its own
  std::vector<BotTallyEntry> got = listBotTallies();
  // One tally on the earlier day, the named agents up to the cap, and the two tallies of other
  // programs on top.
  ASSERT_EQ(got.size(), 1 + cap + 2);
  EXPECT_EQ(tallyText(got[0]), "2026-12-30 0:0:0 monitor bot2000 1 1");
  EXPECT_EQ(tallyText(got[got.size() - 2]), "2026-12-31 0:0:0 monitor other programs 3 1");
  EXPECT_EQ(tallyText(got.back()), "2026-12-31 0:0:0 feed other programs 3 1");
  for (const BotTallyEntry& t : got) {
    if (t.agent == "bot1") {
      EXPECT_EQ(tallyText(t), "2026-12-31 0:0:0 search bot1 2 2");
    }
  }
  // What was tallied is a file that loads.
  ASSERT_TRUE(saveBotsFile(kKey).isOk());
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  EXPECT_EQ(listBotTallies().size(), 1 + cap + 2);
  EXPECT_TRUE(caught.empty());
}

TEST_F(BotTallyTest, ASiteSetStopsAtItsCap) {
  const std::size_t cap = botformat::kMaxSitesPerTally;
  // Ten sites more than the set holds, then one request from a site already in it: 4096 + 10 + 1 =
  // 4107 requests, while the sites stay at 4096.
  for (std::size_t i = 0; i < cap + 10; ++i) {
    tally(kDay2, AGENT_AI_CRAWLER, "GPTBot", "20.0.0." + numbered("", static_cast<long>(i)));
  }
  tally(kDay2, AGENT_AI_CRAWLER, "GPTBot", "20.0.0.1");
  EXPECT_EQ(listed(), std::vector<std::string>{"2026-12-31 0:0:0 ai-crawler GPTBot 4107 4096"});
}

TEST_F(BotTallyTest, WhenAllSetsAreFullTheOldestDaysSetsAreGivenUp) {
  const std::size_t per_tally = botformat::kMaxSitesPerTally;
  const std::size_t day1_tallies = 200;
  // Chosen so that both days together use up kMaxSiteHashes. Each day's number of tallies must
  // also stay within kMaxAgentsPerDay, or names would be merged and the count of tallies checked
  // below would be wrong.
  const std::size_t day2_tallies = botformat::kMaxSiteHashes / per_tally - day1_tallies;
  auto fill = [&](TimeStamp day, std::size_t tallies) {
    for (std::size_t t = 0; t < tallies; ++t) {
      // Every tally gets the same 4096 site names. Sets belong to one tally each, so a name takes
      // up a hash in each of them.
      for (std::size_t s = 0; s < per_tally; ++s) {
        ASSERT_EQ(tallyBotRequest(day, AGENT_SEARCH, "bot" + numbered("", static_cast<long>(t)),
                                  numbered("s", static_cast<long>(s))),
                  0);
      }
    }
  };
  fill(kDay1, day1_tallies);
  fill(kDay2, day2_tallies);  // every hash the sets can hold
  tally(kDay2, AGENT_FEED, "Feedly", "new.site");
  tally(kDay1, AGENT_SEARCH, "bot0", "new.site");  // day 1 given up: a request, no site
  tally(kDay2, AGENT_FEED, "Feedly", "second.site");
  std::vector<BotTallyEntry> got = listBotTallies();
  ASSERT_EQ(got.size(), day1_tallies + day2_tallies + 1);
  EXPECT_EQ(tallyText(got[0]), "2026-12-30 0:0:0 search bot0 4097 4096");
  EXPECT_EQ(tallyText(got.back()), "2026-12-31 0:0:0 feed Feedly 2 2");
  // Saved and loaded, the given-up sets stay given up and the others count on.
  ASSERT_TRUE(saveBotsFile(kKey).isOk());
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  tally(kDay1, AGENT_SEARCH, "bot0", "third.site");
  // Already in Feedly's set before the save, so the request count rises to 3 and the sites stay at
  // 2; this shows that the set itself came back from the file.
  tally(kDay2, AGENT_FEED, "Feedly", "new.site");
  got = listBotTallies();
  EXPECT_EQ(tallyText(got[0]), "2026-12-30 0:0:0 search bot0 4098 4096");
  EXPECT_EQ(tallyText(got.back()), "2026-12-31 0:0:0 feed Feedly 3 2");
}

TEST_F(BotTallyTest, OfMoreDaysThanKeptTheOldestGo) {
  TimeStamp day = makeTimeStamp(2024, 1, 1);
  const TimeStamp first = day;
  for (std::size_t i = 0; i < botformat::kMaxDays; ++i) {
    tally(day, AGENT_MONITOR, "UptimeRobot", "monitor.example");
    incrementDate(&day);
  }
  // By now day is the first date plus kMaxDays, so this request opens one day too many.
  tally(day, AGENT_MONITOR, "UptimeRobot", "monitor.example");  // the first day goes
  TimeStamp before = first;
  decrementDate(&before);
  // The request is accepted without an error but leaves no tally: making room for it would mean
  // dropping a newer day.
  tally(before, AGENT_MONITOR, "UptimeRobot", "monitor.example");  // older than all: none
  std::vector<BotTallyEntry> got = listBotTallies();
  ASSERT_EQ(got.size(), botformat::kMaxDays);
  TimeStamp second = first;
  incrementDate(&second);
  // The oldest day left is the one after the first, and the newest is the last one tallied; the
  // day before the first appears nowhere.
  EXPECT_EQ(compareDates(&got.front().date, &second), 0);
  EXPECT_EQ(compareDates(&got.back().date, &day), 0);
}

TEST_F(BotTallyTest, RequestsStopAtTheirLargestFigure) {
  // The largest count is reached through a file, since it cannot be reached by requests in
  // reasonable time. The site's hash must be the one hashBotSite gives, or the request below would
  // count as a second site.
  writeFile(path(), encodeBots(kKey, kDay2,
                               {fileTally(kDay2, AGENT_SEARCH, "Googlebot", 0xffffffffU,
                                          {hashBotSite("66.249.66.1")})}));
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  EXPECT_EQ(listed(), std::vector<std::string>{"2026-12-31 0:0:0 search Googlebot 4294967295 1"});
}

TEST_F(BotTallyTest, DistinctSitesAreCountedOnceAcrossASaveAndALoad) {
  tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.2");
  Status why = saveBotsFile(kKey);
  ASSERT_TRUE(why.isOk()) << why.message();
  // Replaced whole: no temporary name is left.
  EXPECT_EQ(testing_support::listDir(dir_.path()), std::vector<std::string>{kBotsName});
  // Empties the memory first, so that what is listed after the load can only come from the file.
  clearBotTallies();
  EXPECT_TRUE(listBotTallies().empty());
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.3");
  EXPECT_EQ(listed(), std::vector<std::string>{"2026-12-31 0:0:0 search Googlebot 4 3"});
  EXPECT_TRUE(caught.empty());
}

TEST_F(BotTallyTest, TheSavedFileIsTheEncodingOfTheTallies) {
  for (const BotFileTallyEntry& e : sampleTallies()) {
    if (!e.sites_kept) continue;  // a set is given up only when all are full
    for (std::size_t i = 0; i < e.tally.sites; ++i) {
      // Each site makes one request, so a tally ends with as many requests as sites, not with the
      // sample's request figure.
      tally(e.tally.date, e.tally.kind, e.tally.agent, numbered("site", static_cast<long>(i)));
    }
  }
  ASSERT_TRUE(saveBotsFile(kKey).isOk());
  std::uint64_t key = 0;
  TimeStamp newest{};
  std::vector<BotFileTallyEntry> got;
  ASSERT_EQ(decodeBots(readFile(path()), &key, &newest, &got), BOTS_LOADED);
  EXPECT_EQ(key, kKey);
  EXPECT_EQ(stampText(newest), stampText(kDay2));  // every request at its day's start
  ASSERT_EQ(got.size(), 5U);
  EXPECT_EQ(got[0].site_hashes,
            (std::vector<std::uint64_t>{std::min(hashBotSite("site0"), hashBotSite("site1")),
                                        std::max(hashBotSite("site0"), hashBotSite("site1"))}));
}

// A file that is missing, another database's, damaged or unreadable: the
// tallies start again, a damaged or unreadable one says so, and the visits
// recorded are not touched.
TEST_F(BotTallyTest, AFileThatCannotBeUsedStartsTheTalliesAgain) {
  // Cut by one byte it is still long enough to be examined, so the reason is the checksum. The
  // forty letters x have no valid checksum either but are reported as no tally file, so the magic
  // is looked at before the checksum.
  const std::string good = encodeBots(kKey, kNewest, sampleTallies());
  struct {
    const char* name;
    std::string content;  // empty: no file
    std::uint64_t key;
    std::string warning;
  } cases[] = {
      {"missing", "", kKey, ""},
      {"another database's", good, kKey + 1, ""},
      {"cut short", good.substr(0, good.size() - 1), kKey, "its checksum does not match"},
      {"not a tally file", std::string(40, 'x'), kKey, "not a tally file"},
  };
  initSiteDatabase();
  ASSERT_EQ(addSiteToSiteDatabase("person.example", &kDay2), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path().c_str());
    if (!c.content.empty()) writeFile(path(), c.content);
    // Something has to be there for the load to discard; with nothing tallied, the empty list
    // below would prove nothing.
    tally(kDay2, AGENT_SEARCH, "Googlebot", "66.249.66.1");
    caught.clear();
    EXPECT_TRUE(loadBotsFile(c.key).isOk());
    EXPECT_TRUE(listBotTallies().empty());
    std::vector<std::string> want;
    if (!c.warning.empty()) {
      want.push_back("hitcove: " + path() + ": " + c.warning +
                     "; the tallies of programs' requests start again\n");
    }
    EXPECT_EQ(caught, want);
    ASSERT_NE(site_visitors, nullptr);
    EXPECT_STREQ(site_visitors->site_id, "person.example");
    // The one visitor entered before the loop is still there, and no program's site has joined the
    // list.
    EXPECT_EQ(site_visitors->next, nullptr);
  }
  ::unlink(path().c_str());
  // A directory in the file's place exists but cannot be read as a file, which gives a read error
  // and not a missing file. The tallies still start empty and the load still returns ok, with the
  // system's own error text in the warning.
  ASSERT_EQ(::mkdir(path().c_str(), 0700), 0);
  caught.clear();
  EXPECT_TRUE(loadBotsFile(kKey).isOk());
  EXPECT_EQ(caught, std::vector<std::string>{"hitcove: " + path() +
                                             ": Is a directory; the tallies of programs' "
                                             "requests start again\n"});
}

// The newest request tallied is saved with the tallies; loaded, it is the
// cut-off for the run, whatever is tallied after, and only a file that
// belongs gives one.
TEST_F(BotTallyTest, TheNewestRequestTalliedIsSavedAndLoadedAsTheCutOff) {
  EXPECT_EQ(loadedNewestText(), "none");
  tally(makeTimeStamp(2026, 12, 31, 9, 0, 0), AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(makeTimeStamp(2026, 12, 31, 10, 30, 5), AGENT_MONITOR, "UptimeRobot", "m.example");
  // Older than the request before it: the newest time is a maximum, not the time of the last call,
  // so it stays at 10:30:05 on the 31st.
  tally(makeTimeStamp(2026, 12, 30, 23, 0, 0), AGENT_SEARCH, "Googlebot", "66.249.66.1");
  // A time of day no line holds moves it no further than its day's start.
  tally(makeTimeStamp(2027, 1, 1, 99, 0, 0), AGENT_TOOL, "curl", "c.example");
  EXPECT_EQ(loadedNewestText(), "none");  // tallied, not loaded
  ASSERT_TRUE(saveBotsFile(kKey).isOk());
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  EXPECT_EQ(loadedNewestText(), "2027-1-1 0:0:0");
  // Later than the cut-off, yet the loaded time stays put. It replaces the cut-off only once it
  // has been saved and loaded again, as the lines below show.
  tally(makeTimeStamp(2027, 1, 1, 8, 0, 0), AGENT_TOOL, "curl", "c.example");
  EXPECT_EQ(loadedNewestText(), "2027-1-1 0:0:0");  // for the whole run
  ASSERT_TRUE(saveBotsFile(kKey).isOk());
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  EXPECT_EQ(loadedNewestText(), "2027-1-1 8:0:0");
  ASSERT_TRUE(loadBotsFile(kKey + 1).isOk());  // another database's
  EXPECT_EQ(loadedNewestText(), "none");
  writeFile(path(), encodeBots(kKey, kNoTime, {}));  // one of no tally
  ASSERT_TRUE(loadBotsFile(kKey).isOk());
  EXPECT_EQ(loadedNewestText(), "none");
  EXPECT_TRUE(caught.empty());
}

TEST_F(BotTallyTest, ASaveThatCannotWriteSaysWhy) {
  // A directory that was never created, so the save cannot write there; the message must name that
  // path.
  copyText(work_dir, kTextSize, dir_.file("missing").c_str());
  Status why = saveBotsFile(kKey);
  EXPECT_FALSE(why.isOk());
  EXPECT_NE(why.message().find(dir_.file("missing")), std::string::npos) << why.message();
}

}  // namespace
