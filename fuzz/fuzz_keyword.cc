// The keyword file reader on arbitrary file text: a sequence of operations
// chosen by the input (keyword searches, look-ahead, counting, every getter)
// over the rest of the input as the file's content. Checks that
// nothing reads or writes outside its buffers and that counting and
// look-ahead leave the reader exactly as they found it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/ldparms.h"
#include "config/resource.h"
#include "loginput/logtools.h"
#include "records/pagetool.h"
#include "tests/support/memoryenv.h"

namespace {

const char* const kKeywords[] = {
    "WWW_LOG_DIRECTORY",
    "WORK_DIRECTORY",
    "HTML_DIRECTORY",
    "WWW_LOG_LIST",
    "WWW_LOG_TYPE",
    "USER_ID",
    "WWW_PAGE_LIST",
    "PAGE_TITLE",
    "PRIOR_REPORTS",
    "A",
    "B",
    "ID",
    "NAME",
    "",
};

// Buffers of exactly 256 bytes each, so that one byte more is caught.
struct TextBuffers {
  explicit TextBuffers(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) owned.push_back(std::make_unique<char[]>(kTextSize));
    for (auto& b : owned) pointers.push_back(b.get());
  }
  std::vector<std::unique_ptr<char[]>> owned;
  std::vector<char*> pointers;
};

void checkText(const char* text) {
  if (std::memchr(text, '\0', kTextSize) == nullptr) std::abort();
}

// getParmTotal must not move anything: the values it counted are the ones a
// getter then fetches.
void checkTotalMatchesFetch(ResourceFile* rfp) {
  Int total = getParmTotal(rfp);
  if (total < 0) std::abort();
  constexpr Ulong kMax = 64;
  TextBuffers values(kMax);
  Int stored = getStringParm(rfp, values.pointers.data(), kMax);
  Int expected = total < static_cast<Int>(kMax) ? total : static_cast<Int>(kMax);
  if (stored != expected) std::abort();
  for (Int i = 0; i < stored; ++i) checkText(values.pointers[i]);
}

// The value previewed is the one the string getter then fetches.
void checkPreviewIsStable(ResourceFile* rfp) {
  char first[kTextSize];
  char second[kTextSize];
  Int a = previewStringParm(rfp, first);
  Int b = previewStringParm(rfp, second);
  if (a != b || std::strcmp(first, second) != 0) std::abort();
  if (a == 0 && first[0] != '\0') std::abort();
  TextBuffers fetched(1);
  Int n = getStringParm(rfp, fetched.pointers.data(), 1);
  if (n != a || (n == 1 && std::strcmp(first, fetched.pointers[0]) != 0)) std::abort();
}

void runOperation(FuzzedDataProvider* fdp, ResourceFile* rfp, const std::string& own_keyword) {
  Ulong count = fdp->ConsumeIntegralInRange<Ulong>(1, 8);
  switch (fdp->ConsumeIntegralInRange<int>(0, 6)) {
    case 0: {
      std::size_t i = fdp->ConsumeIntegralInRange<std::size_t>(0, std::size(kKeywords) - 1);
      locateKeyword(rfp, kKeywords[i]);
      break;
    }
    case 1:
      locateKeyword(rfp, own_keyword.c_str());
      break;
    case 2:
      checkPreviewIsStable(rfp);
      break;
    case 3:
      checkTotalMatchesFetch(rfp);
      break;
    case 4: {
      std::vector<Long> numbers(count);
      Int n = getIntegerParm(rfp, numbers.data(), count);
      if (n < 0 || static_cast<Ulong>(n) > count) std::abort();
      for (Int i = 0; i < n; ++i) {
        if (numbers[i] < -32768 || numbers[i] > 32767) std::abort();
      }
      break;
    }
    case 5: {
      TextBuffers values(count);
      Int n = getStringParm(rfp, values.pointers.data(), count);
      if (n < 0 || static_cast<Ulong>(n) > count) std::abort();
      for (Int i = 0; i < n; ++i) checkText(values.pointers[i]);
      break;
    }
    default:
      rfp->seek(fdp->ConsumeIntegralInRange<std::int64_t>(0, 1 << 16));
      break;
  }
}

// The program's own parameter loader over the same text: whatever it holds,
// every setting stays a terminated text and the lists stay packed.
void checkParameterLoad() {
  resetSettings();
  initLogList();
  initPageList();
  Int rc = loadParameters("/cfg");
  if (rc != 0 && rc != -1) std::abort();
  for (const char* text : {wwwlog_dir, work_dir, html_dir, user_name, page_title, opening_file,
                           closing_file, output_html, country_id}) {
    checkText(text);
  }
  if (daily_sort_key >= SORTKEY_LAST || full_sort_key >= SORTKEY_LAST ||
      daily_sort_order >= SORTORDER_LAST || full_sort_order >= SORTORDER_LAST) {
    std::abort();
  }
  bool free_seen = false;
  for (const LogEntryBlock& log : log_list) {
    checkText(log.logname);
    if (log.logname[0] == '\0')
      free_seen = true;
    else if (free_seen || log.offset != 0)
      std::abort();
  }
  free_seen = false;
  for (const PageEntryBlock& page : page_list) {
    checkText(page.page_id);
    checkText(page.page_label);
    if (page.page_id[0] == '\0')
      free_seen = true;
    else if (free_seen)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    return e;
  }();
  FuzzedDataProvider fdp(data, size);
  // The operations are taken from the end of the input, the file text is the
  // rest; a keyword of its own is cut from the text.
  int operations = fdp.ConsumeIntegralInRange<int>(1, 24);
  std::vector<std::uint8_t> script;
  for (int i = 0; i < operations * 4; ++i) script.push_back(fdp.ConsumeIntegral<std::uint8_t>());
  std::size_t keyword_at = fdp.ConsumeIntegral<std::uint16_t>();
  std::size_t keyword_length = fdp.ConsumeIntegralInRange<std::size_t>(0, 30);
  std::string text = fdp.ConsumeRemainingBytesAsString();
  std::string own_keyword =
      keyword_at < text.size() ? text.substr(keyword_at, keyword_length) : std::string("A");

  memory->clear();
  memory->putFile("/cfg", text);
  memory->putFile("/l/a", "log a\n");
  memory->putFile("/l/b", "log b\n");
  if (operations % 4 == 0) {
    checkParameterLoad();
    if (memory->openCount() != 0) std::abort();
    return 0;
  }
  {
    ResourceFile file(4096);
    if (file.open("/cfg") != 0) std::abort();
    FuzzedDataProvider ops(script.data(), script.size());
    locateKeyword(&file, "WWW_LOG_LIST");
    for (int i = 0; i < operations; ++i) runOperation(&ops, &file, own_keyword);
  }
  if (memory->openCount() != 0) std::abort();
  return 0;
}
