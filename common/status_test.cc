/*
 * Holds the code and the text of a failure to expected values, first as made from an errno value,
 * then as told within a larger step, and last as a warning. The reasons spelled out here, such as
 * "Permission denied", are the C library's English texts, so they depend on the library and the
 * locale.
 */
#include "common/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/warning.h"

namespace {

TEST(StatusTest, SystemErrorNamesTheContextAndTheSystemsReason) {
  EXPECT_TRUE(Status::ok().isOk());
  EXPECT_EQ(Status::ok().code(), StatusCode::kOk);
  Status s = Status::systemError("/var/log/access.log", EACCES);
  EXPECT_FALSE(s.isOk());
  EXPECT_EQ(s.message(), "/var/log/access.log: Permission denied");
  Status out;
  setStatus(&out, Status::corrupt("x: y"));
  EXPECT_EQ(out.message(), "x: y");
  // A null target is allowed: the value is dropped, and the call only has to return.
  setStatus(nullptr, Status::corrupt("ignored"));
}

// Each errno value a system call can leave gives the code that tells the
// kind of failure; the text stays the system's own.
TEST(StatusTest, ErrnoGivesTheCodeOfItsKindOfFailure) {
  struct Case {
    int err;
    StatusCode code;
  };
  // The row for 0 shows that systemError gives a failure even when errno was never set.
  const Case cases[] = {
      {ENOENT, StatusCode::kNotFound},
      {EACCES, StatusCode::kPermission},
      {EPERM, StatusCode::kPermission},
      {ENOSPC, StatusCode::kNoSpace},
      {EDQUOT, StatusCode::kNoSpace},
      {ENOMEM, StatusCode::kNoMemory},
      {EIO, StatusCode::kIoError},
      {EISDIR, StatusCode::kIoError},
      {ENAMETOOLONG, StatusCode::kIoError},
      {EEXIST, StatusCode::kIoError},
      {EROFS, StatusCode::kIoError},
      {EBADF, StatusCode::kIoError},
      {0, StatusCode::kIoError},
  };
  for (const Case& c : cases) {
    Status s = Status::systemError("f", c.err);
    EXPECT_EQ(s.code(), c.code) << "errno " << c.err;
    EXPECT_FALSE(s.isOk()) << "errno " << c.err;
    // The expected reason comes from strerror itself, so the table needs no system texts.
    EXPECT_EQ(s.message(), std::string("f: ") + std::strerror(c.err));
  }
  EXPECT_TRUE(Status::systemError("f", ENOENT).isNotFound());
  EXPECT_FALSE(Status::systemError("f", EACCES).isNotFound());
}

TEST(StatusTest, WithinKeepsTheCodeAndPutsTheLargerStepFirst) {
  Status s = Status::systemError("/srv/www/index.html", ENOSPC).within("cannot write the page");
  EXPECT_EQ(s.code(), StatusCode::kNoSpace);
  EXPECT_EQ(s.message(), "cannot write the page: /srv/www/index.html: No space left on device");
  // An ok Status passes through unchanged and takes on no text, so a caller can wrap a result
  // without testing it first.
  EXPECT_TRUE(Status::ok().within("cannot write the page").isOk());
  EXPECT_EQ(Status::ok().within("cannot write the page").message(), "");
}

TEST(WarningTest, AFailureGoneOnPastIsToldWithWhatWasDoneInstead) {
  EXPECT_TRUE(Warning().isEmpty());
  // The failure's own text comes first, then a semicolon and what was done instead.
  Warning w = Warning::after(Status::systemError("/w/hitcove.pid", EROFS),
                             "the run goes on without a lock");
  EXPECT_FALSE(w.isEmpty());
  EXPECT_EQ(w.text(), "/w/hitcove.pid: Read-only file system; the run goes on without a lock");
}

}  // namespace
