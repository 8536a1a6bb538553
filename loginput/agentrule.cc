// Invariants:
// 1. The rules are compiled once per classifier (load) into one RE2::Set of
//    unanchored searches, the list's patterns as the list writes them.
// 2. A verdict depends on the agent's text alone, so a cached verdict is the
//    one the rules would give again; the cache never holds more than
//    kCachedAgents agents.
// 3. Among the rules that match, an exception (a real browser that a loose
//    pattern names) wins, then an assistant, then the most specific (the
//    longest) pattern; the conventions are asked only when no rule matches.
// 4. A program's name is at most kMaxName printable bytes and never empty.
#include "loginput/agentrule.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "loginput/parselog.h"

namespace {

constexpr std::size_t kMaxName = 64;

struct AgentPatternBlock {
  const char* pattern;
  AgentKind kind;
  const char* name;
};

// crawler-user-agents, its tags mapped onto the kinds by tools/refresh-agents.py.
constexpr AgentPatternBlock kListedAgents[] = {
#include "loginput/agentlist.inc"
};

// The agents that fetch a page because a person asked an assistant for it
// there and then, as ai.robots.txt tells them from the crawlers that gather
// pages for training or for a search index. The list tags them ai-crawler.
constexpr AgentPatternBlock kAssistantAgents[] = {
    {"ChatGPT-User", AGENT_AI_ASSISTANT, "ChatGPT-User"},
    {"Claude-User", AGENT_AI_ASSISTANT, "Claude-User"},
    {"Claude-Web", AGENT_AI_ASSISTANT, "Claude-Web"},
    {"Perplexity-User", AGENT_AI_ASSISTANT, "Perplexity-User"},
    {"PerplexityUser", AGENT_AI_ASSISTANT, "Perplexity-User"},
    {"MistralAI-User", AGENT_AI_ASSISTANT, "MistralAI-User"},
    {"DuckAssistBot", AGENT_AI_ASSISTANT, "DuckAssistBot"},
    {"(?i)meta-externalfetcher", AGENT_AI_ASSISTANT, "Meta-ExternalFetcher"},
    {"Gemini-Deep-Research", AGENT_AI_ASSISTANT, "Gemini-Deep-Research"},
    {"Google-NotebookLM", AGENT_AI_ASSISTANT, "Google-NotebookLM"},
    {"Amzn-User", AGENT_AI_ASSISTANT, "Amzn-User"},
    {"kagi-fetcher", AGENT_AI_ASSISTANT, "kagi-fetcher"},
    {"cohere-ai", AGENT_AI_ASSISTANT, "cohere-ai"},
    {"Devin", AGENT_AI_ASSISTANT, "Devin"},
};

// Programs the list does not name: HTTP libraries and command-line clients
// by the product token they send first, and monitors.
constexpr AgentPatternBlock kOwnAgents[] = {
    {"^curl/", AGENT_TOOL, "curl"},
    {"^Wget/", AGENT_TOOL, "Wget"},
    {"^python-requests/", AGENT_TOOL, "python-requests"},
    {"^Python-urllib/", AGENT_TOOL, "Python-urllib"},
    {"^Python/[0-9.]+ aiohttp/", AGENT_TOOL, "aiohttp"},
    {"^python-httpx/", AGENT_TOOL, "python-httpx"},
    {"^Go-http-client/", AGENT_TOOL, "Go-http-client"},
    {"^Java/", AGENT_TOOL, "Java"},
    {"^Java-http-client/", AGENT_TOOL, "Java-http-client"},
    {"^okhttp/", AGENT_TOOL, "okhttp"},
    {"^axios/", AGENT_TOOL, "axios"},
    {"^node-fetch", AGENT_TOOL, "node-fetch"},
    {"^node$|^undici$|^Node\\.js/", AGENT_TOOL, "node"},
    {"^libwww-perl/", AGENT_TOOL, "libwww-perl"},
    {"^LWP::Simple/", AGENT_TOOL, "libwww-perl"},
    {"^Ruby$|^Ruby/", AGENT_TOOL, "Ruby"},
    {"^Faraday v", AGENT_TOOL, "Faraday"},
    {"^http\\.rb/", AGENT_TOOL, "http.rb"},
    {"^PHP$|^PHP/", AGENT_TOOL, "PHP"},
    {"^GuzzleHttp/", AGENT_TOOL, "GuzzleHttp"},
    {"^WordPress/", AGENT_TOOL, "WordPress"},
    {"^Apache-HttpClient/", AGENT_TOOL, "Apache-HttpClient"},
    {"^Jakarta Commons-HttpClient/", AGENT_TOOL, "Commons-HttpClient"},
    {"^Dart/", AGENT_TOOL, "Dart"},
    {"^reqwest/", AGENT_TOOL, "reqwest"},
    {"^HTTPie/", AGENT_TOOL, "HTTPie"},
    {"^PycURL/", AGENT_TOOL, "PycURL"},
    {"^libcurl/", AGENT_TOOL, "libcurl"},
    {"^fasthttp", AGENT_TOOL, "fasthttp"},
    {"^Deno/", AGENT_TOOL, "Deno"},
    {"^Bun/", AGENT_TOOL, "Bun"},
    {"^RestSharp/", AGENT_TOOL, "RestSharp"},
    {"^Mojolicious", AGENT_TOOL, "Mojolicious"},
    {"^Scrapy/", AGENT_TOOL, "Scrapy"},
    {"^lua-resty-http/", AGENT_TOOL, "lua-resty-http"},
    {"^Wget$|^curl$", AGENT_TOOL, "curl"},
    {"^Prometheus/|blackbox-exporter", AGENT_MONITOR, "Prometheus"},
    {"^Zabbix", AGENT_MONITOR, "Zabbix"},
    {"check_http/|monitoring-plugins", AGENT_MONITOR, "check_http"},
    {"Uptime-Kuma/", AGENT_MONITOR, "Uptime-Kuma"},
    {"^kube-probe/", AGENT_MONITOR, "kube-probe"},
    {"^ELB-HealthChecker/", AGENT_MONITOR, "ELB-HealthChecker"},
    {"^GoogleHC/", AGENT_MONITOR, "GoogleHC"},
    {"Amazon-Route53-Health-Check-Service", AGENT_MONITOR, "Route53-Health-Check"},
    {"Freshping", AGENT_MONITOR, "Freshping"},
    {"Datadog/Synthetics|DatadogSynthetics", AGENT_MONITOR, "Datadog Synthetics"},
    {"Checkly/|Checkly,", AGENT_MONITOR, "Checkly"},
    {"HetrixTools", AGENT_MONITOR, "HetrixTools"},
    {"NewRelicPinger", AGENT_MONITOR, "NewRelicPinger"},
    {"^Gatus/", AGENT_MONITOR, "Gatus"},
    {"^NetNewsWire", AGENT_FEED, "NetNewsWire"},
    {"^Liferea/", AGENT_FEED, "Liferea"},
    {"^Newsboat/|^Newsbeuter/", AGENT_FEED, "Newsboat"},
    {"^rss2email/", AGENT_FEED, "rss2email"},
    {"^Akregator/", AGENT_FEED, "Akregator"},
    {"^QuiteRSS/", AGENT_FEED, "QuiteRSS"},
    {"^Feeder/", AGENT_FEED, "Feeder"},
    {"^Reeder/", AGENT_FEED, "Reeder"},
    {"Bluesky Cardyb/", AGENT_PREVIEW, "Bluesky Cardyb"},
    {"projectdiscovery/nuclei", AGENT_TOOL, "Nuclei"},
};

// Real browsers that a loose pattern of the list names: phones whose model
// is the name of a crawler. Such an agent stays a person's.
constexpr AgentPatternBlock kBrowserExceptions[] = {
    {"HTC[ _]?Butterfly|Android [^)]*Butterfly[^)]* Build/", AGENT_PERSON, ""},
    {"Android [^)]*ViewSonic|ViewSonic[^)]* Build/|ViewPad", AGENT_PERSON, ""},
    {"(?i)android [^)]*cubot", AGENT_PERSON, ""},
    // An Android build that the list takes for a scraper's.
    {"Build/AP3A\\.240617\\.008", AGENT_PERSON, ""},
};

enum RuleRank : std::uint8_t { RANK_LISTED = 0, RANK_ASSISTANT = 1, RANK_EXCEPTION = 2 };

struct RuleBlock {
  AgentKind kind;
  RuleRank rank;
  std::size_t specificity;  // the pattern's length: a longer one names less
  const char* name;
};

bool isEmptyAgent(std::string_view agent) { return agent.empty() || agent == "-"; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  std::string_view end = text.substr(text.size() - tail.size());
  return std::equal(end.begin(), end.end(), tail.begin(),
                    [](char a, char b) { return lowerAscii(a) == b; });
}

bool containsNoCase(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(),
                     [](char a, char b) { return lowerAscii(a) == b; }) != text.end();
}

