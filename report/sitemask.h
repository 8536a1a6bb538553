// The form in which a visiting site is published with PUBLISH_SITES masked:
// an address reduced to its network, a host name to its registrable domain
// by the Public Suffix List, so that a public page and its report name no
// single visitor's address. The database keeps the full names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/sitetool.h"

// What a name whose domain cannot be told is published as: a text that is
// no host name or address (it may hold anything, an address among it), and
// a name that fills the whole of a site's room, whose end, where the domain
// stands, may have been cut off.
inline constexpr const char* kNoHostNameForm = "(no host name)";
inline constexpr const char* kCutNameForm = "(name cut short)";

// Writes the published form of site (NUL-terminated) at out, which has
// room for kSiteIdSize bytes, and returns its length:
// - an IPv4 address: its /24 network, "203.0.113.0/24";
// - an IPv6 address: its /48 network in the compressed form,
//   "2001:db8:42::/48"; an IPv4-mapped one as its IPv4 address;
// - a host name (letters, digits, "-" and "_" in labels joined by dots, the
//   last not all digits; one trailing dot dropped), in lower case: its
//   registrable domain by the Public Suffix List compiled into libpsl
//   ("dsl-12.example.co.uk" to "example.co.uk", "a.jdoe.github.io" to
//   "jdoe.github.io"), or the name itself when nothing can be taken off
//   it: a single label ("localhost") or a public suffix ("co.uk");
// - anything else: kNoHostNameForm; a host name of kSiteIdSize - 1 bytes
//   or more: kCutNameForm.
// Only the first kSiteIdSize - 1 bytes of a name are read as a host name.
std::size_t maskSiteName(const char* site, char* out);

// The published forms of sites met one after another, numbered from 0 in
// the order in which each form first came.
class PublishedSiteIndex {
 public:
  // The number of site's form: size() before the call when it is new.
  std::uint32_t numberOf(const char* site);
  std::size_t size() const { return forms_.size(); }
  const std::string& formOf(std::uint32_t number) const { return *forms_[number]; }

 private:
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::vector<const std::string*> forms_;  // the keys of numbers_, which stay where they are
};
