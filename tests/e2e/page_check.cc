#include "tests/e2e/page_check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace e2e {

namespace {

using testing_support::TempDir;

std::string request(const std::string& host, const std::string& user, const std::string& when,
                    const std::string& path, const std::string& tail = "200 1") {
  return host + " - " + user + " [" + when + " +0000] \"GET " + path + " HTTP/1.1\" " + tail + "\n";
}

// The first executable of the names in the usual places.
std::string findProgram(const char* variable, std::initializer_list<const char*> names) {
  if (const char* named = std::getenv(variable)) return named;
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/snap/bin"}) {
    for (const char* name : names) {
      std::string path = std::string(dir) + "/" + name;
      if (::access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return "";
}

// Standard output of a shell command.
std::string outputOf(const std::string& command, int* status) {
  std::string out;
  *status = -1;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = ::pclose(p);
    if (rc != -1 && WIFEXITED(rc)) *status = WEXITSTATUS(rc);
  }
  return out;
}

}  // namespace

std::string findBrowser() {
  return findProgram("HITCOVE_CHROMIUM", {"chromium", "chromium-browser"});
}

std::string findTidy() { return findProgram("HITCOVE_TIDY", {"tidy"}); }

std::string renderedDom(const std::string& browser, const std::string& page_path,
                        const BrowserOptions& options) {
  TempDir profile;
  std::string command = "timeout 120 '" + browser +
                        "' --headless --disable-gpu --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --disable-quic"
                        " --disable-dev-shm-usage" +
                        std::string(::geteuid() == 0 ? " --no-sandbox" : "") +
                        " --user-data-dir='" + profile.path() + "'";
  if (!options.window_size.empty()) command += " --window-size=" + options.window_size;
  if (options.settle) {
    command += " --run-all-compositor-stages-before-draw --virtual-time-budget=5000";
  }
  command += " --dump-dom 'file://" + page_path + "' 2>/dev/null";
  int status = 0;
  return outputOf(command, &status);
}

TidyResult runTidy(const std::string& tidy, const std::string& page_path) {
  TidyResult result;
  // -e: report only; -q: nothing but the reports; HTML5 is tidy's default.
  result.messages = outputOf("'" + tidy + "' -q -e -utf8 '" + page_path + "' 2>&1", &result.status);
  return result;
}

std::string escapeHtml(const std::string& text, bool quotes) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string asValidUtf8(const std::string& text) {
  const std::string replacement = "\xEF\xBF\xBD";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80                 ? 1
                         : c >= 0xC2 && c <= 0xDF ? 2
                         : c >= 0xE0 && c <= 0xEF ? 3
                         : c >= 0xF0 && c <= 0xF4 ? 4
                                                  : 0;
    // What the second byte may be after this lead: no overlong form, no
    // surrogate, nothing above U+10FFFF.
    unsigned char low = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    unsigned char high = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = k == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    }
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += replacement;
      ++i;
    }
  }
  return out;
}

const std::string kScript = "<script>document.title='PWNED'</script>";
const std::string kSvg = "<svg/onload=document.body.appendChild(document.createElement('hacked'))>";
const std::string kImage = "<img/src=x/onerror=document.title='IMG'>";
const std::string kAmpersands = "a&b&amp;c&lt;d&#62;e";
const std::string kQuoted = "evil\\\"quote\\\"";  // a server writes a quote in a field as \"

HostileLogBlock hostileLog() {
  HostileLogBlock log;
  const std::string when = "22/Dec/2026:10:00:00";
  for (const std::string& host : {kScript, kSvg, kImage, kAmpersands, kQuoted}) {
    log.text += logLine(host, when, "/~jdoe/");
    log.counted.push_back(host);
  }
  // A name longer than 79 characters: kept as its first 79, and a second name
  // with the same start is the same site.
  const std::string long_host = std::string(120, 'x') + ".example.de";
  log.text += logLine(long_host, "22/Dec/2026:10:01:00", "/~jdoe/");
  log.text += logLine(std::string(100, 'x') + ".other.de", "22/Dec/2026:10:02:00", "/~jdoe/");
  log.counted.push_back(long_host.substr(0, 79));
  // A NUL byte ends the line as the program sees it: after the request it
  // changes nothing, inside the name it hides the request.
  log.text += "nul.example.de - - [22/Dec/2026:10:03:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1 \"";
  log.text += std::string(1, '\0') + "junk\"\n";
  log.counted.push_back("nul.example.de");
  log.text += "hid" + std::string(1, '\0') +
              "den.example.de - - [22/Dec/2026:10:03:30 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1\n";
  log.not_counted.push_back("den.example.de");
  // Bytes that are no UTF-8 are a name like any other.
  const std::string binary = "\xff\xfe\xc3(\x80.example.de";
  log.text += logLine(binary, "22/Dec/2026:10:04:00", "/~jdoe/");
  log.counted.push_back(binary);
  // Lines of 10,000 characters arrive in pieces of 255: a visit at the start
  // of one is counted once, a piece that is only filler is not a visit.
  log.text += "big.example.de - - [22/Dec/2026:10:05:00 +0000] \"GET /~jdoe/ HTTP/1.1\" 200 1 \"" +
              std::string(9900, 'r') + "\"\n";
  log.counted.push_back("big.example.de");
  log.text += std::string(10000, 'A') + "\n";
  // A long request whose text, at each 255-character boundary, looks like a
  // log line of its own with another site's visit: the rest of a line is
  // never taken for a line.
  const std::string head = "attacker.example.com - - [22/Dec/2026:10:06:00 +0000] \"GET /x?";
  const std::string forged =
      "victim.example.gov - - [22/Dec/2026:10:07:00 +0000] \\\"GET /~jdoe/ HTTP/1.1\\\" ";
  log.text += head + std::string(255 - head.size(), 'a') + forged +
              std::string(255 - forged.size(), 'b') + forged + " HTTP/1.1\" 404 0\n";
  log.not_counted.push_back("victim.example.gov");
  log.not_counted.push_back("attacker.example.com");
  // A user field that forges a later date (still before the run's clock):
  // the date taken is the one before the request.
  log.text += request("forged.example.de", "[22/Dec/2026:11:59:00 +0000]", "22/Dec/2026:10:30:00",
                      "/~jdoe/");
  log.counted.push_back("forged.example.de");
  // A user field or a referrer that names the home page is not a request for it.
  log.text += request("userpath.example.de", "/~jdoe/", "22/Dec/2026:10:40:00", "/other.html");
  log.text +=
      request("fake.example.de", "\\\"GET /~jdoe/ HTTP/1.1\\\"", "22/Dec/2026:10:41:00", "/x.html");
  log.text += request("referrer.example.de", "-", "22/Dec/2026:10:42:00", "/pic.png",
                      "200 1 \"http://x/~jdoe/ \" \"agent /~jdoe/ \"");
  log.not_counted.push_back("userpath.example.de");
  log.not_counted.push_back("fake.example.de");
  log.not_counted.push_back("referrer.example.de");
  // A server clock years ahead: not recorded, so it cannot stop later counting.
  log.text += logLine("future.example.de", "01/Jan/2031:00:00:00", "/~jdoe/");
  log.not_counted.push_back("future.example.de");
  log.visits = 11;
  return log;
}

}  // namespace e2e
