// Passes over the log lines that cannot be recorded. A line is recorded only
// when its first piece (the first 255 characters handed out) holds one of
// the texts of the rules that make a line count (the home page's, the
// watched pages'), so the sieve looks at each block of whole lines once, in
// one vector pass that counts the pieces and finds the places where a text
// may begin, and hands out only the lines whose first piece holds one of its
// texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "loginput/logtools.h"
#include "platform/linescan.h"

// A line of a block that holds one of the sieve's texts in its first piece.
struct SievedLineEntry {
  std::size_t begin;            // offset of the line in the block
  std::size_t piece_length;     // its first piece: at most 255 characters
  std::uint64_t pieces_before;  // pieces of the block's lines before it
  std::uint64_t pieces;         // its own pieces
};

class LogSieve {
 public:
  // The texts a line must hold; empty ones and ones with a line feed can
  // never stand in a piece and are left out.
  void setTexts(const std::vector<std::string>& texts);
  // For tests: the kernel of the vector pass, and the pairs it scans for
  // (none when every line is searched).
  void setKernel(platform::ScanKernel kernel) { kernel_ = kernel; }
  std::size_t countPairs() const { return every_text_.empty() ? pairs_.size() : 0; }

  // Over lines: whole lines, each ending in a line feed. Appends the lines
  // that hold a text within their first piece to *found, in order, and
  // returns the number of pieces of all the lines, as the line reader hands
  // them out.
  std::uint64_t sieve(std::string_view lines, std::vector<SievedLineEntry>* found);

 private:
  struct TextEntry {
    std::string text;
    std::size_t offset;  // where the pair's first byte stands in it
    std::uint64_t head;  // its first eight bytes (fewer: zero-padded)
    std::uint64_t head_mask;
  };
  // The end of the earliest text that begins at or after line_begin and
  // whose pair stands at `at`, or SIZE_MAX.
  std::size_t matchEndAt(std::string_view lines, std::size_t at, std::size_t line_begin) const;
  // The sieve by plain search, for texts that need more pairs than a scan
  // takes.
  std::uint64_t sieveLineByLine(std::string_view lines, std::vector<SievedLineEntry>* found) const;

  std::vector<platform::BytePairEntry> pairs_;
  std::vector<std::vector<TextEntry>> groups_;  // the texts of each pair
  std::vector<platform::PairPlaceEntry> places_;
  // Every text, when their pairs are more than a scan takes; else empty.
  std::vector<std::string> every_text_;
  platform::ScanKernel kernel_ = platform::selectScanKernel();
};

// The most entries by which a hint runs ahead of its entry.
constexpr std::size_t kHintLead = 12;

// What walkLogEntries reports to its caller, in the order the entries come.
class LogEntryHandler {
 public:
  virtual ~LogEntryHandler() = default;
  // n more entries fetched: passed over, continuations, or the one handed
  // to handleEntry next.
  virtual void countEntries(std::uint64_t n) = 0;
  // Whether every line of the log in that slot is to be handed out for now,
  // whatever the sieve says.
  virtual bool wantsEveryLine(Int slot) = 0;
  // An entry that starts a log line, NUL-terminated: every one whose first
  // piece holds a text of the sieve, and every one while wantsEveryLine.
  // 0 to go on; anything else ends the walk with that result.
  virtual Int handleEntry(const char* entry) = 0;
  // The same entry with its whole line (without the line end) when the walk
  // holds it: what stands past the first piece, such as a long line's user
  // agent, is there. By default the entry alone is handled.
  virtual Int handleLineEntry(const char* entry, std::string_view line) {
    (void)line;
    return handleEntry(entry);
  }
  // Hints, for fetching what handleEntry will need into the cache: an entry
  // it will probably be handed a few entries from now, the same entry again
  // when it comes next but for a few, and once more just before it comes.
  // An entry is hinted at the same address each time. The walk may end
  // first, and nothing may depend on a hint.
  virtual void expectEntry(const char* entry) { (void)entry; }
  virtual void expectEntrySoon(const char* entry) { (void)entry; }
  virtual void expectEntryNext(const char* entry) { (void)entry; }
};

// Fetches every entry of the logs of that kind, as getLogEntry would, and
// hands the handler those that may matter; the others are only counted.
// 0 when every log is read, else the result of handleEntry that ended it.
Int walkLogEntries(LogType log_type, LogSieve* sieve, LogEntryHandler* handler);
