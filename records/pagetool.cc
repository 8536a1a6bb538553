// The watched pages.
//
// Invariants:
// 1. The occupied slots are contiguous from slot 0, in the order the pages
//    were added; an empty page_id marks a free slot, and no slot is freed
//    during a run.
// 2. The day records of a page follow the rules of every day list: one per
//    date, in the order their dates were first recorded; they live in the
//    page arena, released only by initPageList.
// 3. day_cursor of a slot describes that slot's own day list.
// 4. page_id and page_label hold at most 255 characters; longer texts are cut.
// 5. id_length is the length of page_id, and shared_prefix_length the number
//    of leading characters common to every occupied slot's id.
#include "records/pagetool.h"

#include <cstring>

#include "common/check.h"
#include "records/daylist.h"
#include "records/recordmemory.h"

PageEntryBlock page_list[kPageSlots];

namespace {

// The number of leading characters that every occupied slot's id shares. A
// text that does not hold them holds no id, so most log lines are turned
// away by one search instead of one per page.
std::size_t shared_prefix_length = 0;

void updateSharedPrefix() {
  shared_prefix_length = page_list[0].id_length;
  for (int i = 1; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    std::size_t n = 0;
    while (n < shared_prefix_length && page_list[i].page_id[n] == page_list[0].page_id[n]) ++n;
    shared_prefix_length = n;
  }
}

// The first slot whose page_id is page as a whole string, or null. An empty
// id names no page: it marks a free slot.
PageEntryBlock* findPage(const char* page) {
  if (page[0] == '\0') return nullptr;
  for (PageEntryBlock& slot : page_list) {
    if (std::strcmp(slot.page_id, page) == 0) return &slot;
  }
  return nullptr;
}

// Whether needle (needle_length > 0 characters) occurs in text. Every line
// of a log is searched for every watched page, so the candidates that
// memchr finds for the first character are tested on the last character
// before the whole id is compared: most of them then cost no call.
bool containsText(const char* text, std::size_t length, const char* needle,
                  std::size_t needle_length) {
  if (needle_length > length) return false;
  const char first = needle[0];
  const char last = needle[needle_length - 1];
  const char* at = text;
  const char* end = text + (length - needle_length) + 1;  // the last start + 1
  while (at < end) {
    at = static_cast<const char*>(std::memchr(at, first, static_cast<std::size_t>(end - at)));
    if (at == nullptr) return false;
    if (at[needle_length - 1] == last && std::memcmp(at, needle, needle_length) == 0) return true;
    ++at;
  }
  return false;
}

}  // namespace

void initPageList() {
  pageArena().releaseAll();
  for (PageEntryBlock& slot : page_list) {
    slot.page_id[0] = '\0';
    slot.id_length = 0;
    slot.time_list = nullptr;
    slot.day_cursor = DayCursorBlock{nullptr, nullptr, nullptr};
  }
  shared_prefix_length = 0;
}

void addPageToPageList(const char* page, const char* label) {
  for (PageEntryBlock& slot : page_list) {
    if (slot.page_id[0] != '\0') continue;
    slot.id_length = copyText(slot.page_id, sizeof slot.page_id, page);
    copyText(slot.page_label, sizeof slot.page_label, label);
    slot.time_list = nullptr;
    slot.day_cursor = DayCursorBlock{nullptr, nullptr, nullptr};
    updateSharedPrefix();
    return;
  }
}

Int searchPageSpan(const char* text, std::size_t length) {
  // With one page the shared prefix is its whole id: the loop searches it.
  if (page_list[1].page_id[0] != '\0' && shared_prefix_length > 0 &&
      !containsText(text, length, page_list[0].page_id, shared_prefix_length)) {
    return -1;
  }
  for (int i = 0; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    const PageEntryBlock& slot = page_list[i];
    if (containsText(text, length, slot.page_id, slot.id_length)) return i;
  }
  return -1;
}

Int searchPageList(const char* page) { return searchPageSpan(page, std::strlen(page)); }

Int updatePageInPageList(const char* page, const TimeStamp* timestamp) {
  PageEntryBlock* slot = findPage(page);
  if (slot == nullptr) return 0;
  return recordRequestInDays(&slot->time_list, &slot->day_cursor, timestamp, pageArena());
}

void getPageStatistics(const char* page, const TimeStamp* timestamp, Ulong* current, Ulong* total) {
  *total = 0;
  *current = 0;
  const PageEntryBlock* slot = findPage(page);
  if (slot == nullptr) return;
  Ulong current_records = 0;
  for (const TimeStampBlock* day = slot->time_list; day != nullptr; day = day->next) {
    if (isSameDate(day->access_time, *timestamp)) {
      *current = day->access_count;
      ++current_records;
    }
    *total += day->access_count;
  }
  // The day's count is its one record's (invariant 2), and part of the total.
  HITCOVE_ASSERT(current_records <= 1 && *current <= *total);
}
