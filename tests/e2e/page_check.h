// Outside checkers of a written page: Debian's tidy and headless chromium,
// found on the machine; and the hostile log that both page styles are
// tested with.
#pragma once

#include <string>
#include <vector>

namespace e2e {

// The browser: $HITCOVE_CHROMIUM, or Debian's chromium; empty when missing.
std::string findBrowser();
// tidy ($HITCOVE_TIDY or on the PATH's usual places); empty when missing.
std::string findTidy();

struct BrowserOptions {
  std::string window_size;  // "360,800"; empty = chromium's default
  bool settle = false;      // let the page's load handlers run before the dump
};
// The page's DOM after loading it, as chromium serializes it.
std::string renderedDom(const std::string& browser, const std::string& page_path,
                        const BrowserOptions& options = {});

struct TidyResult {
  int status = -1;       // 0: no warning and no error
  std::string messages;  // what tidy reported
};
TidyResult runTidy(const std::string& tidy, const std::string& page_path);

// The page's escaping of a site name (& < > "), or with quotes = false the
// way a browser serializes a text node (quotes stay as they are).
std::string escapeHtml(const std::string& text, bool quotes = true);
// The text as a page that declares UTF-8 shows it: each byte that is not
// part of a valid UTF-8 character replaced with U+FFFD.
std::string asValidUtf8(const std::string& text);

struct HostileLogBlock {
  std::string text;
  std::vector<std::string> counted;      // site names that must be on the page
  std::vector<std::string> not_counted;  // text that must not be on the page
  unsigned long visits = 0;
};

extern const std::string kScript;
extern const std::string kSvg;
extern const std::string kImage;
extern const std::string kAmpersands;
extern const std::string kQuoted;

// Site names full of HTML, quotes and ampersands, very long names, NUL bytes
// and invalid UTF-8, lines of 10,000 characters, forged dates and requests,
// and a date in the future.
HostileLogBlock hostileLog();

}  // namespace e2e
