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
#include "records/pagetool.h"

#include <cstring>
#include <string_view>

#include "records/daylist.h"
#include "records/recordmemory.h"

PageEntryBlock page_list[kPageSlots];

namespace {

// The first slot whose page_id is page as a whole string, or null. An empty
// id names no page: it marks a free slot.
PageEntryBlock* findPage(const char* page) {
  if (page[0] == '\0') return nullptr;
  for (PageEntryBlock& slot : page_list) {
    if (std::strcmp(slot.page_id, page) == 0) return &slot;
  }
  return nullptr;
}

}  // namespace

void initPageList() {
  pageArena().releaseAll();
  for (PageEntryBlock& slot : page_list) {
    slot.page_id[0] = '\0';
    slot.time_list = nullptr;
    slot.day_cursor = DayCursorBlock{nullptr, nullptr, nullptr};
  }
}

void addPageToPageList(const char* page, const char* label) {
  for (PageEntryBlock& slot : page_list) {
    if (slot.page_id[0] != '\0') continue;
    copyText(slot.page_id, sizeof slot.page_id, page);
    copyText(slot.page_label, sizeof slot.page_label, label);
    slot.time_list = nullptr;
    slot.day_cursor = DayCursorBlock{nullptr, nullptr, nullptr};
    return;
  }
}

Int searchPageSpan(const char* text, std::size_t length) {
  std::string_view haystack(text, length);
  for (int i = 0; i < kPageSlots && page_list[i].page_id[0] != '\0'; ++i) {
    if (haystack.find(page_list[i].page_id) != std::string_view::npos) return i;
  }
  return -1;
}

Int searchPageList(const char* page) { return searchPageSpan(page, std::strlen(page)); }

void updatePageInPageList(const char* page, const TimeStamp* timestamp) {
  PageEntryBlock* slot = findPage(page);
  if (slot == nullptr) return;
  recordRequestInDays(&slot->time_list, &slot->day_cursor, timestamp, pageArena());
}

void getPageStatistics(const char* page, const TimeStamp* timestamp, Ulong* current,
                       Ulong* total) {
  *total = 0;
  *current = 0;
  const PageEntryBlock* slot = findPage(page);
  if (slot == nullptr) return;
  for (const TimeStampBlock* day = slot->time_list; day != nullptr; day = day->next) {
    if (isSameDate(day->access_time, *timestamp)) *current = day->access_count;
    *total += day->access_count;
  }
}
