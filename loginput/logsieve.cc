// Invariants:
// 1. A line is handed out whenever one of the texts stands within its first
//    piece; a line that is handed out holds one there. So the lines passed
//    over are exactly lines that no rule whose texts the sieve was given
//    could accept.
// 2. Every text has one pair of its bytes among the scanned pairs, at most
//    kMaxPairDistance apart. The pairs are chosen for all texts at once, few
//    and seldom in log lines: a pair that many texts hold serves them all,
//    and a text is looked for at the rarest chosen pair it holds. There are
//    at most kMaxPairs of them: when the texts need more, no text is left
//    out, the sieve then searches every line for every text instead
//    (slowly, but the lines handed out are the same).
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

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>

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

// A pair's score: lower for rarer bytes and, among pairs as rare, for bytes
// further apart, as neighbours go together more often.
int scorePair(const platform::BytePairEntry& pair) {
  return (commonness(pair.first) + commonness(pair.second)) * 64 - pair.distance;
}

// Where the pair's first byte stands in the text, or SIZE_MAX.
std::size_t findPair(const std::string& text, const platform::BytePairEntry& pair) {
  for (std::size_t a = 0; a + pair.distance < text.size(); ++a) {
    if (static_cast<unsigned char>(text[a]) == pair.first &&
        static_cast<unsigned char>(text[a + pair.distance]) == pair.second) {
      return a;
    }
  }
  return SIZE_MAX;
}

// The pairs a text may be found by, first ones first: its bytes at most
// kMaxPairDistance apart, a one-byte text's byte with itself.
void addCandidatePairs(const std::string& text, std::vector<platform::BytePairEntry>* candidates) {
  const auto at = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() == 1) candidates->push_back({at(0), at(0), 0});
  for (std::size_t a = 0; a + 1 < text.size(); ++a) {
    for (std::size_t b = a + 1; b < text.size() && b - a <= platform::kMaxPairDistance; ++b) {
      candidates->push_back({at(a), at(b), static_cast<std::uint8_t>(b - a)});
    }
  }
}

std::uint32_t keyOf(const platform::BytePairEntry& pair) {
  return (std::uint32_t{pair.first} << 16) | (std::uint32_t{pair.second} << 8) | pair.distance;
}

// Each pair some text may be found by, once, in the order the texts first
// hold it, with the texts that hold it.
struct CandidateBlock {
  std::vector<platform::BytePairEntry> pairs;
  std::vector<std::vector<std::size_t>> holders;
};

CandidateBlock collectCandidates(const std::vector<std::string>& texts) {
  CandidateBlock c;
  std::unordered_map<std::uint32_t, std::size_t> index;
  std::vector<platform::BytePairEntry> own;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    own.clear();
    addCandidatePairs(texts[t], &own);
    for (const platform::BytePairEntry& pair : own) {
      auto [it, added] = index.try_emplace(keyOf(pair), c.pairs.size());
      if (added) {
        c.pairs.push_back(pair);
        c.holders.emplace_back();
      }
      std::vector<std::size_t>& h = c.holders[it->second];
      if (h.empty() || h.back() != t) h.push_back(t);
    }
  }
  return c;
}

// A small greedy set cover: each step takes the candidate whose score, less
// two steps of commonness for each doubling of the texts not yet found that
// hold it, is lowest, as every pair more costs the scan a little on every
// byte, and more than a few a slower kernel. The candidates taken, in turn.
std::vector<std::size_t> coverTexts(const CandidateBlock& c, std::size_t texts) {
  std::vector<bool> found(texts, false);
  std::vector<std::size_t> chosen;
  for (std::size_t left = texts; left > 0;) {
    std::size_t best = SIZE_MAX;
    int best_score = 0;
    for (std::size_t k = 0; k < c.pairs.size(); ++k) {
      std::size_t n = 0;
      for (std::size_t t : c.holders[k]) n += found[t] ? 0 : 1;
      if (n == 0) continue;
      int score = scorePair(c.pairs[k]) - 128 * (static_cast<int>(std::bit_width(n)) - 1);
      if (best == SIZE_MAX || score < best_score) {
        best = k;
        best_score = score;
      }
    }
    HITCOVE_ASSERT(best != SIZE_MAX);  // every text left holds a candidate
    chosen.push_back(best);
    for (std::size_t t : c.holders[best]) {
      left -= found[t] ? 0 : 1;
      found[t] = true;
    }
  }
  return chosen;
}

// Drops, the commonest first, each chosen candidate whose every text
// another one still chosen finds too: its places would only be extra work.
void dropSpareCandidates(const CandidateBlock& c, std::size_t texts,
                         std::vector<std::size_t>* chosen) {
  std::vector<std::size_t> held(texts, 0);  // the chosen candidates each text holds
  for (std::size_t k : *chosen) {
    for (std::size_t t : c.holders[k]) ++held[t];
  }
  std::vector<std::size_t> by_commonness = *chosen;
  std::stable_sort(by_commonness.begin(), by_commonness.end(), [&c](std::size_t x, std::size_t y) {
    return scorePair(c.pairs[x]) > scorePair(c.pairs[y]);
  });
  for (std::size_t k : by_commonness) {
    bool needed = false;
    for (std::size_t t : c.holders[k]) needed = needed || held[t] == 1;
    if (needed) continue;
    for (std::size_t t : c.holders[k]) --held[t];
    std::erase(*chosen, k);
  }
}

// Pairs that together find every text, few of them and rare. *pair_of
// receives each text's pair: the rarest chosen one it holds.
std::vector<platform::BytePairEntry> choosePairs(const std::vector<std::string>& texts,
                                                 std::vector<std::size_t>* pair_of) {
  const CandidateBlock c = collectCandidates(texts);
  std::vector<std::size_t> chosen = coverTexts(c, texts.size());
  dropSpareCandidates(c, texts.size(), &chosen);
  std::vector<platform::BytePairEntry> pairs;
  std::vector<int> rarest(texts.size(), 0);
  pair_of->assign(texts.size(), SIZE_MAX);
  for (std::size_t k : chosen) {
    const int score = scorePair(c.pairs[k]);
    for (std::size_t t : c.holders[k]) {
      if ((*pair_of)[t] != SIZE_MAX && rarest[t] <= score) continue;
      (*pair_of)[t] = pairs.size();
      rarest[t] = score;
    }
    pairs.push_back(c.pairs[k]);
  }
  return pairs;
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
  for (const std::string& text : texts) {
    if (text.empty() || text.find('\n') != std::string::npos) continue;
    every_text_.push_back(text);
  }
  std::vector<std::size_t> pair_of;
  std::vector<platform::BytePairEntry> pairs = choosePairs(every_text_, &pair_of);
  if (pairs.size() > platform::kMaxPairs) return;  // invariant 2: every line is searched
  pairs_ = std::move(pairs);
  groups_.resize(pairs_.size());
  for (std::size_t t = 0; t < every_text_.size(); ++t) {
    const std::string& text = every_text_[t];
    const std::size_t a = findPair(text, pairs_[pair_of[t]]);
    HITCOVE_ASSERT(a != SIZE_MAX);
    std::size_t n = text.size() < 8 ? text.size() : 8;
    std::uint64_t mask = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
    groups_[pair_of[t]].push_back(TextEntry{text, a, loadHead(text.data(), n), mask});
  }
  every_text_.clear();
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
