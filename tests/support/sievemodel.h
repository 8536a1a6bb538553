// The log phase's sieve as a plain line-by-line model, for the tests and the
// fuzz target that hold the real one against it: lines cut where the line
// reader cuts them, and each line's first piece searched for every text in
// turn. Built without GoogleTest, so that the fuzz build can take it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// One whole line of a block, as the line reader hands it out.
struct ModelLineEntry {
  std::size_t begin;            // offset of the line in the block
  std::size_t piece_length;     // its first piece: at most 255 characters
  std::uint64_t pieces_before;  // pieces of the block's lines before it
  std::uint64_t pieces;         // its own pieces
  bool operator==(const ModelLineEntry&) const = default;
};

// Every whole line of data, in order: each ends in a line feed, and a
// carriage return just before it is no part of the line. A last line
// without its line feed is none. *total receives the pieces of them all.
std::vector<ModelLineEntry> modelLines(std::string_view data, std::uint64_t* total);
// The lines whose first piece holds one of texts; an empty text is held by
// none.
std::vector<ModelLineEntry> modelSieve(std::string_view data, const std::vector<std::string>& texts,
                                       std::uint64_t* total);
// The line's first piece, as the entry the reader hands out (c_str() is it,
// NUL-terminated; a NUL byte in the line ends it there).
std::string modelEntry(std::string_view data, const ModelLineEntry& line);

}  // namespace testing_support
