/*
 * Checks the scan kernels against hand-written piece counts and places, and against a slow
 * byte-by-byte model on generated logs and long lines. modelScan and kernelScan both fill a
 * ScanResult, and expectSame compares the two entry by entry, so the order of the places counts
 * too. Some tests skip kernels the processor lacks; the others run them anyway and rely on
 * scanLines falling back to the portable one. The random engines have fixed seeds, so a failing
 * round can be repeated.
 */
#include "platform/linescan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/loggen.h"

namespace {

using platform::BytePairEntry;
using platform::PairPlaceEntry;

// In modelScan, pieces is also the running count: inside a line it holds the pieces of the
// finished lines only, which is the value pieces_before needs.
struct ScanResult {
  std::uint64_t pieces = 0;
  std::vector<PairPlaceEntry> places;
};

// The plain model: line by line, pieces of 255 characters as the line
// reader cuts them, every pair tried at every byte.
ScanResult modelScan(const std::string& data, const std::vector<BytePairEntry>& pairs) {
  ScanResult r;
  std::size_t begin = 0;
  for (std::size_t at = 0; at < data.size(); ++at) {
    for (const BytePairEntry& p : pairs) {
      // The casts matter for bytes such as 0xFF, which a signed char would compare as -1 and never
      // match. The bounds check must come before the second read.
      if (static_cast<unsigned char>(data[at]) == p.first && at + p.distance < data.size() &&
          static_cast<unsigned char>(data[at + p.distance]) == p.second) {
        // Runs before the line end is handled below, so a place on the line feed itself still
        // belongs to the line it ends.
        r.places.push_back(PairPlaceEntry{at, begin, r.pieces});
        // A byte where several pairs match is still one place.
        break;
      }
    }
    if (data[at] != '\n') continue;
    std::size_t content = at - begin;
    // The length check keeps an empty first line from reading the byte before the data.
    if (content > 0 && data[at - 1] == '\r') --content;
    std::uint64_t pieces = 1;
    // Counted by subtraction, without calling countLinePieces: 254 characters give 1 piece, 255
    // leave 0 and give 2, 510 give 3.
    while (content >= 255) {
      content -= 255;
      ++pieces;
    }
    r.pieces += pieces;
    begin = at + 1;
  }
  return r;
}

ScanResult kernelScan(platform::ScanKernel kernel, const std::string& data,
                      const std::vector<BytePairEntry>& pairs) {
  ScanResult r;
  r.pieces =
      platform::scanLines(kernel, data.data(), data.size(), pairs.data(), pairs.size(), &r.places);
  return r;
}

void expectSame(const ScanResult& want, const ScanResult& got, const std::string& what) {
  EXPECT_EQ(got.pieces, want.pieces) << what;
  // Stops this function when the sizes differ, since the loop indexes both vectors by the size of
  // want.
  ASSERT_EQ(got.places.size(), want.places.size()) << what;
  for (std::size_t i = 0; i < want.places.size(); ++i) {
    EXPECT_EQ(got.places[i].at, want.places[i].at) << what << " place " << i;
    EXPECT_EQ(got.places[i].line_begin, want.places[i].line_begin) << what << " place " << i;
    EXPECT_EQ(got.places[i].pieces_before, want.places[i].pieces_before) << what << " place " << i;
  }
}

const platform::ScanKernel kKernels[] = {platform::SCANKERNEL_PORTABLE, platform::SCANKERNEL_SSE2,
                                         platform::SCANKERNEL_AVX2};

struct PieceCase {
  const char* name;
  std::string data;
  std::uint64_t pieces;
};

TEST(LineScanTest, CountsThePiecesTheLineReaderHandsOut) {
  const std::string a254(254, 'a');
  const std::string a255(255, 'a');
  const std::string a510(510, 'a');
  const PieceCase cases[] = {
      {"Empty", "", 0},
      {"OneLine", "one\n", 1},
      {"EmptyLines", "\n\r\n\n", 3},
      {"Line254", a254 + "\n", 1},
      {"Line254CrLf", a254 + "\r\n", 1},
      {"Line255", a255 + "\n", 2},
      {"Line255CrLf", a255 + "\r\n", 2},
      {"Line510", a510 + "\n", 3},
      {"Line510CrLf", a510 + "\r\n", 3},
      {"Line509", a510.substr(1) + "\n", 2},
      {"CarriageReturnInsideALine", a254 + "\r" + "\n", 1},
      {"BytesAfterTheLastLineEndAreNotCounted", "one\ntwo", 1},
  };
  for (const PieceCase& c : cases) {
    for (platform::ScanKernel kernel : kKernels) {
      // Long blocks put the case behind whole chunks, so vector code meets it.
      std::string padding(static_cast<std::size_t>(kernel) * 100, '\n');
      // Each padding line feed is an empty line of one piece, so subtracting the padding's size
      // leaves the pieces of the case: 0, 100 or 200 are taken off for kernels 0, 1 and 2.
      EXPECT_EQ(platform::scanLines(kernel, (padding + c.data).data(),
                                    padding.size() + c.data.size(), nullptr, 0, nullptr) -
                    padding.size(),
                c.pieces)
          << c.name << " kernel " << kernel;
    }
  }
}

TEST(LineScanTest, PairsAreFoundAtEveryDistanceUpToTheLimit) {
  for (std::size_t distance = 0; distance <= platform::kMaxPairDistance; ++distance) {
    std::string data(300, '.');
    data[130] = '~';
    // At distance 0 both bytes of the pair are the same byte, so both must be '~'; at distance 32
    // the second stands at 162, well inside the 300 bytes.
    data[130 + distance] = distance == 0 ? '~' : 'j';
    data[299] = '\n';
    std::vector<BytePairEntry> pairs = {{'~', static_cast<unsigned char>(distance == 0 ? '~' : 'j'),
                                         static_cast<std::uint8_t>(distance)}};
    for (platform::ScanKernel kernel : kKernels) {
      ScanResult r = kernelScan(kernel, data, pairs);
      ASSERT_EQ(r.places.size(), 1U) << "distance " << distance << " kernel " << kernel;
      EXPECT_EQ(r.places[0].at, 130U);
    }
  }
}

// The data is 102 bytes long. The '~' at 101 would need its 'j' at 102, just past the end, while
// the 'x' at 99 finds the '~' at 101, the last byte, and is the one place expected.
TEST(LineScanTest, APairWhoseSecondByteIsBeyondTheDataIsNoPlace) {
  std::string data = std::string(100, 'x') + "\n~";
  std::vector<BytePairEntry> pairs = {{'~', 'j', 1}, {'x', '~', 2}};
  for (platform::ScanKernel kernel : kKernels) {
    ScanResult r = kernelScan(kernel, data, pairs);
    ASSERT_EQ(r.places.size(), 1U) << kernel;
    EXPECT_EQ(r.places[0].at, 99U);
  }
}

std::vector<BytePairEntry> randomPairs(std::mt19937* rng) {
  static const unsigned char kBytes[] = {'~', 'j', '%', '/', ' ', '\r', '"', 'e', '\0', 0xFF};
  // The bounds are inclusive, so the last index is the array's size less one.
  std::uniform_int_distribution<std::size_t> byte(0, sizeof kBytes - 1);
  std::uniform_int_distribution<int> count(0, 7);
  std::uniform_int_distribution<int> distance(0, static_cast<int>(platform::kMaxPairDistance));
  std::vector<BytePairEntry> pairs;
  for (int n = count(*rng); n > 0; --n) {
    // Pairs may repeat or share a first byte, which tests that a place comes once. Braces evaluate
    // their draws from left to right, so the sequence taken from rng is fixed.
    pairs.push_back(BytePairEntry{kBytes[byte(*rng)], kBytes[byte(*rng)],
                                  static_cast<std::uint8_t>(distance(*rng))});
  }
  return pairs;
}

TEST(LineScanTest, EveryKernelGivesThePlainModelsResultOnGeneratedLogs) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    std::string data = testing_support::generateLog(&rng, round % 40, round % 3 == 0);
    // Cut anywhere: a block may end in the middle of a line.
    data.resize(std::uniform_int_distribution<std::size_t>(0, data.size())(rng));
    std::vector<BytePairEntry> pairs = randomPairs(&rng);
    ScanResult want = modelScan(data, pairs);
    for (platform::ScanKernel kernel : kKernels) {
      // A kernel that does not run here would only repeat the portable result under another name.
      if (!platform::scanKernelRuns(kernel)) continue;
      expectSame(want, kernelScan(kernel, data, pairs),
                 "round " + std::to_string(round) + " kernel " + std::to_string(kernel));
    }
  }
}

