/*
 * Turns a kind into its printed name by using the enum's value as an index, so the order matters.
 */
#include "loginput/agentkind.h"

namespace {

constexpr const char* kKindNames[kAgentKinds] = {
    "person", "search", "ai-crawler", "ai-assistant", "preview", "monitor", "feed", "tool", "other",
};

static_assert(AGENT_OTHER + 1 == kAgentKinds);

}  // namespace

const char* agentKindName(AgentKind kind) {
  return kind < kAgentKinds ? kKindNames[kind] : kKindNames[AGENT_OTHER];
}
