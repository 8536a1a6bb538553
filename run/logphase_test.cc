// The log phase's fast path (whole lines in place, the sieve, the counting
// of the pieces passed over) against the line-by-line operations it stands
// in for: getLogEntry for every piece, and the entry rule's verdict on every
// entry that starts a line. On generated logs both must find the same
// entries, at the same counts, and leave every log at the same position.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "loginput/logsieve.h"
#include "loginput/logtools.h"
#include "records/entryrule.h"
#include "records/pagetool.h"
#include "tests/support/loggen.h"
#include "tests/support/testsupport.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

struct FoundEntry {
  std::uint64_t count;  // the entry's number in the run's count
  Int slot;
  std::string text;
  Int page;  // the watched page's slot, else -1
  bool operator==(const FoundEntry&) const = default;
};

struct PhaseRecord {
  std::uint64_t count = 0;
  std::vector<FoundEntry> found;    // entries that may be recorded
  std::vector<FoundEntry> handled;  // every entry looked at
  std::vector<std::int64_t> offsets;
  std::size_t hinted = 0;  // entries handed out after their hints
  // Each entry's whole line, by the entry's number: the pieces joined (read
  // piece by piece), or the line the walk handed out with the entry.
  std::map<std::uint64_t, std::string> lines;
};

std::vector<std::int64_t> offsets() {
  std::vector<std::int64_t> result;
  for (const LogEntryBlock& log : log_list) result.push_back(log.offset);
  return result;
}

void look(const char* entry, PhaseRecord* r) {
  Int slot = getLogEntrySlot(LOGTYPE_WWW);
  EntryVerdictEntry verdict = classifyEntry(entry);
  FoundEntry e{r->count, slot, entry, verdict.page};
  if (verdict.count != ENTRYCOUNT_NOTHING) r->found.push_back(e);
  r->handled.push_back(e);
}

PhaseRecord readPieceByPiece() {
  PhaseRecord r;
  std::uint64_t line_start = 0;
  while (const char* entry = getLogEntry(LOGTYPE_WWW)) {
    ++r.count;
    if (isLogEntryContinuation(LOGTYPE_WWW) == 0) {
      look(entry, &r);
      line_start = r.count;
      r.lines[line_start] = entry;
    } else {
      r.lines[line_start] += entry;
    }
  }
  r.offsets = offsets();
  return r;
}

// Also holds the hints against the entries: each hinted entry is hinted
// again soon, then once more just before it comes, then handed out, in the
// order of the hints, with the same text at the same address.
class RecordingHandler : public LogEntryHandler {
 public:
  RecordingHandler(PhaseRecord* r, Ulong every_line) : r_(r), every_line_(every_line) {}
  void countEntries(std::uint64_t n) override { r_->count += n; }
  bool wantsEveryLine(Int slot) override { return sampled_[slot] < every_line_; }
  Int handleEntry(const char* entry) override {
    ++sampled_[getLogEntrySlot(LOGTYPE_WWW)];
    if (!next_.empty()) {
      EXPECT_EQ(next_.front().text, entry);
      EXPECT_EQ(next_.front().at, entry);
      next_.pop_front();
      ++r_->hinted;
    }
    look(entry, r_);
    return 0;
  }
  Int handleLineEntry(const char* entry, std::string_view line) override {
    r_->lines[r_->count] = std::string(line);
    return handleEntry(entry);
  }
  void expectEntry(const char* entry) override { far_.push_back(HintEntry{entry, entry}); }
  void expectEntrySoon(const char* entry) override { passOn(entry, &far_, &soon_); }
  void expectEntryNext(const char* entry) override { passOn(entry, &soon_, &next_); }
  bool allHintsHandled() const { return far_.empty() && soon_.empty() && next_.empty(); }

 private:
  struct HintEntry {
    std::string text;
    const char* at;
  };
  // The entry is the oldest of the earlier step: it moves on to the next.
  static void passOn(const char* entry, std::deque<HintEntry>* from, std::deque<HintEntry>* to) {
    ASSERT_FALSE(from->empty());
    EXPECT_EQ(from->front().text, entry);
    EXPECT_EQ(from->front().at, entry);
    to->push_back(from->front());
    from->pop_front();
  }

  PhaseRecord* r_;
  Ulong every_line_;
  Ulong sampled_[kLogSlots] = {};
  std::deque<HintEntry> far_;
  std::deque<HintEntry> soon_;
  std::deque<HintEntry> next_;
};

PhaseRecord readFast(Ulong every_line) {
  PhaseRecord r;
  LogSieve sieve;
  sieve.setTexts(listSieveTexts());
  RecordingHandler handler(&r, every_line);
  EXPECT_EQ(walkLogEntries(LOGTYPE_WWW, &sieve, &handler), 0);
  EXPECT_TRUE(handler.allHintsHandled());
  r.offsets = offsets();
  return r;
}

