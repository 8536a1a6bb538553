// One pass over a block of whole lines that counts the pieces the line
// reader makes of them and finds the places where chosen pairs of bytes
// stand, so that a reader of a large log looks closer only at the few lines
// that may matter. The pass uses AVX2 or SSE2 where the processor has them
// (chosen once, at run time) and plain code elsewhere; every kernel gives
// the same result.
//
// Invariants:
// 1. Every kernel reads data[0, size) only, never a byte beyond it, and
//    gives exactly the pieces and the places of the portable kernel.
// 2. The pieces of a line are those LineReader hands out: one per kMaxPiece
//    characters before its line end (the line feed and a carriage return
//    directly before it), and one more.
// 3. A place is reported exactly when data[at] == pair.first and data[at +
//    pair.distance] == pair.second for some pair, both within the data; the
//    places come in increasing order, each once.
// 4. A caller gives at most kMaxPairs pairs, each at most kMaxPairDistance
//    apart: the vector kernels load a chunk's bytes that far past it, and
//    whole chunks stop that far before the end of the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// At most this many pairs, each of distance at most kMaxPairDistance.
constexpr std::size_t kMaxPairs = 24;
constexpr std::size_t kMaxPairDistance = 32;

// data[at] == first and data[at + distance] == second.
struct BytePairEntry {
  unsigned char first;
  unsigned char second;
  std::uint8_t distance;
};

// A place where a pair stands, with the line it stands in.
struct PairPlaceEntry {
  std::size_t at;
  std::size_t line_begin;
  std::uint64_t pieces_before;  // the pieces of the lines before that line
};

enum ScanKernel : int {
  SCANKERNEL_PORTABLE = 0,
  SCANKERNEL_SSE2 = 1,
  SCANKERNEL_AVX2 = 2,
};

// The fastest kernel this processor runs.
ScanKernel selectScanKernel();
// Whether this processor runs the kernel.
bool scanKernelRuns(ScanKernel kernel);

// The pieces of data[0, size), whole lines each ending in a line feed (bytes
// after the last one are not counted); appends the places of the pairs to
// *places. At most kMaxPairs pairs are used. A kernel this processor does
// not run is replaced by the portable one.
std::uint64_t scanLines(ScanKernel kernel, const char* data, std::size_t size,
                        const BytePairEntry* pairs, std::size_t count,
                        std::vector<PairPlaceEntry>* places);

// The pieces LineReader hands out of a line of length characters before
// its line end.
inline std::uint64_t countLinePieces(std::size_t length) { return length / 255 + 1; }

}  // namespace platform
