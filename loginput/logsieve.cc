// Invariants:
// 1. A line is handed out whenever one of the texts stands within its first
//    piece; a line that is handed out holds one there. So the lines passed
//    over are exactly lines that no rule whose texts the sieve was given
//    could accept.
// 2. Every text has one pair of its bytes among the scanned pairs, at most
//    kMaxPairDistance apart, chosen as the pair least common in log lines;
//    texts with the same pair share it. There are at most kMaxPairs of
//    them: when the texts need more, no text is left out, the sieve then
//    searches every line for every text instead (slowly, but the lines
//    handed out are the same).
// 3. The pieces counted for a line are those the line reader hands out.
// 4. walkLogEntries counts every entry getLogEntry would hand out, in the
//    same order, and hands the handler each one that starts a line and that
//    the sieve or wantsEveryLine lets through, before the entries after it
//    are counted.
// 5. Hints come in the order of the entries they name and never change what
//    is handed out: each sieved entry is copied once, hinted kFarAhead
//    entries ahead, again kSoonAhead ahead and kNextAhead ahead, and handed
//    out from that same copy.
#include "loginput/logsieve.h"

#include <cstdint>
#include <cstring>

#include "common/check.h"

namespace {

constexpr std::size_t kPiece = 255;

// How often a byte stands in an access log line, from 1 (seldom) to 7 (in
// every line): the pair of a text is taken from its rarest bytes, so that
// its places seldom need a closer look.
int commonness(unsigned char c) {
  if (c >= 'a' && c <= 'z') {
    if (std::strchr("jqxz", c) != nullptr) return 3;
    if (std::strchr("bfgkvwy", c) != nullptr) return 5;
    return 6;
  }
  if (c >= '0' && c <= '9') return 6;
  if (c >= 'A' && c <= 'Z') return std::strchr("ACEGHIKLMNOPRSTW", c) != nullptr ? 5 : 3;
  if (std::strchr(" /.-\":", c) != nullptr) return 7;
  if (std::strchr("=?&_;,()+[]", c) != nullptr) return 4;
  if (c == '~' || c == '%') return 3;
  if (c >= 0x21 && c < 0x7F) return 2;
  return 1;
}

// The positions a < b (b - a <= kMaxPairDistance) of the text's rarest
// pair. Pairs that other texts use already win ties, so that texts with
// much in common share one (the home-page patterns and the owner's pages);
// then spread pairs, as neighbours go together more often.
void choosePair(const std::string& text, const std::vector<platform::BytePairEntry>& chosen,
                std::size_t* first, std::size_t* second) {
  *first = *second = 0;
  if (text.size() < 2) return;
  int best = 1 << 20;
  for (std::size_t a = 0; a + 1 < text.size(); ++a) {
    for (std::size_t b = a + 1; b < text.size() && b - a <= platform::kMaxPairDistance; ++b) {
      const auto x = static_cast<unsigned char>(text[a]);
      const auto y = static_cast<unsigned char>(text[b]);
      bool shared = false;
      for (const platform::BytePairEntry& p : chosen) {
        shared = shared || (p.first == x && p.second == y && p.distance == b - a);
      }
      int score =
          (commonness(x) + commonness(y)) * 64 - (shared ? 63 : 0) - static_cast<int>(b - a);
      if (score < best) {
        best = score;
        *first = a;
        *second = b;
      }
    }
  }
}

std::uint64_t loadHead(const char* p, std::size_t n) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, n < 8 ? n : 8);
  return word;
}

}  // namespace

void LogSieve::setTexts(const std::vector<std::string>& texts) {
  pairs_.clear();
  groups_.clear();
  every_text_.clear();
  bool pairs_ran_out = false;
  for (const std::string& text : texts) {
    if (text.empty() || text.find('\n') != std::string::npos) continue;
    every_text_.push_back(text);
    std::size_t a = 0;
    std::size_t b = 0;
    choosePair(text, pairs_, &a, &b);
    HITCOVE_ASSERT(a <= b && b - a <= platform::kMaxPairDistance && b < text.size());
    platform::BytePairEntry pair{static_cast<unsigned char>(text[a]),
                                 static_cast<unsigned char>(text[b]),
                                 static_cast<std::uint8_t>(b - a)};
    std::size_t g = 0;
    while (g < pairs_.size() &&
           !(pairs_[g].first == pair.first && pairs_[g].second == pair.second &&
             pairs_[g].distance == pair.distance)) {
      ++g;
    }
    if (g == pairs_.size()) {
      if (pairs_.size() == platform::kMaxPairs) {
        pairs_ran_out = true;  // invariant 2: every line is searched instead
        continue;
      }
      pairs_.push_back(pair);
      groups_.emplace_back();
    }
    std::size_t n = text.size() < 8 ? text.size() : 8;
    std::uint64_t mask = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    groups_[g].push_back(TextEntry{text, a, loadHead(text.data(), n), mask});
  }
  if (!pairs_ran_out) every_text_.clear();
}

