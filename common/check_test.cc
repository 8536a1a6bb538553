#include "common/check.h"

#include <gtest/gtest.h>

namespace {

int evaluations = 0;

// Called only inside HITCOVE_ASSERT, which a release build never evaluates.
[[maybe_unused]] bool countEvaluation(bool value) {
  ++evaluations;
  return value;
}

TEST(CheckTest, ATrueConditionGoesOnInEveryBuild) {
  evaluations = 0;
  HITCOVE_ASSERT(countEvaluation(true));
  EXPECT_EQ(evaluations, kAssertionsActive ? 1 : 0);
}

TEST(CheckTest, AFalseConditionAbortsWithItsPlaceOnlyWhereChecksAreActive) {
  if (!kAssertionsActive) {
    // Compiled out: the condition is not even evaluated.
    evaluations = 0;
    HITCOVE_ASSERT(countEvaluation(false));
    EXPECT_EQ(evaluations, 0);
    return;
  }
  EXPECT_DEATH(HITCOVE_ASSERT(countEvaluation(1 + 1 == 3)),
               "hitcove: assertion failed at .*check_test\\.cc:[0-9]+: countEvaluation\\(1 \\+ 1 "
               "== 3\\)");
}

}  // namespace
