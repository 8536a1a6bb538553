/*
 * Checks LogSieve against two yardsticks: a model search from the test support code, and line
 * counts written down by hand. Texts and log data, handmade or generated from a fixed seed, go
 * through expectSieve, which runs the model once and then a fresh sieve for each scan kernel the
 * machine can run, comparing entries in order. Two of the tests also run a sieve with no kernel
 * set and compare how many lines it hands out with a known number.
 */
#include "loginput/logsieve.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/loggen.h"
#include "tests/support/sievemodel.h"

namespace {

void expectSieve(const std::string& data, const std::vector<std::string>& texts,
                 const std::string& what) {
  std::uint64_t want_total = 0;
  std::vector<testing_support::ModelLineEntry> want =
      testing_support::modelSieve(data, texts, &want_total);
  for (platform::ScanKernel kernel :
       {platform::SCANKERNEL_PORTABLE, platform::SCANKERNEL_SSE2, platform::SCANKERNEL_AVX2}) {
    // A kernel this machine cannot run is skipped without a failure, so a pass speaks only for the
    // kernels that ran.
    if (!platform::scanKernelRuns(kernel)) continue;
    LogSieve sieve;
    sieve.setTexts(texts);
    sieve.setKernel(kernel);
    std::vector<SievedLineEntry> got;
    EXPECT_EQ(sieve.sieve(data, &got), want_total) << what;
    // Has to be an ASSERT: the loop below indexes got by want's size. It leaves only this helper,
    // so the calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << what << " kernel " << kernel;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].begin, want[i].begin) << what << " line " << i;
      EXPECT_EQ(got[i].piece_length, want[i].piece_length) << what << " line " << i;
      EXPECT_EQ(got[i].pieces_before, want[i].pieces_before) << what << " line " << i;
      EXPECT_EQ(got[i].pieces, want[i].pieces) << what << " line " << i;
    }
  }
}

std::vector<std::string> ownerTexts() {
  // The closing space is part of each text, so a request for /~jdoe/index.html does not match.
  std::vector<std::string> texts = {"/~jdoe/ ", "/%7Ejdoe/ "};
  for (const std::string& id : testing_support::generatedPageIds()) texts.push_back(id);
  return texts;
}

struct SieveCase {
  const char* name;
  std::string data;
  std::vector<std::string> texts;
  std::size_t found;
};

TEST(LogSieveTest, HandsOutTheLinesWhoseFirstPieceHoldsAText) {
  const std::string pad250(250, 'x');
  // A first piece holds at most 255 characters: 247 fillers and the 8 of "/~jdoe/ " end exactly
  // there and count, while after 250 fillers the text would end at 258 and does not. A carriage
  // return belongs to the text only when no line feed follows it.
  const SieveCase cases[] = {
      {"Plain", "a /~jdoe/ b\nc\n", {"/~jdoe/ "}, 1},
      {"TextAtTheStartOfTheLine", "/~jdoe/ \n", {"/~jdoe/ "}, 1},
      {"NearMissIsPassedOver", "GET /~jdoe/index.html\nGET /~jdoe HTTP\n", {"/~jdoe/ "}, 0},
      {"TextAcrossALineEndIsNone", "GET /~jd\noe/ x\n", {"/~jdoe/ "}, 0},
      {"TextBeyondTheFirstPieceIsPassedOver", pad250 + "/~jdoe/ \n", {"/~jdoe/ "}, 0},
      {"TextEndingAtTheFirstPiecesEnd", std::string(247, 'x') + "/~jdoe/ zzz\n", {"/~jdoe/ "}, 1},
      {"TextTakingTheLineEndsCarriageReturn", "a cv\r\n", {"cv\r"}, 0},
      {"CarriageReturnInsideTheLineIsText", "a cv\rb\n", {"cv\r"}, 1},
      {"OneCharacterText", "abc\nxyz\n", {"y"}, 1},
      {"TextWithALineFeedNeverMatches", "a\nb\n", {"a\nb"}, 0},
      {"EmptyTextIsLeftOut", "a\n", {""}, 0},
      {"LaterTextEndsInsideThePiece", "x ab\r\n", {"ab\r", "b"}, 1},
  };
  for (const SieveCase& c : cases) {
    expectSieve(c.data, c.texts, c.name);
    LogSieve sieve;
    sieve.setTexts(c.texts);
    std::vector<SievedLineEntry> found;
    sieve.sieve(c.data, &found);
    // The handwritten count does not depend on the model, so a mistake shared by model and sieve
    // still shows.
    EXPECT_EQ(found.size(), c.found) << c.name;
  }
}

TEST(LogSieveTest, MatchesPlainSearchOnGeneratedLogs) {
  std::mt19937 rng(31);
  std::vector<std::vector<std::string>> text_sets = {
      ownerTexts(),
      {"/~jdoe/ "},
      {"res", "/~jdoe/res", "/~jdoe/resume.html"},
      {"\"", "q"},
      {std::string(40, 'x'), "HTTP/1.1\" 200", std::string(255, 'q')},
  };
  for (int round = 0; round < 200; ++round) {
    std::string data = testing_support::generateLog(&rng, round % 60, false);
    // Five sets over 200 rounds give each set 40 logs; round 6, for example, uses the second set.
    const std::vector<std::string>& texts = text_sets[round % text_sets.size()];
    expectSieve(data, texts, "round " + std::to_string(round));
  }
}

TEST(LogSieveTest, SharedBeginningsShareOnePairAndStillFindEachText) {
  // Sixteen pages that all begin alike, and the two home-page texts.
  std::vector<std::string> texts = {"/~jdoe/ ", "/%7Ejdoe/ "};
  for (int i = 0; i < 16; ++i) texts.push_back("/~jdoe/p" + std::to_string(i) + ".html");
  std::string data;
  for (const std::string& t : texts) data += "h - - [x] \"GET " + t + " HTTP/1.0\"\n";
  // The texts stop at p15, so this line shares their beginning but holds none of them.
  data += "h - - [x] \"GET /~jdoe/p16.html HTTP/1.0\"\n";
  expectSieve(data, texts, "shared");
}

// More texts than the scan has pairs for: none is left out, every line that
// holds one is still handed out.
TEST(LogSieveTest, TextsBeyondTheScansPairsAreStillFound) {
  std::vector<std::string> texts;
  std::string data;
  // Two bytes each, all different: every text needs a pair of its own.
  for (int i = 0; i < static_cast<int>(platform::kMaxPairs) + 6; ++i) {
    texts.push_back(std::string{static_cast<char>(0x80 + i), static_cast<char>(0xc0 + i)});
  }
  for (const std::string& t : texts) data += "GET /" + t + " x\n" + "GET /other\r\n";
  // Neither line may be found: one text starts after 300 characters, the other takes characters
  // 255 and 256, so its last byte falls outside the first piece.
  data += std::string(300, 'y') + texts.back() + "\n" + std::string(254, 'z') + texts.back() + "\n";
  expectSieve(data, texts, "many");
  LogSieve sieve;
  sieve.setTexts(texts);
  std::vector<SievedLineEntry> found;
  sieve.sieve(data, &found);
  // One line per text: the "/other" lines and the two long ones add nothing.
  EXPECT_EQ(found.size(), texts.size());
}

}  // namespace