std::size_t LogSieve::matchEndAt(std::string_view lines, std::size_t at,
                                 std::size_t line_begin) const {
  const char* data = lines.data();
  const std::size_t size = lines.size();
  std::size_t earliest = SIZE_MAX;
  for (std::size_t g = 0; g < pairs_.size(); ++g) {
    const platform::BytePairEntry& pair = pairs_[g];
    if (static_cast<unsigned char>(data[at]) != pair.first || at + pair.distance >= size ||
        static_cast<unsigned char>(data[at + pair.distance]) != pair.second) {
      continue;
    }
    for (const TextEntry& t : groups_[g]) {
      if (at < line_begin + t.offset) continue;  // it would begin before the line
      std::size_t begin = at - t.offset;
      std::size_t end = begin + t.text.size();
      if (end > size || end >= earliest) continue;
      if ((loadHead(data + begin, size - begin) & t.head_mask) != t.head) continue;
      if (std::memcmp(data + begin, t.text.data(), t.text.size()) == 0) earliest = end;
    }
  }
  return earliest;
}

std::uint64_t LogSieve::sieveLineByLine(std::string_view lines,
                                        std::vector<SievedLineEntry>* found) const {
  std::uint64_t pieces = 0;
  for (std::size_t begin = 0; begin < lines.size();) {
    const std::size_t line_end = lines.find('\n', begin);
    if (line_end == std::string_view::npos) break;  // not a whole line
    std::size_t length = line_end - begin;
    if (length > 0 && lines[line_end - 1] == '\r') --length;
    const std::size_t piece = length < kPiece ? length : kPiece;
    const std::uint64_t own = platform::countLinePieces(length);
    const std::string_view first = lines.substr(begin, piece);
    for (const std::string& text : every_text_) {
      if (first.find(text) == std::string_view::npos) continue;
      found->push_back(SievedLineEntry{begin, piece, pieces, own});
      break;
    }
    pieces += own;
    begin = line_end + 1;
  }
  return pieces;
}

std::uint64_t LogSieve::sieve(std::string_view lines, std::vector<SievedLineEntry>* found) {
  if (!every_text_.empty()) return sieveLineByLine(lines, found);
  // The scan takes no more pairs than its maximum (invariant 2).
  HITCOVE_ASSERT(pairs_.size() <= platform::kMaxPairs);
  places_.clear();
  std::uint64_t pieces = platform::scanLines(kernel_, lines.data(), lines.size(), pairs_.data(),
                                             pairs_.size(), &places_);
  std::size_t line_begin = SIZE_MAX;  // of the line handed out last
  for (const platform::PairPlaceEntry& place : places_) {
    if (place.line_begin == line_begin) continue;
    std::size_t end = matchEndAt(lines, place.at, place.line_begin);
    if (end == SIZE_MAX) continue;
    std::size_t line_end = lines.find('\n', place.at);
    if (line_end == std::string_view::npos) continue;  // not a whole line
    std::size_t length = line_end - place.line_begin;
    if (length > 0 && lines[line_end - 1] == '\r') --length;
    std::size_t piece = length < kPiece ? length : kPiece;
    if (end > place.line_begin + piece) continue;  // later places of the line may hold one
    found->push_back(SievedLineEntry{place.line_begin, piece, place.pieces_before,
                                     platform::countLinePieces(length)});
    line_begin = place.line_begin;
  }
  return pieces;
}

