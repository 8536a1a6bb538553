// A failure's cause, carried as a value from where it happens to where it is
// reported: empty for success, else one line of text in the form
// "what: reason" ("/var/log/apache2/access.log: Permission denied"). The
// int results of the operations stay as they are; a Status travels beside
// them through an out-parameter.
#pragma once

#include <string>
#include <string_view>
#include <utility>

class Status {
 public:
  Status() = default;
  static Status ok() { return {}; }
  static Status error(std::string message) { return Status(std::move(message)); }
  // "context: the system's text for err", as strerror gives it.
  static Status systemError(std::string_view context, int err);

  bool isOk() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}
  std::string message_;
};

// Sets *status when status is not null; for out-parameters that a caller may
// leave out.
inline void setStatus(Status* status, Status value) {
  if (status != nullptr) *status = std::move(value);
}