bool isTokenStop(char c) {
  return c == ' ' || c == ';' || c == '(' || c == ')' || c == ',' || c == '[' || c == ']' ||
         c == '"' || c == '\t';
}

// The agent's tokens, split at spaces, semicolons, commas and brackets, each
// without its "/version".
std::vector<std::string_view> productTokens(std::string_view agent) {
  std::vector<std::string_view> tokens;
  std::size_t at = 0;
  while (at < agent.size()) {
    while (at < agent.size() && isTokenStop(agent[at])) ++at;
    std::size_t end = at;
    while (end < agent.size() && !isTokenStop(agent[end])) ++end;
    if (end > at) {
      std::string_view token = agent.substr(at, end - at);
      tokens.push_back(token.substr(0, token.find('/')));
    }
    at = end;
  }
  return tokens;
}

// A short printable name: at most kMaxName bytes, other bytes as '?'.
std::string tallyName(std::string_view text) {
  std::string name(text.substr(0, kMaxName));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) c = '?';
  }
  return name.empty() ? std::string("robot") : name;
}

// The words a program's name ends in ("Googlebot", "Freshping Bot",
// "MsnBot-Media", "Sogou web spider", "wsr-agent"); no browser's token does.
constexpr std::string_view kRobotWords[] = {"bot",     "crawler", "spider",  "agent",
                                            "fetcher", "checker", "scanner", "collector",
                                            "indexer", "scraper", "monitor"};

