// Invariants:
// 1. lines holds one entry per line of the file, the pieces of a line
//    longer than 255 characters included in the entry of its first piece,
//    in ascending offset order, so a line is found by binary search.
// 2. Only the first word of a line is taken for a keyword, as the owner
//    writes keywords at the start of their lines; a comment line never is.
// 3. Nothing here changes what the parameter loader reads.
#include "config/cfglint.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/diagnostics.h"
#include "platform/linereader.h"

namespace {

constexpr std::string_view kComments = "!*|#";
constexpr std::string_view kSeparators = " \t,;";

// The line's first word, when it ends in a colon; else empty.
std::string firstKeywordWord(std::string_view line) {
  if (line.empty() || kComments.find(line[0]) != std::string_view::npos) return {};
  std::size_t begin = line.find_first_not_of(kSeparators);
  if (begin == std::string_view::npos || line[begin] == '"') return {};
  std::size_t end = begin;
  while (end < line.size() && line[end] != '\0' &&
         kSeparators.find(line[end]) == std::string_view::npos &&
         kComments.find(line[end]) == std::string_view::npos) {
    ++end;
  }
  std::string_view word = line.substr(begin, end - begin);
  if (word.size() < 2 || word.back() != ':') return {};
  return std::string(word);
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Edits (insert, delete, change, swap of neighbours) that turn a into b,
// ignoring case.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = upper(a[i - 1]) == upper(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && upper(a[i - 1]) == upper(b[j - 2]) &&
          upper(a[i - 2]) == upper(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

bool isKnown(const std::string& name, const char* const* keywords, int keyword_count) {
  for (int i = 0; i < keyword_count; ++i) {
    if (name == keywords[i]) return true;
  }
  return false;
}

void reportUnknownKeyword(const char* path, Long number, const std::string& name,
                          const char* const* keywords, int keyword_count) {
  std::string text = std::string(path) + ":" + std::to_string(number) + ": \"" + name +
                     ":\" is no keyword and is not read";
  if (const char* closest = findClosestKeyword(name.c_str(), keywords, keyword_count)) {
    text += "; did you mean ";
    text += closest;
    text += ":?";
  }
  reportDiagnostic(text);
}

void reportNul(const char* path, Long number, std::string_view line) {
  std::string before(line.substr(0, line.find('\0')));
  reportDiagnostic(std::string(path) + ":" + std::to_string(number) +
                   ": a NUL byte ends this line early; only \"" + before + "\" is read");
}

}  // namespace

Status lintConfiguration(const char* path, const char* const* keywords, int keyword_count,
                         ConfigLintBlock* lint) {
  lint->lines.clear();
  platform::LineReader reader(platform::kSmallFileBuffer);
  Status opened;
  if (reader.openRegular(path, &opened) != 0) return opened;
  bool at_line_start = true;
  bool nul_reported = false;
  Long number = 0;
  for (;;) {
    std::int64_t offset = reader.position();
    std::string_view piece;
    int rc = reader.next(&piece);
    // Made before the reader is closed on the way out: the close may change
    // errno.
    if (rc < 0) return Status::systemError(path, errno);
    if (rc == 0) break;
    if (at_line_start) {
      ++number;
      lint->lines.push_back({offset, number, firstKeywordWord(piece)});
      const std::string& word = lint->lines.back().first_word;
      std::string name = word.empty() ? word : word.substr(0, word.size() - 1);
      if (!name.empty() && !isKnown(name, keywords, keyword_count)) {
        reportUnknownKeyword(path, number, name, keywords, keyword_count);
      }
      nul_reported = false;
    }
    if (!nul_reported && piece.find('\0') != std::string_view::npos) {
      reportNul(path, number, piece);
      nul_reported = true;
    }
    at_line_start = reader.pieceEndedLine();
  }
  return Status::ok();
}

Long lineAtOffset(const ConfigLintBlock& lint, std::int64_t offset) {
  auto after = std::upper_bound(
      lint.lines.begin(), lint.lines.end(), offset,
      [](std::int64_t value, const ConfigLineEntry& line) { return value < line.offset; });
  return after == lint.lines.begin() ? 0 : std::prev(after)->number;
}

const char* findClosestKeyword(const char* word, const char* const* keywords, int keyword_count) {
  const char* best = nullptr;
  std::size_t best_distance = 0;
  for (int i = 0; i < keyword_count; ++i) {
    std::size_t d = editDistance(word, keywords[i]);
    if (best == nullptr || d < best_distance) {
      best = keywords[i];
      best_distance = d;
    }
  }
  // More than a third of the word changed is no typo any more.
  std::size_t limit = std::max<std::size_t>(2, std::strlen(word) / 3);
  return best != nullptr && best_distance <= limit ? best : nullptr;
}
