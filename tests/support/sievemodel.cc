/*
 * Cuts a block into lines and keeps those whose first piece contains a search text, using plain
 * string searches and no state between calls. modelSieve filters what modelLines returns, so its
 * total counts the pieces of lines that did not match too. Entries hold offsets, not text, so
 * modelEntry needs the same data they were made from.
 */
#include "tests/support/sievemodel.h"

namespace testing_support {

namespace {

constexpr std::size_t kPiece = 255;

// Pieces as the reader cuts them: 255 characters at a time, and one more
// for what is left, even when that is nothing.
std::uint64_t piecesOf(std::size_t length) {
  // 254 characters give 1 piece; 255 give 2, the second of them empty.
  std::uint64_t pieces = 1;
  for (std::size_t rest = length; rest >= kPiece; rest -= kPiece) ++pieces;
  return pieces;
}

}  // namespace

std::vector<ModelLineEntry> modelLines(std::string_view data, std::uint64_t* total) {
  std::vector<ModelLineEntry> lines;
  std::uint64_t pieces = 0;
  for (std::size_t begin = 0; begin < data.size();) {
    std::size_t lf = data.find('\n', begin);
    if (lf == std::string_view::npos) break;
    std::size_t length = lf - begin;
    // Without the length check, a line feed at offset 0 would make this read before the start of
    // data.
    if (length > 0 && data[lf - 1] == '\r') --length;
    ModelLineEntry line{begin, length < kPiece ? length : kPiece, pieces, piecesOf(length)};
    lines.push_back(line);
    pieces += line.pieces;
    begin = lf + 1;
  }
  *total = pieces;
  return lines;
}

std::vector<ModelLineEntry> modelSieve(std::string_view data, const std::vector<std::string>& texts,
                                       std::uint64_t* total) {
  std::vector<ModelLineEntry> found;
  for (const ModelLineEntry& line : modelLines(data, total)) {
    std::string_view piece = data.substr(line.begin, line.piece_length);
    for (const std::string& text : texts) {
      if (!text.empty() && piece.find(text) != std::string_view::npos) {
        found.push_back(line);
        break;
      }
    }
  }
  return found;
}

std::string modelEntry(std::string_view data, const ModelLineEntry& line) {
  std::string_view piece = data.substr(line.begin, line.piece_length);
  return std::string(piece.substr(0, piece.find('\0')));
}

}  // namespace testing_support
