// The database loader on arbitrary file bytes, with a configuration of two
// logs and three watched pages (one id inside another). Every load must give
// one of its statuses without reading past a field or a record; a file that
// loads must save, and the saved file must load and save again to the same
// bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/coding.h"
#include "core/settings.h"
#include "loginput/logtools.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"
#include "tests/support/memoryenv.h"

namespace {

constexpr const char* kDatabase = "/work/hitcove.db";
constexpr const char* kPrevious = "/work/_hitcove.db";

// Emptying the lists gives their memory back, so the fuzzer's memory stays
// flat from input to input.
void configure() {
  initSiteDatabase();
  initLogList();
  initPageList();
  addLogToLogList("access.log", LOGTYPE_WWW);
  addLogToLogList("old.log", LOGTYPE_WWW);
  addPageToPageList("page.html", "Page");
  addPageToPageList("mypage.html", "My page");
  addPageToPageList("cv.html", "CV");
}

void checkLoadedLists() {
  for (const VisitorEntryBlock* v = site_visitors; v != nullptr; v = v->next) {
    if (v->time_list == nullptr) std::abort();  // a visitor has at least one day
    if (std::memchr(v->site_id, '\0', kSiteIdSize) == nullptr) std::abort();
  }
  for (const LogEntryBlock& log : log_list) {
    if (log.offset < 0) std::abort();
  }
}

Int load(testing_support::MemoryEnv* memory, const std::string& bytes) {
  configure();
  memory->removeFile(kPrevious);
  memory->putFile(kDatabase, bytes);
  return loadSiteDatabase();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    copyText(work_dir, kTextSize, "/work");
    copyText(wwwlog_dir, kTextSize, "/logs");
    return e;
  }();
  memory->clear();
  memory->putFile("/logs/access.log", std::string(3000, 'x'));
  memory->putFile("/logs/old.log", std::string(100, 'y'));

  Int rc = load(memory, std::string(reinterpret_cast<const char*>(data), size));
  if (rc < -9 || rc > 0) std::abort();
  checkLoadedLists();
  if (memory->openCount() != 0) std::abort();
  if (rc != 0) return 0;

  if (saveSiteDatabase() != 0) std::abort();
  std::string saved = memory->fileContent(kDatabase);
  if (saved.size() < 56 ||
      decodeFixed32(reinterpret_cast<const unsigned char*>(saved.data()) + 44) > 2) {
    std::abort();
  }
  if (load(memory, saved) != 0) std::abort();
  checkLoadedLists();
  if (saveSiteDatabase() != 0) std::abort();
  if (memory->fileContent(kDatabase) != saved) std::abort();
  if (memory->openCount() != 0) std::abort();
  return 0;
}
