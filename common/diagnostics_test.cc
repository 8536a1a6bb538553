/*
 * Checks the exact text that reportDiagnostic hands to an installed sink, and how a Status builds
 * its message and passes through an out-parameter that may be null.
 */
#include "common/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/status.h"

namespace {

std::vector<std::string> caught;
void catchLine(const std::string& line) { caught.push_back(line); }

TEST(DiagnosticsTest, EachReportIsOneLineBeginningWithTheProgramName) {
  caught.clear();
  setDiagnosticSink(catchLine);
  reportDiagnostic("hitcove.cfg:3: FULL_LSIT: is no keyword");
  reportDiagnostic("");
  // The sink outlives this test, so it is put back before the assertions: a failing ASSERT_EQ
  // returns at once and would skip a later reset.
  setDiagnosticSink(nullptr);
  ASSERT_EQ(caught.size(), 2u);
  EXPECT_EQ(caught[0], "hitcove: hitcove.cfg:3: FULL_LSIT: is no keyword\n");
  EXPECT_EQ(caught[1], "hitcove: \n");
}

TEST(StatusTest, SystemErrorNamesTheContextAndTheSystemsReason) {
  EXPECT_TRUE(Status::ok().isOk());
  Status s = Status::systemError("/var/log/access.log", EACCES);
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(s.message(), "/var/log/access.log: Permission denied");
  Status out;
  setStatus(&out, Status::error("x: y"));
  EXPECT_EQ(out.message(), "x: y");
  setStatus(nullptr, Status::error("ignored"));
}

}  // namespace
