// Invariants:
// 1. country_list holds the entries of the last load from slot 0 on, in file
//    order, with no empty slot between them; every slot after them is empty.
// 2. code_index maps each two-character code that occurs in the table to the
//    first entry that carries it, so a lookup finds what a walk from slot 0
//    would find, without the walk.
// 3. A country line is handled within its bounds: the code takes at most the
//    first two characters, the label at most 63 from the fourth on.
#include "report/country.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "core/settings.h"
#include "platform/env.h"
#include "platform/linereader.h"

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
  if (platform::joinPath(path, sizeof path, work_dir, "country.txt") != 0) return -1;
  platform::LineReader reader(platform::kSmallFileBuffer);
  if (reader.open(path) != 0) return -1;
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