namespace {

// Entries the handler hears of before it is handed them: the ones kFarAhead
// lines on, then again kSoonAhead and kNextAhead lines on, so that what it
// will need can come from memory meanwhile, one step after the other.
constexpr std::size_t kFarAhead = kHintLead;
constexpr std::size_t kSoonAhead = 6;
constexpr std::size_t kNextAhead = 2;
constexpr std::size_t kRingSize = 16;  // a power of two above kFarAhead
static_assert((kRingSize & (kRingSize - 1)) == 0 && kRingSize > kFarAhead);

void copyEntry(char* entry, const char* line, std::size_t piece_length) {
  std::memcpy(entry, line, piece_length);
  entry[piece_length] = '\0';
}

// One line of a block as the entries the line reader would make of it: its
// first piece, copied into entry, handed out with the whole line, the rest
// counted only.
Int handleEntryOfLine(const char* entry, std::string_view line, std::uint64_t pieces,
                      LogEntryHandler* handler) {
  handler->countEntries(1);
  Int rc = handler->handleLineEntry(entry, line);
  if (rc != 0) return rc;
  handler->countEntries(pieces - 1);
  return 0;
}

// The line of the block that starts at begin, without its line end.
std::string_view lineAt(std::string_view lines, std::size_t begin) {
  std::size_t end = lines.find('\n', begin);
  if (end == std::string_view::npos) end = lines.size();
  if (end > begin && lines[end - 1] == '\r') --end;
  return lines.substr(begin, end - begin);
}

Int handleLine(std::string_view line, std::size_t piece_length, std::uint64_t pieces,
               LogEntryHandler* handler) {
  char entry[kPiece + 1];
  copyEntry(entry, line.data(), piece_length);
  return handleEntryOfLine(entry, line, pieces, handler);
}

// The first lines of a block one by one, for as long as the handler wants
// every line. *taken receives the bytes handled.
Int handleEveryLine(std::string_view lines, Int slot, LogEntryHandler* handler,
                    std::size_t* taken) {
  *taken = 0;
  while (*taken < lines.size() && handler->wantsEveryLine(slot)) {
    std::size_t end = lines.find('\n', *taken);
    std::size_t length = end - *taken;
    if (length > 0 && lines[end - 1] == '\r') --length;
    std::size_t piece = length < kPiece ? length : kPiece;
    Int rc =
        handleLine(lines.substr(*taken, length), piece, platform::countLinePieces(length), handler);
    if (rc != 0) return rc;
    *taken = end + 1;
  }
  return 0;
}

Int handleLines(std::string_view lines, LogSieve* sieve, std::vector<SievedLineEntry>* found,
                LogEntryHandler* handler, Int slot) {
  std::size_t taken = 0;
  Int rc = handleEveryLine(lines, slot, handler, &taken);
  if (rc != 0) return rc;
  lines.remove_prefix(taken);
  found->clear();
  std::uint64_t pieces = sieve->sieve(lines, found);
  // Each line's entry is copied once, when the handler first hears of it,
  // and handed out from the ring later.
  char ring[kRingSize][kPiece + 1];
  const std::size_t n = found->size();
  std::size_t copied = 0;
  std::size_t told_soon = 0;
  std::size_t told_next = 0;
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (; copied < n && copied <= i + kFarAhead; ++copied) {
      const SievedLineEntry& ahead = (*found)[copied];
      char* entry = ring[copied % kRingSize];
      copyEntry(entry, lines.data() + ahead.begin, ahead.piece_length);
      handler->expectEntry(entry);
    }
    for (; told_soon < copied && told_soon <= i + kSoonAhead; ++told_soon) {
      handler->expectEntrySoon(ring[told_soon % kRingSize]);
    }
    for (; told_next < told_soon && told_next <= i + kNextAhead; ++told_next) {
      handler->expectEntryNext(ring[told_next % kRingSize]);
    }
    const SievedLineEntry& line = (*found)[i];
    handler->countEntries(line.pieces_before - done);
    rc = handleEntryOfLine(ring[i % kRingSize], lineAt(lines, line.begin), line.pieces, handler);
    if (rc != 0) return rc;
    done = line.pieces_before + line.pieces;
  }
  handler->countEntries(pieces - done);
  return 0;
}

}  // namespace

Int walkLogEntries(LogType log_type, LogSieve* sieve, LogEntryHandler* handler) {
  std::vector<SievedLineEntry> found;
  for (;;) {
    std::string_view lines;
    if (getLogLines(log_type, &lines) == 1) {
      Int rc = handleLines(lines, sieve, &found, handler, getLogEntrySlot(log_type));
      if (rc != 0) return rc;
      continue;
    }
    const char* entry = getLogEntry(log_type);
    if (entry == nullptr) return 0;
    handler->countEntries(1);
    if (isLogEntryContinuation(log_type) != 0) continue;
    Int rc = handler->handleEntry(entry);
    if (rc != 0) return rc;
  }
}