bool endsInRobotWord(std::string_view word) {
  return std::any_of(std::begin(kRobotWords), std::end(kRobotWords),
                     [word](std::string_view tail) { return endsWithNoCase(word, tail); });
}

// Whether a word of the token (split at '-', '_' and '.') ends in a robot's
// word.
bool isRobotWord(std::string_view token) {
  std::size_t at = 0;
  while (at <= token.size()) {
    std::size_t end = token.find_first_of("-_.", at);
    if (end == std::string_view::npos) end = token.size();
    if (endsInRobotWord(token.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

bool isBareRobotWord(std::string_view token) {
  return std::any_of(std::begin(kRobotWords), std::end(kRobotWords), [token](std::string_view w) {
    return token.size() == w.size() && endsWithNoCase(token, w);
  });
}

bool isFillerToken(std::string_view token) {
  return token.empty() || token == "Mozilla" || token == "compatible" || token[0] == '+' ||
         (token[0] >= '0' && token[0] <= '9') || containsNoCase(token, "http") ||
         token.find('@') != std::string_view::npos;
}

// The agent's own name for its program: its first product token named after
// a robot's word, else its first token that is not "Mozilla", "compatible",
// an address or a version.
std::string productName(std::string_view agent) {
  std::vector<std::string_view> tokens = productTokens(agent);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!isRobotWord(tokens[i])) continue;
    // "Freshping Bot": a bare word names its program with the word before.
    bool bare = i > 0 && isBareRobotWord(tokens[i]) && !isFillerToken(tokens[i - 1]) &&
                !isRobotWord(tokens[i - 1]);
    if (bare) return tallyName(std::string(tokens[i - 1]) + " " + std::string(tokens[i]));
    return tallyName(tokens[i]);
  }
  for (std::string_view token : tokens) {
    if (!isFillerToken(token)) return tallyName(token);
  }
  return "robot";
}

// The conventions robots follow when no rule names them: a product named
// after a robot's word, or a contact address ("+http://...", "(http://...)",
// "+mailto:"): browsers name no address.
bool classifyByConvention(std::string_view agent, AgentVerdictEntry* verdict) {
  std::vector<std::string_view> tokens = productTokens(agent);
  bool robot_word = std::any_of(tokens.begin(), tokens.end(), isRobotWord);
  if (!robot_word && !containsNoCase(agent, "http://") && !containsNoCase(agent, "https://") &&
      !containsNoCase(agent, "+mailto:")) {
    return false;
  }
  verdict->kind = AGENT_OTHER;
  verdict->name = productName(agent);
  return true;
}

void addRules(const AgentPatternBlock* blocks, std::size_t count, RuleRank rank, re2::RE2::Set* set,
              std::vector<RuleBlock>* rules, Status* status) {
  for (std::size_t i = 0; i < count && status->isOk(); ++i) {
    std::string error;
    if (set->Add(blocks[i].pattern, &error) < 0) {
      *status =
          Status::invalidArgument(std::string("agent pattern ") + blocks[i].pattern + ": " + error);
      return;
    }
    rules->push_back(
        RuleBlock{blocks[i].kind, rank, std::strlen(blocks[i].pattern), blocks[i].name});
  }
}

// The next double quote in [from, end) that is not preceded by a backslash,
// as the request field is found, or end.
const char* findUnescapedQuote(const char* line, const char* from, const char* end) {
  while (from < end) {
    const void* hit = std::memchr(from, '"', static_cast<std::size_t>(end - from));
    if (hit == nullptr) return end;
    const char* q = static_cast<const char*>(hit);
    if (q == line || q[-1] != '\\') return q;
    from = q + 1;
  }
  return end;
}

// The last pair of unescaped double quotes of line[from, end), and how many
// pairs there are.
struct QuotedPairsBlock {
  int pairs = 0;
  const char* last_open = nullptr;
  const char* last_close = nullptr;
};

// A line ends at its first NUL, as a C string would.
QuotedPairsBlock findQuotedPairs(std::string_view line, std::size_t from) {
  QuotedPairsBlock found;
  if (line.empty()) return found;
  const char* begin = line.data();
  const void* nul = std::memchr(begin, '\0', line.size());
  const char* end = nul != nullptr ? static_cast<const char*>(nul) : begin + line.size();
  if (from > static_cast<std::size_t>(end - begin)) return found;
  const char* at = begin + from;
  for (;;) {
    const char* open = findUnescapedQuote(begin, at, end);
    if (open == end) break;
    const char* close = findUnescapedQuote(begin, open + 1, end);
    if (close == end) break;
    ++found.pairs;
    found.last_open = open;
    found.last_close = close;
    at = close + 1;
  }
  return found;
}

// The agent is the last of the pairs when they are at least `least`.
bool takeLastPair(const QuotedPairsBlock& found, int least, std::string_view* agent) {
  if (found.pairs < least) return false;
  *agent = std::string_view(found.last_open + 1,
                            static_cast<std::size_t>(found.last_close - found.last_open - 1));
  return true;
}

// A key of the agent from its length and sixteen of its bytes, where
// agents of one program differ most (the version at the start, the
// platform in the middle, the end): it picks the slot of a recent agent
// in a few instructions, and the text is compared whole before its verdict
// is taken, so a key shared by two agents only costs a lookup.
std::uint64_t sampleAgent(std::string_view agent) {
  std::uint64_t head = 0;
  std::uint64_t middle = 0;
  std::uint64_t tail = 0;
  const std::size_t n = agent.size();
  if (n >= 8) {
    std::memcpy(&head, agent.data(), 8);
    std::memcpy(&middle, agent.data() + n / 2 - 4, 8);
    std::memcpy(&tail, agent.data() + n - 8, 8);
  } else if (n > 0) {
    std::memcpy(&head, agent.data(), n);
  }
  std::uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ (middle * 0xC2B2AE3D27D4EB4FULL) ^
                    (tail * 0x165667B19E3779F9ULL) ^ n;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 32);
}

}  // namespace

