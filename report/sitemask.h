// The form in which a visiting site is published with PUBLISH_SITES masked:
// an address reduced to its network, a host name to its registrable domain
// by the Public Suffix List, so that a public page and its report name no
// single visitor's address. The database keeps the full names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
  static constexpr std::uint32_t kNoForm = 0xFFFFFFFFU;

  PublishedSiteIndex() = default;
  // forms_ points into numbers_: a copy would point into the original.
  PublishedSiteIndex(const PublishedSiteIndex&) = delete;
  PublishedSiteIndex& operator=(const PublishedSiteIndex&) = delete;
  PublishedSiteIndex(PublishedSiteIndex&&) = default;
  PublishedSiteIndex& operator=(PublishedSiteIndex&&) = default;
  ~PublishedSiteIndex() = default;

  // The number of site's form: size() before the call when it is new.
  std::uint32_t numberOf(const char* site);
  // The number of site's form, or kNoForm when it has none yet.
  std::uint32_t findNumber(const char* site) const;
  std::size_t size() const { return forms_.size(); }
  const std::string& formOf(std::uint32_t number) const { return *forms_[number]; }

 private:
  // Looked up by the form as formed, without a string made for it.
  struct FormHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view form) const {
      return std::hash<std::string_view>{}(form);
    }
  };
  std::unordered_map<std::string, std::uint32_t, FormHash, std::equal_to<>> numbers_;
  std::vector<const std::string*> forms_;  // the keys of numbers_, which stay where they are
};

// The published form of every visitor of the list: numbers[i] is the
// number in index of the form of the list's i-th visitor.
struct PublishedFormsBlock {
  PublishedSiteIndex index;
  std::vector<std::uint32_t> numbers;
};

// The forms of the visitors as the list stands, worked out once for each
// state of the list (siteListGeneration) and kept for both visitor lists of
// the page and the report until it changes, so that a name is reduced once
// a run.
const PublishedFormsBlock& findPublishedForms();
