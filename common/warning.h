// What the owner should know about a step that went on: a condition it met
// and what it did about it ("hitcove.pid was left behind by a run that did
// not end cleanly (killed?); taken over"). A Warning is not a failure: the
// step's own result says whether it succeeded, and the Warning travels
// beside it to the diagnostics channel, one line. A failure's cause is a
// Status (common/status.h); a step that goes on past a failure tells it as
// a Warning made from that Status.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "common/status.h"

class Warning {
 public:
  Warning() = default;  // nothing to tell
  explicit Warning(std::string text) : text_(std::move(text)) {}
  // A failure the step went on past, and what it did instead:
  // "cause; consequence".
  static Warning after(const Status& cause, std::string_view consequence) {
    std::string text = cause.message();
    text += "; ";
    text += consequence;
    return Warning(std::move(text));
  }

  bool isEmpty() const { return text_.empty(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
