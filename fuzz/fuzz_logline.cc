// The four log layouts on arbitrary lines of up to 255 bytes: the home-page
// test, the site name, the timestamp, the request span, the user agent and
// the layouts the line fits, each checked against the bounds of the line and of the result
// buffers, and the site names and the home-page test against a plain model
// of their rules.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "loginput/agentrule.h"
#include "loginput/parselog.h"

namespace {

const char* const kLayouts[] = {"default", "GN", "EMWAC", "vhost_combined"};
constexpr int kVhostCombined = 3;

// The site name as each layout defines it; false for a line that lacks the
// separator the layout looks for, whose name is the implementation's choice.
bool modelSiteName(int layout, std::string_view line, std::string* name) {
  char separator = layout == 1 ? ':' : ' ';
  std::size_t at = 0;
  int fields_before = layout == 2 ? 5 : layout == kVhostCombined ? 1 : 0;
  for (int skipped = 0; skipped < fields_before; ++skipped) {
    std::size_t b = line.find(' ', at);
    if (b == std::string_view::npos) return false;
    at = b + 1;
  }
  std::size_t end = line.find(separator, at);
  if (end == std::string_view::npos) return false;
  *name = std::string(line.substr(at, end - at));
  return true;
}

// The request field of a default line without backslashes: from the first
// double quote to the next, both included; the whole line without a pair.
std::string_view modelRequestSpan(std::string_view line) {
  std::size_t open = line.find('"');
  if (open == std::string_view::npos) return line;
  std::size_t close = line.find('"', open + 1);
  if (close == std::string_view::npos) return line;
  return line.substr(open, close - open + 1);
}

bool modelHomePage(std::string_view searched, const std::string& user) {
  return searched.find("/~" + user + "/ ") != std::string_view::npos ||
         searched.find("/%7E" + user + "/ ") != std::string_view::npos;
}

bool sameStamp(const TimeStamp& a, const TimeStamp& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

void checkLine(int layout, const char* line, const std::string& user) {
  std::size_t length = std::strlen(line);
  std::string_view view(line, length);

  const char* span = nullptr;
  std::size_t span_length = 0;
  parseRequestSpan(line, &span, &span_length);
  if (span < line || span > line + length || span_length > length ||
      span + span_length > line + length) {
    std::abort();
  }
  std::string_view request(span, span_length);
  bool quoted_request = layout == 0 || layout == kVhostCombined;
  if (!quoted_request && request != view) std::abort();
  if (quoted_request && view.find('\\') == std::string_view::npos &&
      request != modelRequestSpan(view)) {
    std::abort();
  }

  Int home = parseHomePage(line);
  if (home != 0 && home != 1) std::abort();
  // The home-page test looks at the request span; a user id with a blank or
  // a quote in it could match across the span's ends.
  if (user.find_first_of("\" ") == std::string::npos && user.size() <= 249 &&
      (home == 1) != modelHomePage(request, user)) {
    std::abort();
  }

  auto site = std::make_unique<char[]>(kTextSize);
  std::memset(site.get(), 'x', kTextSize);
  if (parseSiteName(line, site.get()) != 0) std::abort();
  if (std::memchr(site.get(), '\0', kTextSize) == nullptr) std::abort();
  std::string expected;
  if (modelSiteName(layout, view, &expected) && site.get() != expected) std::abort();

  // Every field written: two different starting values give the same result.
  TimeStamp first;
  TimeStamp second;
  std::memset(&first, 0x11, sizeof first);
  std::memset(&second, 0xEE, sizeof second);
  if (parseTimeStamp(line, &first) != 0 || parseTimeStamp(line, &second) != 0) std::abort();
  if (!sameStamp(first, second)) std::abort();
  if (first.month > 12) std::abort();  // 0 when the line ends before the month

  // The user agent found from the end of the request field, in a view of
  // the line followed by more bytes, is the one the whole C string gives.
  std::string_view agent;
  const bool has_agent = parseUserAgent(line, &agent);
  const std::string block = std::string(line, length) + "\n\"x\" \"y\"";
  const std::string_view held(block.data(), length);
  std::string_view held_agent;
  if (parseUserAgent(held, &held_agent) != has_agent ||
      (has_agent && (held_agent.data() - block.data() != agent.data() - line ||
                     held_agent.size() != agent.size()))) {
    std::abort();
  }
  const char* field = nullptr;
  std::size_t field_length = 0;
  if (parseRequestField(line, &field, &field_length)) {
    if (!quoted_request || field != span || field_length != span_length) std::abort();
    const auto from = static_cast<std::size_t>(field - line) + field_length;
    if (parseUserAgentAfter(held, from, &held_agent) != has_agent ||
        (has_agent && (held_agent.data() - block.data() != agent.data() - line ||
                       held_agent.size() != agent.size()))) {
      std::abort();
    }
  } else if (quoted_request && has_agent) {
    std::abort();  // an agent follows a request field
  }

  // A line fits the layout in force as the fit test of all layouts says,
  // and never both "default" and "vhost_combined".
  unsigned fitting = parseFittingLayouts(line);
  if (fitting >= 16u || (fitting & 9u) == 9u) std::abort();
  if (static_cast<unsigned>(parseEntryFitsLayout(line)) != ((fitting >> layout) & 1u)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  int layout = fdp.ConsumeIntegralInRange<int>(0, kVhostCombined);
  std::size_t user_length = fdp.ConsumeIntegralInRange<std::size_t>(0, 255);
  bool plain_user = fdp.ConsumeBool();
  std::string rest = fdp.ConsumeRemainingBytesAsString();
  // The line is the front of the input, at most 255 bytes, as the entry
  // reader delivers it: NUL-terminated in a 256-byte buffer.
  std::size_t line_length = rest.size() < 255 ? rest.size() : 255;
  auto line = std::make_unique<char[]>(line_length + 1);
  std::memcpy(line.get(), rest.data(), line_length);
  line[line_length] = '\0';

  std::string user = plain_user ? std::string("jdoe") : rest.substr(line_length, user_length);
  user = user.substr(0, std::strlen(user.c_str()));
  copyText(user_name, kTextSize, user.c_str());

  if (parseSetLogType(kLayouts[layout]) != 0) std::abort();
  checkLine(layout, line.get(), user);
  // An unknown name leaves the layout in force.
  bool known = false;
  for (const char* name : kLayouts) known = known || std::strcmp(line.get(), name) == 0;
  if (parseSetLogType(line.get()) == 0 && !known) std::abort();
  return 0;
}
