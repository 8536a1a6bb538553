/*
 * Pins the names to the enum's values and checks the fallback for values past the last kind.
 */
#include "loginput/agentkind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(AgentKindTest, EveryKindHasItsOwnName) {
  const char* const want[kAgentKinds] = {"person",       "search",  "ai-crawler",
                                         "ai-assistant", "preview", "monitor",
                                         "feed",         "tool",    "other"};
  // Two kinds sharing a name would leave this set with fewer than kAgentKinds entries.
  std::set<std::string> seen;
  for (int k = 0; k < kAgentKinds; ++k) {
    EXPECT_STREQ(agentKindName(static_cast<AgentKind>(k)), want[k]);
    seen.insert(agentKindName(static_cast<AgentKind>(k)));
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kAgentKinds));
}

TEST(AgentKindTest, AValueThatIsNoKindIsNamedOther) {
  // kAgentKinds is 9, the first value past AGENT_OTHER.
  EXPECT_STREQ(agentKindName(static_cast<AgentKind>(kAgentKinds)), "other");
  EXPECT_STREQ(agentKindName(static_cast<AgentKind>(255)), "other");
}

}  // namespace
