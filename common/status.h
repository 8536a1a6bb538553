// A failure's cause, carried as a value from where it happens to where it is
// reported: a code that says what kind of failure it is, and one line of
// text in the form "what: reason" ("/var/log/apache2/access.log: Permission
// denied"). A step that failed returns its Status; the int results of the
// program's operations stay as they are, and a Status travels beside them
// through an out-parameter.
//
// Invariants:
// 1. A Status is ok exactly when its code is kOk; an ok Status has no text.
// 2. A Status of a system call is made where errno is read, by systemError:
//    any later call may change errno, and the code is taken from the same
//    value as the text.
// 3. Only failures travel in a Status. What the owner should know about a
//    step that went on is a Warning (common/warning.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

enum class StatusCode : std::uint8_t {
  kOk,
  kNotFound,         // no such file (ENOENT)
  kPermission,       // not allowed (EACCES, EPERM)
  kIoError,          // the system refused for another reason
  kCorrupt,          // a file's contents are not what they must be
  kNoSpace,          // the disk or the quota is full (ENOSPC, EDQUOT)
  kNoMemory,         // memory ran out (ENOMEM)
  kInvalidArgument,  // what was asked for cannot be: a setting, a name, a path
};

class Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  // "context: the system's text for err", as strerror gives it, with the
  // code err stands for.
  static Status systemError(std::string_view context, int err);
  static Status notFound(std::string message) {
    return {StatusCode::kNotFound, std::move(message)};
  }
  static Status ioError(std::string message) { return {StatusCode::kIoError, std::move(message)}; }
  static Status corrupt(std::string message) { return {StatusCode::kCorrupt, std::move(message)}; }
  static Status noMemory(std::string message) {
    return {StatusCode::kNoMemory, std::move(message)};
  }
  static Status invalidArgument(std::string message) {
    return {StatusCode::kInvalidArgument, std::move(message)};
  }

  // The code that errno value err stands for.
  static StatusCode codeOfErrno(int err);

  StatusCode code() const { return code_; }
  bool isOk() const { return code_ == StatusCode::kOk; }
  bool isNotFound() const { return code_ == StatusCode::kNotFound; }
  bool isCorrupt() const { return code_ == StatusCode::kCorrupt; }
  bool isNoMemory() const { return code_ == StatusCode::kNoMemory; }
  const std::string& message() const { return message_; }

  // The same failure told as part of a larger step: "what: message".
  Status within(std::string_view what) const;

 private:
  Status(StatusCode code, std::string message) : code_(code), message_(std::move(message)) {}
  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

// Sets *status when status is not null; for out-parameters that a caller may
// leave out.
inline void setStatus(Status* status, Status value) {
  if (status != nullptr) *status = std::move(value);
}
