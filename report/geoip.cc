// Invariants:
// 1. The database is open exactly while geo_open is true; libmaxminddb maps
//    the file itself, the one file the program reads outside the platform
//    seam, and only reads it. The file is opened through the seam first and
//    is the library's only when it is a regular file; the library then
//    opens that open file by its descriptor's name, so that nothing put at
//    the path meanwhile (a named pipe would hold the run) reaches it.
// 2. A text is an address only when inet_pton takes it whole as IPv4
//    dotted-decimal or as IPv6; every other site name is none of this
//    module's business. IPv4 is read here by inet_pton's rules, and a text
//    with a character neither form can hold is turned away at once: the
//    answers are inet_pton's (country_test holds them against it).
// 3. Each country record of the database is decoded once: record_cache
//    maps the record's offset in the data section to its decoded form, and
//    its elements stay where they are until the database is closed, so a
//    lookup hands out a stable pointer.
// 4. Every string taken from the file is bounded (kMaxNameBytes) and cut
//    only between UTF-8 sequences, so a crafted database cannot grow a page
//    or split a character.
#include "report/geoip.h"

#include <arpa/inet.h>
#include <maxminddb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/utf8.h"
#include "platform/env.h"
#include "report/pagetext.h"

namespace {

constexpr std::size_t kMaxNameBytes = 127;

MMDB_s geo_database;
bool geo_open = false;
std::unordered_map<std::uint32_t, GeoCountryBlock> record_cache;

// The string at the path below the record, or an empty view when there is
// none.
std::string_view recordString(MMDB_entry_s* entry, const char* first, const char* second,
                              const char* third) {
  MMDB_entry_data_s data{};
  int status = third == nullptr ? MMDB_get_value(entry, &data, first, second, nullptr)
                                : MMDB_get_value(entry, &data, first, second, third, nullptr);
  if (status != MMDB_SUCCESS || !data.has_data || data.type != MMDB_DATA_TYPE_UTF8_STRING) {
    return {};
  }
  // libmaxminddb's tagged union; the tag was checked just above.
  return {data.utf8_string, data.data_size};  // NOLINT(cppcoreguidelines-pro-type-union-access)
}

// text cut to at most limit bytes, between two UTF-8 sequences.
std::string_view boundedText(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && isUtf8Continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    std::string_view entity = htmlEntityOf(c);
    if (entity.empty()) {
      out += c;
    } else {
      out += entity;
    }
  }
  return out;
}

GeoCountryBlock decodeRecord(MMDB_entry_s* entry) {
  GeoCountryBlock country{};
  std::string_view code = boundedText(recordString(entry, "country", "iso_code", nullptr), 3);
  std::memcpy(country.code, code.data(), code.size());
  country.code[code.size()] = '\0';
  std::string_view name = boundedText(recordString(entry, "country", "names", "en"), kMaxNameBytes);
  country.has_name = !name.empty();
  country.name.assign(name);
  country.label = escapeHtml(name);
  return country;
}

// IPv4 dotted-decimal as inet_pton takes it, a character at a time: four
// decimal numbers of at most 255 without leading zeros, separated by single
// dots.
class DottedQuadReader {
 public:
  // false once the characters so far begin no dotted quad.
  bool take(char c) {
    if (c == '.') {
      if (!in_number_ || parts_ == 4) return false;
      in_number_ = false;
      value_ = 0;
      return true;
    }
    if (in_number_ && value_ == 0) return false;
    value_ = value_ * 10 + static_cast<unsigned>(c - '0');
    if (value_ > 255) return false;
    if (!in_number_) {
      if (parts_ == 4) return false;
      ++parts_;
      in_number_ = true;
    }
    bytes_[parts_ - 1] = static_cast<unsigned char>(value_);
    return true;
  }
  // true and the address when the characters taken were a dotted quad.
  bool finish(in_addr* address) const {
    if (parts_ < 4 || !in_number_) return false;
    std::memcpy(address, bytes_, 4);
    return true;
  }

 private:
  unsigned char bytes_[4] = {};
  int parts_ = 0;
  bool in_number_ = false;
  unsigned value_ = 0;
};

// What text can be, told in one pass over it: no address (a character
// neither form holds, or digits and dots that are no dotted quad), an IPv4
// address (read into *address), or text with a colon or a hexadecimal
// letter, which only inet_pton's IPv6 reading can tell.
enum class AddressForm { kNone, kDotted, kColons };

