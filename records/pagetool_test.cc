/*
 * Exercises the watched-page list through its public functions and by looking straight into its
 * global slots. A typical test adds pages, feeds request stamps or log text, then compares slot
 * indexes, day records and count pairs with worked-out values. Because slots, day records and the
 * shared prefix outlive a single test, the fixture empties them before each one; within a test the
 * order of adding matters, since it fixes the slot numbers that searches return.
 */
#include "records/pagetool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "records/recordmemory.h"

namespace {

class PageListTest : public ::testing::Test {
 protected:
  void SetUp() override { initPageList(); }
  // Runs even after a failed ASSERT, so an allocation failure armed by one test is reset before
  // the next.
  void TearDown() override { failRecordAllocation(0); }

  // Year and month are fixed, so the day number alone decides whether two stamps share a date.
  static TimeStamp at(Ushort day, Ushort hour = 12) { return makeTimeStamp(2026, 5, day, hour); }
  static void update(const char* page, TimeStamp t) { updatePageInPageList(page, &t); }
  // Both results start at 99, so an expected zero proves that getPageStatistics wrote it. The
  // stamp is at hour 0 while updates use other hours, which shows that days match by date alone.
  static std::pair<Ulong, Ulong> stats(const char* page, Ushort day) {
    Ulong current = 99, total = 99;
    TimeStamp t = at(day, 0);
    getPageStatistics(page, &t, &current, &total);
    return {current, total};
  }
  static int occupied() {
    int n = 0;
    for (const PageEntryBlock& slot : page_list) n += slot.page_id[0] != '\0';
    return n;
  }
};

TEST_F(PageListTest, SixteenPagesFillTheListAndASeventeenthIsDropped) {
  for (int i = 0; i < 17; ++i) {
    std::string id = "/page" + std::to_string(i) + ".html";
    addPageToPageList(id.c_str(), ("Page " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(occupied(), 16);
  EXPECT_STREQ(page_list[15].page_id, "/page15.html");
  EXPECT_STREQ(page_list[15].page_label, "Page 15");
  EXPECT_EQ(searchPageList("GET /page15.html HTTP/1.0"), 15);
  // "/page1.html" does not match here either: after the 1 it needs a dot, and the text has a 6.
  EXPECT_EQ(searchPageList("GET /page16.html HTTP/1.0"), -1);
  update("/page16.html", at(1));
  EXPECT_EQ(stats("/page16.html", 1), (std::pair<Ulong, Ulong>{0, 0}));
}

TEST_F(PageListTest, SearchFindsTheFirstConfiguredIdWithinTheText) {
  addPageToPageList("page.html", "short");
  // This slot can never win a search, because every text holding its id also holds slot 0's
  // "page.html". The two ids differ in their first character, so the shared prefix is empty and
  // its early test is skipped.
  addPageToPageList("mypage.html", "long");
  addPageToPageList("/cv.html", "cv");
  struct Case {
    const char* text;
    Int index;
  };
  const Case cases[] = {
      {"GET /~u/mypage.html HTTP/1.0", 0},  // the shorter id, configured first, wins
      {"GET /cv.html?page.html", 0},        // two ids: the first configured one
      {"GET /cv.html HTTP/1.0", 2},
      {"GET /CV.html HTTP/1.0", -1},  // case matters
      {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(searchPageList(c.text), c.index) << c.text;
}

// The three ids share the 7 characters "/~jdoe/", so a text without them is turned away before any
// slot is tried.
TEST_F(PageListTest, SearchOfIdsWithOneFirstCharacterFindsTheLowestSlotAnywhere) {
  addPageToPageList("/~jdoe/cv.html", "cv");
  addPageToPageList("/~jdoe/", "any page");
  addPageToPageList("/~jdoe/cv", "cv prefix");
  struct Case {
    const char* text;
    Int index;
  };
  const Case cases[] = {
      {"GET /~jdoe/cv.html HTTP/1.1", 0},
      {"GET /~jdoe/x /~jdoe/cv.html", 0},  // slot 1 occurs first, slot 0 wins
      {"GET /~jdoe/cv.htm HTTP/1.1", 1},
      {"GET /~jdoe/cv.htm", 1},
      {"/~jdoe/cv.html", 0},       // at both ends of the text
      {"GET /~jdoe", -1},          // the text ends inside every id
      {"GET //~jdoe/cv.html", 0},  // a candidate right before a match
      {"GET /~jdoe/cv.hTml /~jdo", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(searchPageList(c.text), c.index) << c.text;
  const char text[] = "GET /~jdoe/cv.html";
  // The array has 18 characters and a terminator; minus 2 leaves 17, ending in "cv.htm", so slot 0
  // no longer fits and slot 1 matches.
  EXPECT_EQ(searchPageSpan(text, sizeof text - 2), 1);  // cut before the last character
}

TEST_F(PageListTest, SearchAgreesWithAPlainSubstringSearchForIdsWithSharedBeginnings) {
  // Ids and texts from a small alphabet, so that ids share beginnings and
  // texts hold many near misses.
  std::mt19937 random(7);
  // Gives 1 to max characters, never none: an empty id would leave its slot free and shift the
  // indexes the expected result relies on.
  auto word = [&random](std::size_t max) {
    std::string w;
    std::size_t n = 1 + random() % max;
    while (w.size() < n) w += "/~ab"[random() % 4];
    return w;
  };
  for (int round = 0; round < 300; ++round) {
    initPageList();
    std::vector<std::string> ids;
    std::string prefix = word(4);
    // A round with one page covers the path where the shared-prefix test is skipped.
    int pages = 1 + static_cast<int>(random() % 5);
    for (int i = 0; i < pages; ++i) {
      // About one id in four ignores the common beginning, which varies how long the shared prefix
      // is, down to nothing.
      ids.push_back(random() % 4 == 0 ? word(6) : prefix + word(4));
      addPageToPageList(ids.back().c_str(), "label");
    }
    for (int t = 0; t < 40; ++t) {
      std::string text = word(24);
      Int want = -1;
      // The expected index comes from trying the ids in the order added and stopping at the first
      // hit, so a duplicate id resolves to its lower slot, as in the real search.
      for (int i = 0; i < pages && want < 0; ++i) {
        if (text.find(ids[i]) != std::string::npos) want = i;
      }
      EXPECT_EQ(searchPageList(text.c_str()), want) << text;
    }
  }
}

TEST_F(PageListTest, SearchWithoutPagesFindsNothing) {
  EXPECT_EQ(searchPageList("GET /page.html"), -1);
  EXPECT_EQ(searchPageSpan("GET /page.html", 14), -1);
}

TEST_F(PageListTest, SpanSearchLooksOnlyWithinTheGivenLength) {
  addPageToPageList("/cv.html", "cv");
  const char text[] = "GET /cv.html \"referer /x.html\"";
  // The id starts at offset 4 and is 8 characters long, so it ends exactly at 12; a length of 11
  // cuts off its last letter.
  EXPECT_EQ(searchPageSpan(text, 12), 0);
  EXPECT_EQ(searchPageSpan(text, 11), -1);
  // The span search goes by length and passes the embedded terminator, where searchPageList would
  // stop after "x".
  const char with_nul[] = "x\0/cv.html";
  EXPECT_EQ(searchPageSpan(with_nul, sizeof with_nul - 1), 0);
}

TEST_F(PageListTest, SearchStopsAtTheFirstFreeSlotWhileWholeIdOperationsWalkAllSlots) {
  addPageToPageList("/a.html", "a");
  addPageToPageList("/gap.html", "gap");
  addPageToPageList("/c.html", "c");
  // Made by hand, since adding pages never leaves a gap. The search loop ends at slot 1, while the
  // whole-id lookup compares all 16 slots and still reaches slot 2.
  page_list[1].page_id[0] = '\0';  // a free slot inside the list
  EXPECT_EQ(searchPageList("GET /c.html"), -1);
  update("/c.html", at(1));
  EXPECT_EQ(stats("/c.html", 1), (std::pair<Ulong, Ulong>{1, 1}));
}

TEST_F(PageListTest, AnEmptyIdLeavesItsSlotFreeForTheNextPage) {
  addPageToPageList("", "unused label");
  EXPECT_EQ(occupied(), 0);
  addPageToPageList("/b.html", "B");
  EXPECT_STREQ(page_list[0].page_id, "/b.html");
  EXPECT_STREQ(page_list[0].page_label, "B");
  update("", at(1));  // an empty id names no page, not a free slot
  // Slot 1 is the first free slot, the one a plain comparison with an empty id would match and
  // give a day record.
  EXPECT_EQ(page_list[1].time_list, nullptr);
}

TEST_F(PageListTest, TheSameIdTwiceTakesTwoSlotsAndCountsGoToTheFirst) {
  addPageToPageList("/x.html", "first");
  addPageToPageList("/x.html", "second");
  EXPECT_EQ(occupied(), 2);
  update("/x.html", at(1));
  update("/x.html", at(1));
  EXPECT_NE(page_list[0].time_list, nullptr);
  EXPECT_EQ(page_list[1].time_list, nullptr);
  EXPECT_EQ(stats("/x.html", 1), (std::pair<Ulong, Ulong>{2, 2}));
}

TEST_F(PageListTest, RequestsCountPerDateAndKeepTheLatestTime) {
  addPageToPageList("/p.html", "p");
  EXPECT_EQ(stats("/p.html", 1), (std::pair<Ulong, Ulong>{0, 0}));
  update("/p.html", at(3, 10));
  update("/p.html", at(3, 9));
  // The 9 o'clock request is counted but does not move the stored time back from 10.
  EXPECT_EQ(page_list[0].time_list->access_time.hour, 10);
  update("/p.html", at(3, 11));
  EXPECT_EQ(page_list[0].time_list->access_time.hour, 11);
  update("/p.html", at(1, 5));  // an earlier date goes to the end
  // Day 3 is no longer the last record in the list, yet the request must join it instead of
  // starting a second one: 10, 9, 11 and 1 o'clock make four.
  update("/p.html", at(3, 1));
  const TimeStampBlock* first = page_list[0].time_list;
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->access_count, 4);
  EXPECT_EQ(first->next->access_time.day, 1);
  EXPECT_EQ(stats("/p.html", 3), (std::pair<Ulong, Ulong>{4, 5}));
  EXPECT_EQ(stats("/p.html", 2), (std::pair<Ulong, Ulong>{0, 5}));
  EXPECT_EQ(stats("/other.html", 3), (std::pair<Ulong, Ulong>{0, 0}));
  update("/other.html", at(3));  // no such page: nothing happens
  EXPECT_EQ(stats("/p.html", 3), (std::pair<Ulong, Ulong>{4, 5}));
}

TEST_F(PageListTest, ADayCountStopsAt65535AndTheTotalDoesNotWrap) {
  addPageToPageList("/p.html", "p");
  for (int i = 0; i < 65537; ++i) update("/p.html", at(1));
  update("/p.html", at(2));
  // Two of the 65537 requests on day 1 are dropped at the limit; the one on day 2 brings the total
  // to 65536, which 16 bits could not hold.
  EXPECT_EQ(stats("/p.html", 1), (std::pair<Ulong, Ulong>{65535, 65536}));
}

TEST_F(PageListTest, LongIdsAndLabelsAreCutTo255Characters) {
  std::string id(300, 'i');
  std::string label(300, 'l');
  addPageToPageList(id.c_str(), label.c_str());
  EXPECT_EQ(std::strlen(page_list[0].page_id), 255u);
  EXPECT_EQ(std::strlen(page_list[0].page_label), 255u);
  // The 300-character text still matches because the search looks for the stored 255 characters
  // within it.
  EXPECT_EQ(searchPageList(id.c_str()), 0);
}

TEST_F(PageListTest, OutOfMemoryRecordsNothing) {
  addPageToPageList("/p.html", "p");
  failRecordAllocation(1);
  update("/p.html", at(1));
  EXPECT_EQ(page_list[0].time_list, nullptr);
  // Succeeds without resetting anything: the armed failure hits one allocation. Day 1 then has its
  // record, so the next failure needs a new date to take effect.
  update("/p.html", at(1));
  failRecordAllocation(1);
  update("/p.html", at(2));
  EXPECT_EQ(stats("/p.html", 2), (std::pair<Ulong, Ulong>{0, 1}));
  EXPECT_EQ(page_list[0].time_list->next, nullptr);
}

TEST_F(PageListTest, InitialisingEmptiesEverySlotAndItsDays) {
  addPageToPageList("/p.html", "p");
  update("/p.html", at(1));
  initPageList();
  EXPECT_EQ(occupied(), 0);
  addPageToPageList("/p.html", "p");
  // Adding the same id again must not bring back the earlier count.
  EXPECT_EQ(stats("/p.html", 1), (std::pair<Ulong, Ulong>{0, 0}));
}

}  // namespace
