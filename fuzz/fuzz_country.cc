// The country table on arbitrary file text, and lookups of arbitrary site
// names in it, compared with a plain model of the table and lookup rules
// wherever the file stays within the table's limits.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "report/country.h"
#include "tests/support/memoryenv.h"

namespace {

struct ModelEntry {
  std::string code;
  std::string label;
};

struct ModelTable {
  std::vector<ModelEntry> entries;
  // Stays -1 when the lines run out without an empty one, as with an empty file; the first empty
  // line makes it 0.
  Long result = -1;
  bool comparable = true;  // false when the file goes beyond the table's limits
};

// The lines of a text file as the line reader hands them out.
std::vector<std::string> lineSplit(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t lf = data.find('\n', at);
    std::size_t end = lf == std::string::npos ? data.size() : lf;
    std::size_t content = end - at;
    // A carriage return is dropped only directly before a line feed; one at the end of the file
    // stays in the line.
    if (lf != std::string::npos && content > 0 && data[lf - 1] == '\r') --content;
    // Longer lines come out in pieces of 255, and the line feed is not consumed with a piece. A
    // line of exactly 255 characters therefore yields that piece and then an empty line.
    if (content >= 255) {
      lines.push_back(data.substr(at, 255));
      at += 255;
    } else {
      lines.push_back(data.substr(at, content));
      at = lf == std::string::npos ? data.size() : lf + 1;
    }
  }
  return lines;
}

// A line is a two-character code, one separator that is skipped, and the label: "DE Germany" gives
// "DE" and "Germany". Reading stops at the first empty line, whatever follows it.
ModelTable modelTable(const std::string& data) {
  ModelTable table;
  if (data.find('\0') != std::string::npos) table.comparable = false;
  for (const std::string& line : lineSplit(data)) {
    if (line.empty()) {
      table.result = 0;
      break;
    }
    // The length test comes first so that the unsigned subtraction cannot wrap. A label may have
    // up to 63 characters, hence a line up to 66.
    if (line.size() < 3 || line.size() - 3 > 63) table.comparable = false;
    table.entries.push_back({line.substr(0, 2), line.size() > 3 ? line.substr(3) : ""});
  }
  if (table.entries.size() > static_cast<std::size_t>(kCountrySlots)) table.comparable = false;
  return table;
}

// Names of only digits and dots, the empty name included, have no country. Otherwise "host.de" is
// looked up as "DE". Table codes are compared as written, so a lower-case code is never found, and
// of duplicates the first wins.
const ModelEntry* modelLookup(const ModelTable& table, const std::string& site) {
  if (site.find_first_not_of("0123456789.") == std::string::npos) return nullptr;
  if (site.size() < 3 || site[site.size() - 3] != '.') return nullptr;
  std::string code = site.substr(site.size() - 2);
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const ModelEntry& e : table.entries) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

void checkTable() {
  bool ended = false;
  for (const CountryCodeEntry* e : country_list) {
    if (e == nullptr) {
      ended = true;
      continue;
    }
    if (ended) std::abort();  // the used slots form the front of the table
    // Looks for the NUL within the array's own size, since a string function would run past an
    // unterminated field.
    if (std::memchr(e->code, '\0', sizeof e->code) == nullptr) std::abort();
    if (std::memchr(e->label, '\0', sizeof e->label) == nullptr) std::abort();
  }
}

void checkLookup(const ModelTable& table, const std::string& site) {
  // Called before the early return, so lookups still run on tables and names that the model cannot
  // judge.
  const CountryCodeEntry* got = getCountryCode(site.c_str());
  if (!table.comparable || site.find('\0') != std::string::npos) return;
  const ModelEntry* want = modelLookup(table, site);
  if ((got == nullptr) != (want == nullptr)) std::abort();
  if (got != nullptr && (want->code != got->code || want->label != got->label)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept for the whole process; later inputs reuse it, which is why
  // the files are cleared each time.
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    copyText(work_dir, kTextSize, "/work");
    return e;
  }();
  FuzzedDataProvider fdp(data, size);
  std::vector<std::string> sites;
  int lookups = fdp.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < lookups; ++i) sites.push_back(fdp.ConsumeRandomLengthString(100));
  std::string text = fdp.ConsumeRemainingBytesAsString();

  memory->clear();
  memory->putFile("/work/country.txt", text);
  Long result = initCountryCode();
  // Runs for every input, as the table's shape must hold even where the model's limits are
  // exceeded.
  checkTable();
  ModelTable table = modelTable(text);
  if (table.comparable && result != table.result) std::abort();
  if (memory->openCount() != 0) std::abort();

  for (const std::string& site : sites) checkLookup(table, site);
  for (const ModelEntry& e : table.entries) {
    checkLookup(table, "host." + e.code);
    checkLookup(table, "10.0.0." + e.code);
  }
  checkLookup(table, "");
  checkLookup(table, "example.de");
  return 0;
}
