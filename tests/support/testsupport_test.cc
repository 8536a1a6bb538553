// The test helpers that other tests rely on to report what they did: the
// seed of a randomized test must replay the run it came from.
#include "tests/support/testsupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using testing_support::testSeed;

// HITCOVE_TEST_SEED as a test sets it, put back as it was afterwards (ctest
// may run the whole suite with one set).
class TestSeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* was = std::getenv("HITCOVE_TEST_SEED")) saved_ = was;
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("HITCOVE_TEST_SEED", saved_->c_str(), 1);
    } else {
      ::unsetenv("HITCOVE_TEST_SEED");
    }
  }
  static void give(const char* seed) { ::setenv("HITCOVE_TEST_SEED", seed, 1); }
  static void giveNone() { ::unsetenv("HITCOVE_TEST_SEED"); }

  // testSeed(), and what it printed.
  static std::uint32_t seedPrinting(std::string* printed) {
    ::testing::internal::CaptureStdout();
    std::uint32_t seed = testSeed();
    *printed = ::testing::internal::GetCapturedStdout();
    return seed;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(TestSeedTest, AGivenSeedIsTheOneUsedAndPrintedToReplay) {
  struct GivenCase {
    const char* given;
    std::uint32_t seed;
  };
  const GivenCase cases[] = {{"12345", 12345}, {"0", 0}, {"4294967295", 4294967295U}, {"007", 7}};
  for (const GivenCase& c : cases) {
    SCOPED_TRACE(c.given);
    give(c.given);
    std::string printed;
    EXPECT_EQ(seedPrinting(&printed), c.seed);
    EXPECT_EQ(printed, "TestSeedTest.AGivenSeedIsTheOneUsedAndPrintedToReplay: HITCOVE_TEST_SEED=" +
                           std::to_string(c.seed) + " to replay\n");
  }
}

TEST_F(TestSeedTest, AFreshSeedIsPrintedSoThatTheVariableReplaysIt) {
  for (bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "set but empty" : "not set");
    if (empty) {
      give("");
    } else {
      giveNone();
    }
    std::string printed;
    const std::uint32_t fresh = seedPrinting(&printed);
    const std::string form = "HITCOVE_TEST_SEED=" + std::to_string(fresh) + " to replay\n";
    ASSERT_NE(printed.find(form), std::string::npos) << printed;

    give(std::to_string(fresh).c_str());
    EXPECT_EQ(testSeed(), fresh);
  }
}

TEST_F(TestSeedTest, ASeedThatIsNoNumberFailsTheTest) {
  for (const char* given : {"12x", "x12", "-1", "+5", " 5", "4294967296", "99999999999999999999"}) {
    SCOPED_TRACE(given);
    give(given);
    EXPECT_NONFATAL_FAILURE(testSeed(), "is no seed");
  }
}

}  // namespace
