// Invariants:
// 1. A form never tells more of a visitor than its name: an address keeps
//    its network's bits and nothing after them, a host name the labels of
//    its registrable domain; a text that may hold more than it seems to (no
//    host name, or one whose end may be cut off) is published as a fixed
//    text that tells nothing of it.
// 2. The Public Suffix List is the one compiled into libpsl (psl_builtin):
//    one run's forms do not depend on a file that may change under it, and
//    the forms of two runs differ only when libpsl itself is replaced.
// 3. Every form fits in kSiteIdSize bytes with its NUL: a domain is part of
//    the name, a network's text at most "ffff:ffff:ffff::/48".
// 4. The forms of the list's visitors are kept only while the list stays as
//    it was when they were worked out: a visitor added or the list emptied
//    changes its generation. A visitor's day records play no part in its
//    form.
// 5. Two names give one form exactly when they are one host name in any
//    case, with or without its trailing dot, two addresses of one network,
//    or two names under one registrable domain.
#include "report/sitemask.h"

#include <arpa/inet.h>
#include <libpsl.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

std::size_t putForm(char* out, std::string_view form) {
  std::memcpy(out, form.data(), form.size());
  out[form.size()] = '\0';
  return form.size();
}

// "a.b.c.0/24" from the four bytes of an IPv4 address.
std::size_t putIpv4Network(char* out, const unsigned char* bytes) {
  char* p = out;
  for (int i = 0; i < 3; ++i) {
    p = std::to_chars(p, p + 3, bytes[i]).ptr;
    *p++ = '.';
  }
  return static_cast<std::size_t>(p - out) + putForm(p, "0/24");
}

bool maskIpv4(const char* site, char* out, std::size_t* length) {
  in_addr address{};
  if (inet_pton(AF_INET, site, &address) != 1) return false;
  *length = putIpv4Network(out, reinterpret_cast<const unsigned char*>(&address.s_addr));
  return true;
}

bool maskIpv6(const char* site, char* out, std::size_t* length) {
  in6_addr address{};
  if (inet_pton(AF_INET6, site, &address) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    *length = putIpv4Network(out, address.s6_addr + 12);
    return true;
  }
  std::memset(address.s6_addr + 6, 0, 10);
  char text[INET6_ADDRSTRLEN];
  if (inet_ntop(AF_INET6, &address, text, sizeof text) == nullptr) return false;
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  *length = n + putForm(out + n, "/48");
  return true;
}

bool isLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Whether name (in lower case) is labels joined by single dots, the last of
// them not all digits, as no top-level domain is.
bool isHostName(std::string_view name) {
  if (name.empty()) return false;
  bool label_empty = true;
  bool label_digits = true;
  for (char c : name) {
    if (c == '.') {
      if (label_empty) return false;
      label_empty = label_digits = true;
      continue;
    }
    if (!isLabelCharacter(c)) return false;
    label_empty = false;
    label_digits = label_digits && c >= '0' && c <= '9';
  }
  return !label_empty && !label_digits;
}

std::size_t maskHostName(const char* site, char* out) {
  char name[kSiteIdSize];
  std::size_t n = 0;
  for (; n < kSiteIdSize - 1 && site[n] != '\0'; ++n) {
    const char c = site[n];
    name[n] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const bool fills_room = n == kSiteIdSize - 1;
  if (n > 0 && name[n - 1] == '.') --n;
  name[n] = '\0';
  if (!isHostName(std::string_view(name, n))) return putForm(out, kNoHostNameForm);
  if (fills_room) return putForm(out, kCutNameForm);
  const psl_ctx_t* list = psl_builtin();
  if (list == nullptr) return putForm(out, kNoHostNameForm);  // a libpsl without a list
  const char* domain = psl_registrable_domain(list, name);
  // A single label or a public suffix: nothing to take off.
  return putForm(out, domain != nullptr ? domain : name);
}

}  // namespace

std::size_t maskSiteName(const char* site, char* out) {
  std::size_t length = 0;
  if (maskIpv4(site, out, &length) || maskIpv6(site, out, &length)) return length;
  return maskHostName(site, out);
}

std::uint32_t PublishedSiteIndex::numberOf(const char* site) {
  char form[kSiteIdSize];
  const std::string_view text(form, maskSiteName(site, form));
  auto found = numbers_.find(text);
  if (found != numbers_.end()) return found->second;
  const auto next = static_cast<std::uint32_t>(forms_.size());
  auto placed = numbers_.emplace(std::string(text), next).first;
  forms_.push_back(&placed->first);
  return next;
}

std::uint32_t PublishedSiteIndex::findNumber(const char* site) const {
  char form[kSiteIdSize];
  auto found = numbers_.find(std::string_view(form, maskSiteName(site, form)));
  return found != numbers_.end() ? found->second : kNoForm;
}

const PublishedFormsBlock& findPublishedForms() {
  static PublishedFormsBlock forms;
  static std::uint64_t generation = ~std::uint64_t{0};
  if (generation == siteListGeneration()) return forms;
  forms = PublishedFormsBlock{};
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    forms.numbers.push_back(forms.index.numberOf(v->site_id));
  }
  generation = siteListGeneration();
  return forms;
}
