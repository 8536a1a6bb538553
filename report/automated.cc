// Invariants:
// 1. Every figure is a sum of tallies that listBotTallies gives: a day's
//    requests are its kinds' requests added, an agent's are its days'.
// 2. An agent is a kind and a name: "other programs" of two kinds are two
//    agents.
#include "report/automated.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "core/settings.h"
#include "records/botfile.h"

// Walks the tallies once, filling two groupings together: days grow at the back of a vector,
// agents gather in a map keyed by kind and name. Both ends of the range count, so equal keys
// select one day, and a first_key above last_key selects nothing.
AutomatedSummaryBlock summarizeAutomated(std::uint64_t first_key, std::uint64_t last_key) {
  AutomatedSummaryBlock summary;
  std::map<std::pair<AgentKind, std::string>, AutomatedAgentBlock> agents;
  // The tallies come by date, so a day's tallies follow one another.
  for (const BotTallyEntry& tally : listBotTallies()) {
    const std::uint64_t key = dateKeyOf(tally.date);
    if (key < first_key || key > last_key) continue;
    // A new day opens only when the key differs from the last one, so tallies out of date order
    // would split a day into two blocks.
    if (summary.days.empty() || dateKeyOf(summary.days.back().date) != key) {
      summary.days.emplace_back();
      summary.days.back().date = dateOfKey(key);
    }
    // Taken after emplace_back, which may move the blocks and leave an earlier reference dangling.
    AutomatedDayBlock& day = summary.days.back();
    day.requests += tally.requests;
    day.sites += tally.sites;
    // A kind outside the array is kept out of kinds but still counts in the day's requests and as
    // an agent.
    if (tally.kind < kAgentKinds) day.kinds[tally.kind] += tally.requests;
    AutomatedAgentBlock& agent = agents[{tally.kind, tally.agent}];
    agent.name = tally.agent;
    agent.kind = tally.kind;
    agent.requests += tally.requests;
    agent.sites += tally.sites;
  }
  summary.agents.reserve(agents.size());
  for (auto& entry : agents) summary.agents.push_back(std::move(entry.second));
  // The map yields agents by kind, then name; a stable sort keeps that order among equal request
  // counts, which a plain sort would not promise.
  std::stable_sort(summary.agents.begin(), summary.agents.end(),
                   [](const AutomatedAgentBlock& a, const AutomatedAgentBlock& b) {
                     return a.requests > b.requests;
                   });
  return summary;
}

bool isAutomatedShown() { return robots_rule == ROBOTS_SEPARATED; }

CountingRulesBlock findCountingRules(const TimeStamp& today) {
  CountingRulesBlock rules;
  rules.pages_rule = request_rule == REQUESTRULE_PAGES;
  rules.own_sites_left_out = ignored_site_count > 0;
  rules.programs_apart = isAutomatedShown();
  rules.sites_masked = publish_sites == PUBLISHSITES_MASKED;
  if (rules.programs_apart) {
    const std::uint64_t key = dateKeyOf(today);
    // A range of one day gives at most one block, so front() is today; without tallies
    // programs_today stays 0.
    AutomatedSummaryBlock summary = summarizeAutomated(key, key);
    if (!summary.days.empty()) rules.programs_today = summary.days.front().requests;
  }
  return rules;
}

std::string describeCounting(const CountingRulesBlock& rules) {
  // programs_today is not looked at here: without programs_apart, a count alone yields no
  // sentence.
  if (!rules.pages_rule && !rules.programs_apart && !rules.own_sites_left_out &&
      !rules.sites_masked) {
    return {};
  }
  std::string text = rules.pages_rule ? "A visit is a GET of the home page answered 2xx or 304"
                                      : "A visit is a request whose line names the home page";
  text += ", by one site on one day";
  if (rules.programs_apart) {
    // Only 1 takes the singular, so a day without programs reads "0 requests by programs today are
    // counted apart".
    const bool one = rules.programs_today == 1;
    text += "; " + std::to_string(rules.programs_today) + (one ? " request" : " requests") +
            " by programs today " + (one ? "is" : "are") + " counted apart";
  }
  if (rules.own_sites_left_out) text += "; your own addresses are left out";
  if (rules.sites_masked) {
    text += "; addresses are shown reduced to their network and names to their domain";
  }
  return text + ".";
}