// Each request rule in turn: the sieve's texts are the rule's own.
class LogPhaseDifferentialTest : public ::testing::TestWithParam<RequestRule> {
 protected:
  void SetUp() override {
    resetSettings();
    request_rule = GetParam();
    copyText(wwwlog_dir, kTextSize, dir_.path().c_str());
    copyText(user_name, kTextSize, testing_support::kGenUser);
  }
  void TearDown() override {
    initLogList();
    initPageList();
    resetSettings();
  }

  // Lists the round's logs afresh, each from its start or from a
  // remembered position.
  void listLogs(const std::vector<std::string>& names, const std::vector<std::int64_t>& starts) {
    initLogList();
    for (std::size_t i = 0; i < names.size(); ++i) {
      addLogToLogList(names[i].c_str(), LOGTYPE_WWW);
      updateLogInLogList(dir_.file(names[i]).c_str(), LOGTYPE_WWW, starts[i]);
    }
  }

  TempDir dir_;
};

TEST_P(LogPhaseDifferentialTest, FastPathFindsTheEntriesOfTheLineByLineOperations) {
  std::mt19937 rng(20261225);
  std::size_t hinted = 0;
  std::size_t long_lines = 0;
  for (int round = 0; round < 40; ++round) {
    initPageList();
    std::vector<std::string> ids = testing_support::generatedPageIds();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if ((round >> i) % 2 == 0) addPageToPageList(ids[i].c_str(), "label");
    }
    std::vector<std::string> names;
    std::vector<std::int64_t> starts;
    int logs = 1 + round % 3;
    for (int i = 0; i < logs; ++i) {
      names.push_back(testing_support::numbered("log", round * 10 + i));
      // Long enough for many reads of the reader's buffer.
      std::string content = testing_support::generateLog(&rng, 200 + (round % 5) * 900, i % 2 == 0);
      writeFile(dir_.file(names.back()), content);
      starts.push_back(round % 4 == 3 ? static_cast<std::int64_t>(content.size() / 3) : 0);
    }
    listLogs(names, starts);
    PhaseRecord want = readPieceByPiece();
    Ulong every_line =
        static_cast<Ulong>(round % 4 == 0 ? 0 : std::uniform_int_distribution<int>(1, 90)(rng));
    listLogs(names, starts);
    PhaseRecord got = readFast(every_line);

    EXPECT_EQ(got.count, want.count) << "round " << round;
    hinted += got.hinted;
    EXPECT_EQ(got.offsets, want.offsets) << "round " << round;
    ASSERT_EQ(got.found.size(), want.found.size()) << "round " << round;
    for (std::size_t i = 0; i < want.found.size(); ++i) {
      ASSERT_EQ(got.found[i], want.found[i]) << "round " << round << " entry " << i;
    }
    // Every entry looked at is one the line-by-line reading handed out, and
    // the first ones of each log are all looked at.
    std::size_t w = 0;
    for (const FoundEntry& e : got.handled) {
      while (w < want.handled.size() && want.handled[w].count != e.count) ++w;
      ASSERT_LT(w, want.handled.size()) << "round " << round;
      EXPECT_EQ(want.handled[w], e) << "round " << round;
    }
    // The whole line comes with its entry: what stands past the first piece
    // (a long line's user agent) is there.
    for (const auto& [count, line] : got.lines) {
      // The pieces read one by one end at a NUL byte.
      if (line.find('\0') != std::string::npos) continue;
      ASSERT_EQ(want.lines.count(count), 1u) << "round " << round << " entry " << count;
      EXPECT_EQ(line, want.lines.at(count)) << "round " << round << " entry " << count;
      long_lines += line.size() > 255 ? 1 : 0;
    }
    std::vector<Ulong> seen(kLogSlots, 0);
    for (const FoundEntry& e : want.handled) {
      if (seen[e.slot]++ >= every_line) continue;
      bool looked = false;
      for (const FoundEntry& g : got.handled) looked = looked || g.count == e.count;
      EXPECT_TRUE(looked) << "round " << round << " entry " << e.count;
    }
  }
  // The entries of many blocks came through the hints.
  EXPECT_GT(hinted, 1000u);
  EXPECT_GT(long_lines, 100u);
}

INSTANTIATE_TEST_SUITE_P(RequestRules, LogPhaseDifferentialTest,
                         ::testing::Values(REQUESTRULE_LITERAL, REQUESTRULE_PAGES),
                         [](const ::testing::TestParamInfo<RequestRule>& info) {
                           return std::string(info.param == REQUESTRULE_PAGES ? "Pages"
                                                                              : "Literal");
                         });

}  // namespace