// A long line may begin anywhere before a run of chunks without places and
// end anywhere in it: its pieces are counted from its one line end.
TEST(LineScanTest, LongLinesCountAtEveryAlignment) {
  const std::size_t lengths[] = {63, 64, 192, 254, 255, 256, 319, 509, 510, 765};
  for (std::size_t length : lengths) {
    for (std::size_t offset = 0; offset < 320; ++offset) {
      std::string data(offset, 'x');
      // Ends the filler as a line of its own, so the long line begins exactly at offset; at offset
      // 0 there is no filler.
      if (offset > 0) data[offset - 1] = '\n';
      data += std::string(length, 'a') + (offset % 2 == 0 ? "\n" : "\r\n");
      while (data.size() < offset + length + 700) data += "short line\n";
      const std::vector<BytePairEntry> none;
      ScanResult want = modelScan(data, none);
      for (platform::ScanKernel kernel : kKernels) {
        if (!platform::scanKernelRuns(kernel)) continue;
        expectSame(want, kernelScan(kernel, data, none),
                   "length " + std::to_string(length) + " offset " + std::to_string(offset) +
                       " kernel " + std::to_string(kernel));
      }
    }
  }
}

TEST(LineScanTest, AKernelThisProcessorLacksGivesThePortableResult) {
  std::mt19937 rng(7);
  std::string data = testing_support::generateLog(&rng, 50, false);
  std::vector<BytePairEntry> pairs = {{'~', 'j', 1}};
  ScanResult want = modelScan(data, pairs);
  // 99 names no kernel, yet the enum's fixed underlying type int makes it a valid value to pass.
  expectSame(want, kernelScan(static_cast<platform::ScanKernel>(99), data, pairs), "unknown");
  EXPECT_TRUE(platform::scanKernelRuns(platform::selectScanKernel()));
}

}  // namespace
