// The requests that programs made, as the modern page and the JSON report
// show them beside the people's visits: the tallies of records/botfile
// gathered per day and per agent, and the sentence that says how the
// page's figures are counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/tstamp.h"
#include "loginput/agentkind.h"

struct AutomatedDayBlock {
  TimeStamp date{};
  std::uint64_t requests = 0;
  // The sites of the day's tallies added: a site that came as two agents
  // is counted by each.
  std::uint64_t sites = 0;
  std::uint64_t kinds[kAgentKinds] = {};  // requests by kind
};

struct AutomatedAgentBlock {
  std::string name;
  AgentKind kind = AGENT_OTHER;
  std::uint64_t requests = 0;
  std::uint64_t sites = 0;  // each day's sites added
};

struct AutomatedSummaryBlock {
  std::vector<AutomatedDayBlock> days;      // by date; only days with tallies
  std::vector<AutomatedAgentBlock> agents;  // most requests first, then kind, then name
};

// The tallies dated from first_key to last_key (date keys, both included).
AutomatedSummaryBlock summarizeAutomated(std::uint64_t first_key = 0,
                                         std::uint64_t last_key = kNoDateKey);

// Whether the page and the report show the programs' requests: ROBOTS is
// separated.
bool isAutomatedShown();

// The rules in force that make the page's figures differ from a count of
// every request that names the home page, or its sites from the names the
// logs gave.
struct CountingRulesBlock {
  bool pages_rule = false;          // REQUEST_RULE: pages
  bool programs_apart = false;      // ROBOTS: separated
  bool own_sites_left_out = false;  // IGNORE_SITES
  std::uint64_t programs_today = 0;
  bool sites_masked = false;  // PUBLISH_SITES: masked
};

// The rules of the current settings; programs_today from the tallies.
CountingRulesBlock findCountingRules(const TimeStamp& today);
// One sentence on how the figures are counted, a clause for each rule in
// force; empty when none is.
std::string describeCounting(const CountingRulesBlock& rules);
