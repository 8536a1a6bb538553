/*
 * Installs a sink that collects the lines, so a report's exact text can be compared.
 */
#include "common/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> caught;
void catchLine(const std::string& line) { caught.push_back(line); }

TEST(DiagnosticsTest, EachReportIsOneLineBeginningWithTheProgramName) {
  caught.clear();
  setDiagnosticSink(catchLine);
  reportDiagnostic("hitcove.cfg:3: FULL_LSIT: is no keyword");
  reportDiagnostic("");
  // Restored before the assertions, because a failing ASSERT_EQ leaves the test at once.
  setDiagnosticSink(nullptr);
  ASSERT_EQ(caught.size(), 2u);
  EXPECT_EQ(caught[0], "hitcove: hitcove.cfg:3: FULL_LSIT: is no keyword\n");
  EXPECT_EQ(caught[1], "hitcove: \n");
}

}  // namespace
