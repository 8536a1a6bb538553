/*
 * Checks the figures and the wording against small sets of tallies and settings whose results can
 * be added up by hand. Settings and tallies are global state, so the fixture resets both around
 * each test, and a test then changes just what it is about. Tallies go in through the same call
 * that counts a program's request, and come back through the summary or the counting rules. The
 * sentence is tested on hand-filled rules, apart from the settings that normally produce them.
 */
#include "report/automated.h"

#include <gtest/gtest.h>

#include <string>

#include "core/settings.h"
#include "records/botfile.h"

namespace {

class AutomatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    clearBotTallies();
  }
  // Clears again after the test, so that tests of other fixtures in the same program don't inherit
  // these tallies or settings.
  void TearDown() override {
    clearBotTallies();
    resetSettings();
  }
  // Makes one request per call, at 10:00 on a day of December 2026. A failed ASSERT leaves only
  // this helper, not the test that called it.
  static void tally(int day, AgentKind kind, const char* agent, const char* site, int times = 1) {
    for (int i = 0; i < times; ++i) {
      ASSERT_EQ(tallyBotRequest(makeTimeStamp(2026, 12, day, 10, 0, 0), kind, agent, site), 0);
    }
  }
};

TEST_F(AutomatedTest, DaysAddTheirKindsAndAgentsTheirDays) {
  tally(20, AGENT_SEARCH, "Googlebot", "66.249.66.1", 3);
  tally(20, AGENT_SEARCH, "Googlebot", "2001:4860:4801::1");
  tally(20, AGENT_MONITOR, "UptimeRobot", "69.162.124.226", 2);
  tally(22, AGENT_SEARCH, "Googlebot", "66.249.66.1");
  tally(22, AGENT_TOOL, "curl", "198.51.100.4", 5);
  // The same name under another kind is another agent.
  tally(22, AGENT_OTHER, "curl", "198.51.100.5");

  AutomatedSummaryBlock all = summarizeAutomated();
  ASSERT_EQ(all.days.size(), 2u);
  EXPECT_EQ(dateKeyOf(all.days[0].date), dateKeyOf(makeTimeStamp(2026, 12, 20)));
  EXPECT_EQ(all.days[0].requests, 6u);
  EXPECT_EQ(all.days[0].sites, 3u);
  EXPECT_EQ(all.days[0].kinds[AGENT_SEARCH], 4u);
  EXPECT_EQ(all.days[0].kinds[AGENT_MONITOR], 2u);
  EXPECT_EQ(all.days[1].requests, 7u);
  EXPECT_EQ(all.days[1].kinds[AGENT_TOOL], 5u);
  EXPECT_EQ(all.days[1].kinds[AGENT_OTHER], 1u);

  // Joined into one string, so a single comparison checks the order as well as the figures.
  // Googlebot and curl the tool tie at 5 requests.
  std::string agents;
  for (const AutomatedAgentBlock& a : all.agents) {
    agents += a.name + "/" + agentKindName(a.kind) + "/" + std::to_string(a.requests) + "/" +
              std::to_string(a.sites) + " ";
  }
  // Most requests first; a tie by kind, then name.
  EXPECT_EQ(agents, "Googlebot/search/5/3 curl/tool/5/1 UptimeRobot/monitor/2/1 curl/other/1/1 ");

  const std::uint64_t day22 = dateKeyOf(makeTimeStamp(2026, 12, 22));
  // With day 20 left out, Googlebot falls from 5 requests to 1 and ties with the other curl; its
  // kind puts it second, behind the curl with 5.
  AutomatedSummaryBlock last = summarizeAutomated(day22, day22);
  ASSERT_EQ(last.days.size(), 1u);
  EXPECT_EQ(last.days[0].requests, 7u);
  ASSERT_EQ(last.agents.size(), 3u);
  EXPECT_EQ(last.agents[1].name, "Googlebot");
  EXPECT_EQ(last.agents[1].requests, 1u);
}

// The rules are filled by position: pages, programs apart, own sites, programs today, masked.
// Reordering the struct's fields would change what these rows mean; a row of four values leaves
// masking off. The row with 7 requests but programs_apart false shows that the count is then not
// mentioned.
TEST_F(AutomatedTest, SentenceHasAClauseForEachRuleInForce) {
  const struct {
    CountingRulesBlock rules;
    const char* sentence;
  } cases[] = {
      {{false, false, false, 0}, ""},
      {{true, true, true, 41},
       "A visit is a GET of the home page answered 2xx or 304, by one site on one day; 41 "
       "requests by programs today are counted apart; your own addresses are left out."},
      {{false, true, false, 1},
       "A visit is a request whose line names the home page, by one site on one day; 1 request "
       "by programs today is counted apart."},
      {{false, true, false, 0},
       "A visit is a request whose line names the home page, by one site on one day; 0 requests "
       "by programs today are counted apart."},
      {{true, false, false, 7},
       "A visit is a GET of the home page answered 2xx or 304, by one "
       "site on one day."},
      {{false, false, true, 0},
       "A visit is a request whose line names the home page, by one "
       "site on one day; your own addresses are left out."},
      {{false, false, false, 0, true},
       "A visit is a request whose line names the home page, by one site on one day; addresses "
       "are shown reduced to their network and names to their domain."},
      {{true, true, true, 2, true},
       "A visit is a GET of the home page answered 2xx or 304, by one site on one day; 2 "
       "requests by programs today are counted apart; your own addresses are left out; "
       "addresses are shown reduced to their network and names to their domain."},
  };
  for (const auto& c : cases) EXPECT_EQ(describeCounting(c.rules), c.sentence);
}

TEST_F(AutomatedTest, TheRulesInForceAreTheSettings) {
  const TimeStamp today = makeTimeStamp(2026, 12, 22, 23, 0, 0);
  // After a reset no rule is in force, so the sentence is empty.
  EXPECT_EQ(describeCounting(findCountingRules(today)), "");
  request_rule = REQUESTRULE_PAGES;
  CountingRulesBlock rules = findCountingRules(today);
  EXPECT_TRUE(rules.pages_rule);
  EXPECT_FALSE(rules.own_sites_left_out);
  copyText(ignored_sites[0], kTextSize, "192.0.2.0/24");
  // The count is what puts the rule in force; findCountingRules doesn't read the entry itself.
  ignored_site_count = 1;
  EXPECT_TRUE(findCountingRules(today).own_sites_left_out);
  EXPECT_FALSE(findCountingRules(today).sites_masked);
  publish_sites = PUBLISHSITES_MASKED;
  EXPECT_TRUE(findCountingRules(today).sites_masked);
}

// The tallies are made at 10:00 and today is given as 23:00, so the match must be by date and not
// by time. Yesterday's 9 requests must stay out of the 4.
TEST_F(AutomatedTest, TodaysProgramsAreCountedOnlyWhenSeparated) {
  tally(22, AGENT_MONITOR, "UptimeRobot", "69.162.124.226", 4);
  tally(21, AGENT_MONITOR, "UptimeRobot", "69.162.124.226", 9);
  const TimeStamp today = makeTimeStamp(2026, 12, 22, 23, 0, 0);
  EXPECT_FALSE(findCountingRules(today).programs_apart);
  // Only the setting changes here: the tallies were there before, but are reported only once
  // programs are counted apart.
  robots_rule = ROBOTS_SEPARATED;
  CountingRulesBlock rules = findCountingRules(today);
  EXPECT_TRUE(rules.programs_apart);
  EXPECT_EQ(rules.programs_today, 4u);
}

}  // namespace
