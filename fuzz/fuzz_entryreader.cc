// The entry reader on arbitrary log bytes: one or two logs, a remembered
// position chosen by the input, and every line handed out compared with a
// plain model of the piece rules (pieces of at most 255 characters, LF and
// CR LF removed, the position just after each piece and its line end, and
// whether a piece continues a longer line; a last line without its line feed
// is not handed out at all).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"
#include "loginput/logtools.h"
#include "tests/support/memoryenv.h"

namespace {

struct PieceEntry {
  std::string text;       // as a C string shows it: up to its first NUL
  std::int64_t position;  // just after the piece and its line end
  bool continues;         // the piece before it in this log had no line end
};

// Splits data from start into the pieces the reader must hand out: only
// what lies before the last line feed is complete.
std::vector<PieceEntry> modelPieces(const std::string& data, std::size_t start) {
  std::vector<PieceEntry> pieces;
  std::size_t last_lf = data.rfind('\n');
  std::size_t complete = last_lf == std::string::npos ? 0 : last_lf + 1;
  std::size_t at = start;
  bool line_open = false;
  while (at < complete) {
    std::size_t lf = data.find('\n', at);
    std::size_t length;
    std::size_t consumed;
    if (lf == std::string::npos) {
      length = consumed = std::min<std::size_t>(255, data.size() - at);
    } else {
      std::size_t content = lf - at;
      if (content > 0 && data[lf - 1] == '\r') --content;
      if (content < 255) {
        length = content;
        consumed = lf + 1 - at;
      } else {
        length = consumed = 255;
      }
    }
    std::string text = data.substr(at, length);
    text.resize(std::strlen(text.c_str()));
    at += consumed;
    pieces.push_back({text, static_cast<std::int64_t>(at), line_open});
    line_open = consumed == length;
  }
  return pieces;
}

// Where a remembered position lets reading start.
std::size_t modelStart(const std::string& data, std::int64_t offset) {
  if (offset < 0 || offset > static_cast<std::int64_t>(data.size())) return 0;
  return static_cast<std::size_t>(offset);
}

int slotOf(const char* path) {
  for (int i = 0; i < kLogSlots; ++i) {
    if (std::strcmp(log_list[i].logname, path) == 0) return i;
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    copyText(wwwlog_dir, kTextSize, "/logs");
    return e;
  }();
  FuzzedDataProvider fdp(data, size);
  std::int64_t offset_a = fdp.ConsumeIntegral<std::int64_t>();
  if (fdp.ConsumeBool()) offset_a = fdp.ConsumeIntegralInRange<std::int64_t>(-2, 600);
  bool restore_a = fdp.ConsumeBool();
  std::size_t split = fdp.ConsumeIntegral<std::uint16_t>();
  std::string rest = fdp.ConsumeRemainingBytesAsString();
  std::string log_a = rest.substr(0, std::min(split, rest.size()));
  std::string log_b = rest.substr(log_a.size());

  memory->clear();
  if (!log_a.empty()) memory->putFile("/logs/a.log", log_a);
  if (!log_b.empty()) memory->putFile("/logs/b.log", log_b);
  initLogList();
  addLogToLogList("a.log", LOGTYPE_WWW);
  addLogToLogList("b.log", LOGTYPE_WWW);
  addLogToLogList("a.log", LOGTYPE_WWW);  // the same file again is kept once
  if (restore_a) updateLogInLogList("/logs/a.log", LOGTYPE_WWW, offset_a);

  std::vector<PieceEntry> expected_a;
  if (!log_a.empty()) expected_a = modelPieces(log_a, restore_a ? modelStart(log_a, offset_a) : 0);
  std::vector<PieceEntry> expected_b = modelPieces(log_b, 0);
  int slot_a = slotOf("/logs/a.log");
  int slot_b = slotOf("/logs/b.log");
  if ((slot_a >= 0) != !log_a.empty() || (slot_b >= 0) != !log_b.empty()) std::abort();
  if (slot_a > 0 || (slot_b >= 0 && slot_b != (slot_a >= 0 ? 1 : 0))) std::abort();
  if (log_list[(slot_a >= 0) + (slot_b >= 0)].logname[0] != '\0') std::abort();

  for (const auto* expected : {&expected_a, &expected_b}) {
    int slot = expected == &expected_a ? slot_a : slot_b;
    for (const PieceEntry& piece : *expected) {
      const char* line = getLogEntry(LOGTYPE_WWW);
      if (line == nullptr || piece.text != line) std::abort();
      if (log_list[slot].offset != piece.position) std::abort();
      if (isLogEntryContinuation(LOGTYPE_WWW) != (piece.continues ? 1 : 0)) std::abort();
    }
  }
  if (getLogEntry(LOGTYPE_WWW) != nullptr || getLogEntry(LOGTYPE_WWW) != nullptr) std::abort();
  if (memory->openCount() != 0) std::abort();
  return 0;
}
