// Invariants:
// 1. country_list holds the entries of the last load from slot 0 on, in file
//    order, with no empty slot between them; every slot after them is empty.
// 2. code_index maps each two-character code that occurs in the table to the
//    first entry that carries it, so a lookup finds what a walk from slot 0
//    would find, without the walk.
// 3. A country line is handled within its bounds: the code takes at most the
//    first two characters, the label at most 63 from the fourth on.
// 4. Without an open country database every label is what country.txt gives
//    by the top-level domain, byte for byte; the database only adds labels
//    for addresses.
#include "report/country.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "common/diagnostics.h"
#include "common/status.h"
#include "common/warning.h"
#include "core/settings.h"
#include "core/workfiles.h"
#include "platform/env.h"
#include "platform/linereader.h"
#include "report/geoip.h"

CountryCodeEntry* country_list[kCountrySlots] = {};

namespace {

std::unordered_map<Ushort, const CountryCodeEntry*> code_index;

Ushort indexKey(char first, char second) {
  return static_cast<Ushort>((static_cast<unsigned char>(first) << 8) |
                             static_cast<unsigned char>(second));
}

void releaseCountryList() {
  for (CountryCodeEntry*& entry : country_list) {
    delete entry;
    entry = nullptr;
  }
  code_index.clear();
}

// Fills an entry from one line of at least three characters.
void fillEntry(CountryCodeEntry* entry, std::string_view line) {
  std::memcpy(entry->code, line.data(), 2);
  entry->code[2] = '\0';
  std::string_view label = line.substr(3, sizeof entry->label - 1);
  std::memcpy(entry->label, label.data(), label.size());
  entry->label[label.size()] = '\0';
}

// Stores the entry in slot and indexes it unless its code is already known.
// Returns 0, or -1 when memory ran out (the slot then stays empty).
int addEntry(int slot, std::string_view line) {
  auto* entry = new (std::nothrow) CountryCodeEntry;
  if (entry == nullptr) return -1;
  fillEntry(entry, line);
  // A code with a NUL in it can never equal a domain ending: not indexed.
  if (std::strlen(entry->code) == 2) {
    try {
      code_index.try_emplace(indexKey(entry->code[0], entry->code[1]), entry);
    } catch (const std::bad_alloc&) {
      delete entry;
      return -1;
    }
  }
  country_list[slot] = entry;
  return 0;
}

// Reads the entries up to the first empty line. Returns 0 when an empty line
// ended the table, -1 otherwise.
Long readCountryLines(platform::LineReader& reader) {
  int slot = 0;
  bool continuation = false;  // the piece is the rest of a line already taken
  for (;;) {
    std::string_view line;
    int rc = reader.next(&line);
    if (rc <= 0) return -1;
    bool skip = continuation;
    continuation = !reader.pieceEndedLine();
    if (skip) continue;
    if (line.empty()) return 0;
    // Too short for a code and its separator: no entry, and the table goes on.
    if (line.size() < 3) continue;
    if (slot == kCountrySlots || addEntry(slot, line) != 0) return -1;
    ++slot;
  }
}

}  // namespace

Long initCountryCode() {
  releaseCountryList();
  char path[kTextSize];
  if (platform::joinPath(path, sizeof path, work_dir, kCountryTableName) != 0) return -1;
  platform::LineReader reader(platform::kSmallFileBuffer);
  Status opened;
  if (reader.openRegular(path, &opened) != 0) {
    // Without the table no site gets a country by its domain, as when there
    // is none; one that is there but cannot be used is the owner's to mend.
    if (!opened.isNotFound()) {
      reportWarning(Warning::after(opened, "no site gets a country by its domain in this run"));
    }
    return -1;
  }
  Long result = readCountryLines(reader);
  reader.close();
  return result;
}

const CountryCodeEntry* getCountryCode(const char* site) {
  if (site == nullptr) return nullptr;
  std::size_t length = std::strspn(site, "0123456789.");
  if (site[length] == '\0') return nullptr;  // a numeric address, or empty
  length += std::strlen(site + length);
  if (length < 3 || site[length - 3] != '.') return nullptr;
  auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
  auto found = code_index.find(indexKey(upper(site[length - 2]), upper(site[length - 1])));
  return found == code_index.end() ? nullptr : found->second;
}

Long initCountryDatabase() {
  closeGeoDatabase();
  if (country_names_flag == 0 || country_database[0] == '\0') return 1;
  char joined[kTextSize];
  const char* path = country_database;
  if (country_database[0] != platform::kPathSeparator) {
    if (platform::joinPath(joined, sizeof joined, work_dir, country_database) != 0) {
      reportDiagnostic(std::string(work_dir) + platform::kPathSeparator + country_database +
                       ": path too long; the country database is not used");
      return -1;
    }
    path = joined;
  }
  Status status = openGeoDatabase(path);
  if (!status.isOk()) {
    reportWarning(Warning::after(status, "the country database is not used"));
    return -1;
  }
  return 0;
}

int findSiteCountry(const char* site, SiteCountry* result) {
  if (site == nullptr) return 0;
  if (isGeoDatabaseOpen()) {
    const GeoCountryBlock* geo = nullptr;
    int found = lookupGeoCountry(site, &geo);
    if (found == 1) {
      *result = SiteCountry{geo->code, geo->has_name ? geo->name.c_str() : nullptr,
                            geo->has_name ? geo->label.c_str() : nullptr};
      return 1;
    }
    if (found == 0) return 0;
  }
  const CountryCodeEntry* entry = getCountryCode(site);
  if (entry == nullptr) return 0;
  *result = SiteCountry{entry->code, entry->label, entry->label};
  return 1;
}

const char* getCountryLabel(const char* site) {
  if (country_names_flag == 0) return nullptr;
  SiteCountry country{};
  if (findSiteCountry(site, &country) == 0) return nullptr;
  if (std::strcmp(country.code, country_id) == 0) return nullptr;
  return country.label;
}