struct AgentClassifier::RuleSet {
  RuleSet() : set(optionsOfSet(), re2::RE2::UNANCHORED) {}

  static re2::RE2::Options optionsOfSet() {
    re2::RE2::Options options;
    // The list is ASCII; an agent's bytes need not be UTF-8.
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_log_errors(false);
    options.set_max_mem(64 << 20);
    return options;
  }

  re2::RE2::Set set;
  std::vector<RuleBlock> rules;
  std::vector<int> matches;
};

AgentClassifier::AgentClassifier() = default;
AgentClassifier::~AgentClassifier() = default;

Status AgentClassifier::load() {
  auto rules = std::make_unique<RuleSet>();
  Status status;
  addRules(kListedAgents, std::size(kListedAgents), RANK_LISTED, &rules->set, &rules->rules,
           &status);
  addRules(kOwnAgents, std::size(kOwnAgents), RANK_LISTED, &rules->set, &rules->rules, &status);
  addRules(kAssistantAgents, std::size(kAssistantAgents), RANK_ASSISTANT, &rules->set,
           &rules->rules, &status);
  addRules(kBrowserExceptions, std::size(kBrowserExceptions), RANK_EXCEPTION, &rules->set,
           &rules->rules, &status);
  if (!status.isOk()) return status;
  if (!rules->set.Compile()) return Status::noMemory("the list of known agents: out of memory");
  rules->matches.reserve(16);
  rules_ = std::move(rules);
  recent_.fill(RecentAgentEntry{});
  cache_.clear();
  return Status::ok();
}

