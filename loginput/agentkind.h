// The kinds of client a log line's user agent names: a person's browser or
// one of the kinds of program. The agent classifier gives the kind; the
// tallies of programs' requests and the pages group by it.
#pragma once

#include <cstdint>

enum AgentKind : std::uint8_t {
  AGENT_PERSON = 0,
  AGENT_SEARCH,
  AGENT_AI_CRAWLER,
  AGENT_AI_ASSISTANT,
  AGENT_PREVIEW,
  AGENT_MONITOR,
  AGENT_FEED,
  AGENT_TOOL,
  AGENT_OTHER
};

constexpr int kAgentKinds = 9;

// The kind's short name: "person", "search", "ai-crawler", "ai-assistant",
// "preview", "monitor", "feed", "tool", "other"; "other" for a value that is
// no kind.
const char* agentKindName(AgentKind kind);
