// Who made a request, from its user agent: a person's browser or a program,
// and which kind of program. The known agents are the patterns of a public
// list compiled into the program (data/crawler-user-agents/, made into
// loginput/agentlist.inc by tools/refresh-agents.py); a robot's own
// conventions (an empty agent, a "+http" contact, a product named "...bot",
// "...crawler" or "...spider", an HTTP library's name) catch what the list
// does not name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/status.h"
#include "loginput/agentkind.h"

struct AgentVerdictEntry {
  AgentKind kind = AGENT_PERSON;
  // The program's short name for the tallies ("Googlebot", "UptimeRobot",
  // "curl"); empty for a person, "-" for an empty agent.
  std::string name;
};

// The user agent of a log line in the layout in force: the last quoted field
// of a combined line, as it stands in the line (escapes kept). false when the
// line has no user-agent field (the common format, GN, EMWAC): such a request
// counts as a person's.
bool parseUserAgent(const char* line, std::string_view* agent);
// The same for a line held as a view, which ends at its first NUL if it has
// one: the whole line, or its part from `from` on when `from` is just past
// its request field's closing quote (the log phase has found that field
// already, and the agent is found from there with what the line holds
// after it).
bool parseUserAgent(std::string_view line, std::string_view* agent);
bool parseUserAgentAfter(std::string_view line, std::size_t from, std::string_view* agent);

// Compiles the list once and classifies each distinct agent once: verdicts
// are cached by the agent's text, up to kCachedAgents of them; agents beyond
// that are classified again each time they come. The agents seen last are
// found again by a few of their bytes and then compared whole, before the
// cache is asked.
class AgentClassifier {
 public:
  static constexpr std::size_t kCachedAgents = std::size_t{64} * 1024;
  static constexpr std::size_t kRecentAgents = 256;  // a power of two

  AgentClassifier();
  ~AgentClassifier();
  AgentClassifier(const AgentClassifier&) = delete;
  AgentClassifier& operator=(const AgentClassifier&) = delete;

  // Compiles the shipped list; a failure leaves the classifier with the
  // conventions only.
  Status load();
  // The verdict for one agent. The reference stays valid until the next
  // call.
  const AgentVerdictEntry& classify(std::string_view agent);

 private:
  struct RuleSet;
  // Finds a cached verdict by the agent's text without copying it.
  struct AgentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  // A cached agent seen lately: its text and verdict are the cache's own,
  // which stay where they are while the cache holds them.
  struct RecentAgentEntry {
    std::uint64_t key = 0;
    std::string_view text{};  // the cache's own copy of the agent
    const AgentVerdictEntry* verdict = nullptr;
  };
  using AgentCache = std::unordered_map<std::string, AgentVerdictEntry, AgentHash, std::equal_to<>>;

  AgentVerdictEntry decide(std::string_view agent);

  std::unique_ptr<RuleSet> rules_;
  AgentCache cache_;
  std::array<RecentAgentEntry, kRecentAgents> recent_{};
  AgentVerdictEntry uncached_;
};