const AgentVerdictEntry& AgentClassifier::classify(std::string_view agent) {
  const std::uint64_t key = sampleAgent(agent);
  RecentAgentEntry& recent = recent_[key & (kRecentAgents - 1)];
  if (recent.key == key && recent.verdict != nullptr && recent.text == agent) {
    return *recent.verdict;
  }
  auto hit = cache_.find(agent);
  if (hit == cache_.end()) {
    AgentVerdictEntry verdict = decide(agent);
    if (cache_.size() >= kCachedAgents) {
      uncached_ = std::move(verdict);
      return uncached_;
    }
    hit = cache_.emplace(std::string(agent), std::move(verdict)).first;
  }
  recent = RecentAgentEntry{key, hit->first, &hit->second};
  return hit->second;
}

AgentVerdictEntry AgentClassifier::decide(std::string_view agent) {
  if (isEmptyAgent(agent)) return AgentVerdictEntry{AGENT_OTHER, std::string(1, '-')};
  AgentVerdictEntry verdict;
  const RuleBlock* best = nullptr;
  if (rules_ != nullptr) {
    rules_->matches.clear();
    if (rules_->set.Match(re2::StringPiece(agent.data(), agent.size()), &rules_->matches)) {
      for (int index : rules_->matches) {
        const RuleBlock& rule = rules_->rules[static_cast<std::size_t>(index)];
        if (best == nullptr || rule.rank > best->rank ||
            (rule.rank == best->rank && rule.specificity > best->specificity)) {
          best = &rule;
        }
      }
    }
  }
  if (best != nullptr) {
    verdict.kind = best->kind;
    if (best->kind != AGENT_PERSON) {
      verdict.name = *best->name != '\0' ? tallyName(best->name) : productName(agent);
    }
    return verdict;
  }
  classifyByConvention(agent, &verdict);
  return verdict;
}

// A combined line ends in the referrer's and the agent's quoted fields after
// the quoted request; a common line has the request as its only quoted field.
bool parseUserAgent(const char* line, std::string_view* agent) {
  return parseUserAgent(std::string_view(line), agent);
}

bool parseUserAgent(std::string_view line, std::string_view* agent) {
  if (!parseLayoutQuotesRequest()) return false;
  // The request field and at least two fields after it.
  return takeLastPair(findQuotedPairs(line, 0), 3, agent);
}

bool parseUserAgentAfter(std::string_view line, std::size_t from, std::string_view* agent) {
  if (!parseLayoutQuotesRequest() || from > line.size()) return false;
  return takeLastPair(findQuotedPairs(line, from), 2, agent);
}