AddressForm readAddress(const char* text, in_addr* address) {
  DottedQuadReader quad;
  bool dotted = true;   // no character yet that no dotted quad holds
  bool colons = false;  // a colon or a hexadecimal letter seen
  for (const char* p = text; *p != '\0'; ++p) {
    char c = *p;
    if ((c >= '0' && c <= '9') || c == '.') {
      dotted = dotted && quad.take(c);
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':') {
      colons = true;
    } else {
      return AddressForm::kNone;
    }
  }
  if (colons) return AddressForm::kColons;
  return dotted && quad.finish(address) ? AddressForm::kDotted : AddressForm::kNone;
}

// The address of text in *address (a sockaddr_in or sockaddr_in6, cleared by
// the caller), an IPv4-mapped IPv6 address as its IPv4 address. false when
// text is no address.
bool parseAddress(const char* text, sockaddr_storage* address) {
  in_addr dotted{};
  AddressForm form = readAddress(text, &dotted);
  if (form == AddressForm::kNone) return false;
  auto* v4 = reinterpret_cast<sockaddr_in*>(address);
  if (form == AddressForm::kDotted) {
    v4->sin_family = AF_INET;
    v4->sin_addr = dotted;
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, text, &v6) != 1) return false;
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    v4->sin_family = AF_INET;
    std::memcpy(&v4->sin_addr, v6.s6_addr + 12, 4);
    return true;
  }
  auto* in6 = reinterpret_cast<sockaddr_in6*>(address);
  in6->sin6_family = AF_INET6;
  in6->sin6_addr = v6;
  return true;
}

// MMDB_open of the regular file open on fd, by its descriptor's name; path
// only where the system has no such names (no /proc), at the cost of a
// moment in which the path could be replaced. The library's result, with
// *err the errno it left.
int openCheckedDatabase(int fd, const char* path, int* err) {
  const std::string held = platform::descriptorPath(fd);
  errno = 0;
  int rc = MMDB_open(held.c_str(), MMDB_MODE_MMAP, &geo_database);
  if (rc == MMDB_FILE_OPEN_ERROR && errno == ENOENT) {
    errno = 0;
    rc = MMDB_open(path, MMDB_MODE_MMAP, &geo_database);
  }
  *err = errno;
  return rc;
}

}  // namespace

Status openGeoDatabase(const char* path) {
  closeGeoDatabase();
  Status opened;
  int fd = platform::openRegularFile(path, &opened);
  if (fd < 0) return opened;
  int err = 0;
  int rc = openCheckedDatabase(fd, path, &err);
  platform::env().closeFile(fd);  // the library keeps its own mapping
  if (rc == MMDB_SUCCESS) {
    geo_open = true;
    return Status::ok();
  }
  const bool system = rc == MMDB_FILE_OPEN_ERROR || rc == MMDB_IO_ERROR;
  if (system && err != 0) return Status::systemError(path, err);
  std::string message = std::string(path) + ": " + MMDB_strerror(rc);
  if (system) return Status::ioError(std::move(message));
  if (rc == MMDB_OUT_OF_MEMORY_ERROR) return Status::noMemory(std::move(message));
  return Status::corrupt(std::move(message));  // not a database of this format, or damaged
}

void closeGeoDatabase() {
  record_cache.clear();
  if (geo_open) MMDB_close(&geo_database);
  geo_open = false;
}

bool isGeoDatabaseOpen() { return geo_open; }

int lookupGeoCountry(const char* text, const GeoCountryBlock** result) {
  sockaddr_storage address{};
  if (!parseAddress(text, &address)) return -1;
  if (!geo_open) return 0;
  int error = MMDB_SUCCESS;
  MMDB_lookup_result_s found =
      MMDB_lookup_sockaddr(&geo_database, reinterpret_cast<const sockaddr*>(&address), &error);
  if (error != MMDB_SUCCESS || !found.found_entry) return 0;
  auto cached = record_cache.find(found.entry.offset);
  if (cached == record_cache.end()) {
    try {
      cached = record_cache.emplace(found.entry.offset, decodeRecord(&found.entry)).first;
    } catch (const std::bad_alloc&) {
      return 0;
    }
  }
  if (cached->second.code[0] == '\0') return 0;
  *result = &cached->second;
  return 1;
}
