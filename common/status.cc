/*
 * Builds failure texts by putting what was tried in front of the reason, taken from an errno value
 * or an earlier Status, and keeps the kind of failure in the code.
 */
#include "common/status.h"

#include <cerrno>
#include <cstring>

Status Status::systemError(std::string_view context, int err) {
  std::string message(context);
  message += ": ";
  // Copied at once, as a later strerror call may overwrite the text.
  message += std::strerror(err);
  return {codeOfErrno(err), std::move(message)};
}

StatusCode Status::codeOfErrno(int err) {
  switch (err) {
    case 0:
      // A call that failed without saying why still failed.
      return StatusCode::kIoError;
    case ENOENT:
      return StatusCode::kNotFound;
    case EACCES:
    case EPERM:
      return StatusCode::kPermission;
    case ENOSPC:
    case EDQUOT:
      return StatusCode::kNoSpace;
    case ENOMEM:
      return StatusCode::kNoMemory;
    default:
      return StatusCode::kIoError;
  }
}

Status Status::within(std::string_view what) const {
  // Otherwise a success would gain a text.
  if (isOk()) return *this;
  std::string message(what);
  message += ": ";
  message += message_;
  return {code_, std::move(message)};
}
