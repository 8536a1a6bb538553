/*
 * Checks two steps that follow each other when a log line is read: cutting the user agent out of
 * the line, and turning that agent into a kind and a name. The classifier tests run tables of
 * agents through one loaded classifier, and build their own where they fill its cache, load it
 * again or leave it unloaded. The parsing tests first set the log layout, which is state shared by
 * the whole process, and the two that leave the default put it back. The last test measures
 * recognition rates over corpus files read from disk and prints what was missed, so its output
 * matters as well as its result.
 */
#include "loginput/agentrule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "loginput/parselog.h"

namespace {

// One classifier serves the suite, so the patterns are compiled once for the tests that share it.
// Its cache carries over from test to test, which changes no result because a verdict depends on
// the agent's text alone.
class AgentRuleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    classifier_ = new AgentClassifier;
    ASSERT_TRUE(classifier_->load().isOk());
  }
  static void TearDownTestSuite() {
    delete classifier_;
    // The suite can be set up again in the same process when tests are repeated; the pointer is
    // then filled anew.
    classifier_ = nullptr;
  }
  static AgentClassifier* classifier_;
};

AgentClassifier* AgentRuleTest::classifier_ = nullptr;

// An agent with the verdict it must get; the name is compared whole, so an empty agent has to give
// exactly "-".
struct AgentCase {
  const char* agent;
  AgentKind kind;
  const char* name;
};

// One or more real agents of each kind, with the name a tally gives them.
const AgentCase kProgramCases[] = {
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", AGENT_SEARCH,
     "Googlebot"},
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
     "Gecko) Chrome/131.0.6778.139 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
     "+http://www.google.com/bot.html)",
     AGENT_SEARCH, "Googlebot"},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", AGENT_SEARCH,
     "bingbot"},
    {"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)", AGENT_SEARCH, "YandexBot"},
    {"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)", AGENT_SEARCH, "DuckDuckBot"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.2; "
     "+https://openai.com/gptbot)",
     AGENT_AI_CRAWLER, "GPTBot"},
    {"CCBot/2.0 (https://commoncrawl.org/faq/)", AGENT_AI_CRAWLER, "CCBot"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
     "+claudebot@anthropic.com)",
     AGENT_AI_CRAWLER, "ClaudeBot"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
     "+https://openai.com/bot",
     AGENT_AI_ASSISTANT, "ChatGPT-User"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Claude-User/1.0; "
     "+Claude-User@anthropic.com)",
     AGENT_AI_ASSISTANT, "Claude-User"},
    {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Perplexity-User/1.0; "
     "+https://perplexity.ai/perplexity-user)",
     AGENT_AI_ASSISTANT, "Perplexity-User"},
    {"facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", AGENT_PREVIEW,
     "facebookexternalhit"},
    {"Twitterbot/1.0", AGENT_PREVIEW, "Twitterbot"},
    {"Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)", AGENT_PREVIEW,
     "Slackbot-LinkExpanding"},
    {"Mozilla/5.0+(compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)", AGENT_MONITOR,
     "UptimeRobot"},
    {"Prometheus/blackbox-exporter/0.24.0", AGENT_MONITOR, "Prometheus"},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/61.0.3163.100 Safari/537.36 Freshping Bot",
     AGENT_MONITOR, "Freshping"},
    {"Feedly/1.0 (+http://www.feedly.com/fetcher.html; 42 subscribers; like FeedFetcher-Google)",
     AGENT_FEED, "Feedly"},
    {"curl/8.5.0", AGENT_TOOL, "curl"},
    {"Wget/1.21.3", AGENT_TOOL, "Wget"},
    {"python-requests/2.31.0", AGENT_TOOL, "python-requests"},
    {"Go-http-client/2.0", AGENT_TOOL, "Go-http-client"},
    {"Java/17.0.9", AGENT_TOOL, "Java"},
    {"Ruby", AGENT_TOOL, "Ruby"},
    {"okhttp/4.12.0", AGENT_TOOL, "okhttp"},
    {"-", AGENT_OTHER, "-"},
    {"", AGENT_OTHER, "-"},
    {"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)", AGENT_OTHER,
     "AhrefsBot"},
    // Named by the conventions alone: no pattern of the list knows them.
    {"Mozilla/5.0 (compatible; ExampleBot/1.0; +https://example.com/bot)", AGENT_OTHER,
     "ExampleBot"},
    {"Mozilla/5.0 (compatible; Foo/1.0; +https://foo.example/about-our-fetcher)", AGENT_OTHER,
     "Foo"},
    {"NiceCrawler/2.0", AGENT_OTHER, "NiceCrawler"},
    {"Acme Spider 3.1", AGENT_OTHER, "Acme Spider"},
};

TEST_F(AgentRuleTest, RealProgramsGetTheirKindAndName) {
  for (const AgentCase& c : kProgramCases) {
    // The reference is good only until the next classify call, so both checks read it within the
    // same round.
    const AgentVerdictEntry& verdict = classifier_->classify(c.agent);
    // Kinds are compared by name so that a failure prints words; the std::string makes it a
    // comparison of text and not of pointers.
    EXPECT_EQ(agentKindName(verdict.kind), std::string(agentKindName(c.kind))) << c.agent;
    EXPECT_EQ(verdict.name, c.name) << c.agent;
  }
}

// Real browsers, some of which a loose pattern or a robot's word would name.
const char* const kBrowserCases[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
    "Mobile Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
    "Mozilla/5.0 (Android 14; Mobile; rv:133.0) Gecko/133.0 Firefox/133.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.1 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/18.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0",
    "Mozilla/5.0 (Linux; Android 14; SAMSUNG SM-S921B) AppleWebKit/537.36 (KHTML, like Gecko) "
    "SamsungBrowser/27.0 Chrome/125.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36 OPR/115.0.0.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Mobile/15E148 Instagram 345.0.5.20.95 (iPhone15,2; iOS 17_5; en_US; en; scale=3.00; "
    "1179x2556; 632165542)",
    "Mozilla/5.0 (Linux; Android 14; SM-S918B Build/UP1A.231005.007; wv) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Version/4.0 Chrome/127.0.6533.103 Mobile Safari/537.36 "
    "[FB_IAB/FB4A;FBAV/478.0.0.42.108;]",
    "Lynx/2.9.0dev.12 libwww-FM/2.14 SSL-MM/1.4.1 GNUTLS/3.7.9",
    "w3m/0.5.3+git20230121",
    "Mozilla/5.0 (SMART-TV; Linux; Tizen 7.0) AppleWebKit/537.36 (KHTML, like Gecko) "
    "94.0.4606.31/7.0 TV Safari/537.36",
    "Mozilla/5.0 (PlayStation; PlayStation 5/2.26) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/13.0 Safari/605.1.15",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; Xbox; Xbox Series X) AppleWebKit/537.36 (KHTML, "
    "like Gecko) Chrome/48.0.2564.82 Safari/537.36 Edge/20.02",
    "Mozilla/5.0 (Linux; U; Android 4.1.2; zh-tw; HTC_Butterfly Build/JZO54K) AppleWebKit/534.30 "
    "(KHTML, like Gecko) Version/4.0 Mobile Safari/534.30",
    "Mozilla/5.0 (Linux; Android 7.1.2; ViewSonic VB100a Pro Build/NHG47K) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/96.0.4664.45 Safari/537.36",
    "Mozilla/5.0 (Linux; Android 11; CUBOT NOTE 7 Build/RP1A.200720.011) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/119.0.6045.163 Mobile Safari/537.36",
};

// A browser gets the default verdict, a person with an empty name, when no rule and no convention
// applies. The phones at the table's end need the exception rules: "CUBOT" ends in "bot" whatever
// its case, so the conventions alone would call it a program. The matching exception outranks the
// other rules, and once a rule has matched the conventions are not asked.
TEST_F(AgentRuleTest, RealBrowsersStayPeople) {
  for (const char* agent : kBrowserCases) {
    const AgentVerdictEntry& verdict = classifier_->classify(agent);
    EXPECT_EQ(verdict.kind, AGENT_PERSON) << agent << " taken for " << verdict.name;
    EXPECT_EQ(verdict.name, "") << agent;
  }
}

TEST_F(AgentRuleTest, AClassifierWithoutTheListStillFollowsTheConventions) {
  // Without load there are no rules, and decide goes from the check for an empty agent straight to
  // the conventions. "NiceCrawler" is caught by its ending "crawler"; the browser has neither a
  // robot word nor an address and stays a person.
  AgentClassifier bare;
  EXPECT_EQ(bare.classify("-").kind, AGENT_OTHER);
  EXPECT_EQ(bare.classify("NiceCrawler/2.0").name, "NiceCrawler");
  EXPECT_EQ(bare.classify(kBrowserCases[0]).kind, AGENT_PERSON);
}

TEST_F(AgentRuleTest, AgentsBeyondTheCacheAreStillClassified) {
  // A classifier of its own, so that the shared one's cache is not filled up for the other tests.
  AgentClassifier classifier;
  ASSERT_TRUE(classifier.load().isOk());
  // With kCachedAgents at 65536 this makes 65539 distinct agents, "curl/0" to "curl/65538". The
  // last three find the cache full, and their verdicts are handed out from the single uncached_
  // slot.
  for (std::size_t i = 0; i < AgentClassifier::kCachedAgents + 3; ++i) {
    std::string agent = "curl/" + std::to_string(i);
    const AgentVerdictEntry& verdict = classifier.classify(agent);
    // ASSERT ends the test at the first wrong verdict instead of reporting thousands of them.
    ASSERT_EQ(verdict.kind, AGENT_TOOL) << agent;
  }
  // A browser after the cache is full, then a cached program again.
  EXPECT_EQ(classifier.classify(kBrowserCases[2]).kind, AGENT_PERSON);
  // "curl/7" came early enough to be cached, so its verdict does not touch uncached_. The browser
  // is decided afresh on both sides of this call and must not pick up the program's verdict.
  EXPECT_EQ(classifier.classify("curl/7").name, "curl");
  EXPECT_EQ(classifier.classify(kBrowserCases[2]).kind, AGENT_PERSON);
}

// Agents that differ only in bytes between the few a recent agent is found
// by: each keeps its own verdict, however they alternate, and a classifier
// loaded again forgets what it saw.
TEST_F(AgentRuleTest, RecentAgentsAreComparedWhole) {
  // The text is 74 bytes long, and the key is made from bytes 0 to 7, 33 to 40 and 66 to 73 and
  // from the length. The two words differ only at bytes 17 and 18, so both agents get the same key
  // and the same recent slot, and only the comparison of the whole text tells them apart.
  AgentClassifier classifier;
  ASSERT_TRUE(classifier.load().isOk());
  auto agent = [](const char* word) {
    return std::string("Mozilla/5.0 (") + word +
           "; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0";
  };
  const std::string robot = agent("Knotbot");
  const std::string person = agent("Knotkit");
  // The length is part of the key; with unequal lengths the keys would differ and the comparison
  // of the text would not be put to the test.
  ASSERT_EQ(robot.size(), person.size());
  for (int round = 0; round < 2; ++round) {
    // The robot and the first person call push each other out of the shared slot and must fall
    // back to the cache, while the second person call finds its own entry still in the slot.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(classifier.classify(robot).name, "Knotbot") << round << i;
      EXPECT_EQ(classifier.classify(person).kind, AGENT_PERSON) << round << i;
      EXPECT_EQ(classifier.classify(person).kind, AGENT_PERSON) << round << i;
    }
    // Loading again empties the recent slots together with the cache. The slots point at text and
    // verdicts that the cache owns, so they must not outlive its entries. The second round then
    // decides both agents anew.
    ASSERT_TRUE(classifier.load().isOk());
  }
}

TEST_F(AgentRuleTest, AnAgentWithBytesThatAreNoUtf8IsClassified) {
  // The literal is split because a hex escape takes in all the hex digits that follow it: the "b"
  // of "bot" would otherwise become part of \xfe.
  std::string agent =
      "Mozilla/5.0 (compatible; Odd\xff\xfe"
      "bot/1.0)";
  const AgentVerdictEntry& verdict = classifier_->classify(agent);
  EXPECT_EQ(verdict.kind, AGENT_OTHER);
  // The token still ends in "bot", so the conventions name it, and tallyName puts one "?" for each
  // byte outside 0x20 to 0x7e, here two.
  EXPECT_EQ(verdict.name, "Odd??bot");
}

// The agent is compared only when has_agent is true; in the other cases its value is not looked
// at.
struct LineCase {
  const char* line;
  bool has_agent;
  const char* agent;
};

// A line has an agent when it holds at least three pairs of unescaped quotes, and the last pair is
// taken. The request with "quoted" inside it has four bare quotes, which make two pairs, so there
// is no agent. The line ending in "cut has two pairs and an opening quote that is never closed,
// which does not count. An empty last pair is still a field, so it gives true with an empty agent.
const LineCase kLineCases[] = {
    {R"L(h.example.org - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "-" )L"
     R"L("curl/8.5.0")L",
     true, "curl/8.5.0"},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "https://r.example/" )L"
     R"L("Mozilla/5.0 (X11; Linux x86_64)")L",
     true, "Mozilla/5.0 (X11; Linux x86_64)"},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "-" "")L", true, ""},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "-" "-")L", true, "-"},
    // Escaped quotes inside the request and the agent belong to their fields.
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/?q=\"x\" HTTP/1.1" 200 5 "-" )L"
     R"L("Foo \"quoted\" bot")L",
     true, R"L(Foo \"quoted\" bot)L"},
    // A field after the agent's (a logged header) is the last quoted field.
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 5 "-" "curl/8" "extra")L",
     true, "extra"},
    // The common format: only the request is quoted.
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512)L", false, ""},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ "quoted" HTTP/1.1" 200 512)L", false, ""},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "-")L", false, ""},
    {R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 512 "-" "cut)L", false, ""},
    {R"L("GET /~USER/ HTTP/1.1" 200 512 "-" "curl/8")L", true, "curl/8"},
    {"no quotes at all", false, ""},
    {"", false, ""},
};

TEST(ParseUserAgentTest, TheLastQuotedFieldOfACombinedLine) {
  // The layout is not an argument of the parse calls but a setting they share, so the test sets
  // the one it needs and does not rely on the order in which tests run.
  ASSERT_EQ(parseSetLogType("default"), 0);
  for (const LineCase& c : kLineCases) {
    std::string copy = c.line;
    // No case expects "unset", so a call that returns true without filling in the agent fails the
    // comparison below.
    std::string_view agent = "unset";
    EXPECT_EQ(parseUserAgent(copy.c_str(), &agent), c.has_agent) << c.line;
    if (c.has_agent) {
      EXPECT_EQ(agent, c.agent) << c.line;
    }
  }
}

// A line held as a view within a block of lines, and searched from the end
// of its request field, gives the agent its NUL-terminated copy gives.
TEST(ParseUserAgentTest, AViewOfTheLineFromItsRequestFieldGivesTheSameAgent) {
  ASSERT_EQ(parseSetLogType("default"), 0);
  for (const LineCase& c : kLineCases) {
    // The next line's quotes stand right after the view's end.
    const std::string block = std::string(c.line) + "\n\"next\" \"line\"\n";
    // The view stops where the line does. A search running past it would take in the two quoted
    // fields of the next line: a common line with one pair would then count three and give "line"
    // as its agent.
    const std::string_view line(block.data(), std::strlen(c.line));
    std::string_view agent = "unset";
    EXPECT_EQ(parseUserAgent(line, &agent), c.has_agent) << c.line;
    if (c.has_agent) {
      EXPECT_EQ(agent, c.agent) << c.line;
    }
    const char* span = nullptr;
    std::size_t length = 0;
    // parseRequestField takes a NUL-terminated string, which the view inside the block is not,
    // hence the copy. Where it finds no request field there is no offset to search from, and the
    // case ends there.
    const std::string copy = c.line;
    if (!parseRequestField(copy.c_str(), &span, &length)) continue;
    // span points into the copy, but the offset counts from the line's start and so holds for the
    // view too. The request's own pair lies before it, which is why the search from there asks for
    // two pairs and not three.
    const auto from = static_cast<std::size_t>(span - copy.c_str()) + length;
    agent = "unset";
    EXPECT_EQ(parseUserAgentAfter(line, from, &agent), c.has_agent) << c.line;
    if (c.has_agent) {
      EXPECT_EQ(agent, c.agent) << c.line;
    }
  }
}

// A line ends at its first NUL for the view as for the C string.
TEST(ParseUserAgentTest, AViewEndsAtItsFirstNul) {
  ASSERT_EQ(parseSetLogType("default"), 0);
  const std::string head = R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 5 )L";
  // In the first case the NUL follows a complete agent, and reading on would give "y" instead. In
  // the second it falls inside the agent, whose quote is then never closed; in the third it comes
  // before the agent, leaving two pairs.
  const struct {
    // A std::string, since the text goes on after an embedded NUL where a C string would stop.
    std::string rest;
    bool has_agent;
    const char* agent;
  } cases[] = {
      {std::string(R"L("-" "curl/8")L") + '\0' + R"L( "x" "y")L", true, "curl/8"},
      {std::string(R"L("-" "cu)L") + '\0' + R"L(rl/8")L", false, ""},
      {std::string(R"L("-")L") + '\0' + R"L( "curl/8")L", false, ""},
  };
  for (const auto& c : cases) {
    const std::string line = head + c.rest;
    std::string_view agent = "unset";
    // The view carries the full size, NUL included, so the function has to find the end itself; a
    // plain C string would already stop there.
    EXPECT_EQ(parseUserAgent(std::string_view(line), &agent), c.has_agent) << line;
    if (c.has_agent) {
      EXPECT_EQ(agent, c.agent);
    }
    agent = "unset";
    // The first " 200" in head starts right after the request's closing quote, which is where
    // parseUserAgentAfter expects to begin.
    EXPECT_EQ(parseUserAgentAfter(line, head.find(" 200"), &agent), c.has_agent) << line;
    if (c.has_agent) {
      EXPECT_EQ(agent, c.agent);
    }
  }
}

TEST(ParseUserAgentTest, TheVirtualHostLayoutHasTheCombinedAgentField) {
  // The host and port in front add no quotes, so the count of three pairs and the place of the
  // agent stay as in a combined line.
  ASSERT_EQ(parseSetLogType("vhost_combined"), 0);
  const char* line =
      R"L(www.example.org:443 h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 5 )L"
      R"L("-" "Wget/1.21.3")L";
  std::string_view agent;
  EXPECT_TRUE(parseUserAgent(line, &agent));
  EXPECT_EQ(agent, "Wget/1.21.3");
  // The setting outlasts the test, so the default is put back for whatever runs next.
  ASSERT_EQ(parseSetLogType("default"), 0);
}

TEST(ParseUserAgentTest, LayoutsWithoutAnAgentFieldHaveNone) {
  // The line has three quoted pairs and would give "x" in the default layout, so a false result
  // here comes from the layout and not from the line.
  const char* line = R"L(h - - [04/Jan/2027:10:00:00 +0000] "GET /~USER/ HTTP/1.1" 200 5 "-" "x")L";
  for (const char* layout : {"GN", "EMWAC"}) {
    ASSERT_EQ(parseSetLogType(layout), 0);
    std::string_view agent;
    EXPECT_FALSE(parseUserAgent(line, &agent)) << layout;
  }
  ASSERT_EQ(parseSetLogType("default"), 0);
}

// The measured corpus (tests/fixtures/agents, from sources other than the
// shipped list): at least 97% of each kind's robots are taken for programs,
// at most 1% of the browsers are.
std::vector<std::string> corpusLines(const std::string& name) {
  // HITCOVE_AGENT_CORPUS has to be defined by the build as the corpus directory. A file that
  // cannot be opened gives an empty list and no error; the size checks in the test below are what
  // notice it.
  std::ifstream in(std::string(HITCOVE_AGENT_CORPUS) + "/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Lines starting with "#" are dropped but blank ones are kept, and an empty agent is
    // classified as a program, so a blank line among the browsers would count as taken.
    if (!line.empty() && line[0] == '#') continue;
    lines.push_back(line);
  }
  return lines;
}

TEST_F(AgentRuleTest, TheCorpusRobotsAreRecognisedAndItsBrowsersStayPeople) {
  // recognised counts the verdicts that are not a person, whatever their kind; same_kind is only
  // printed and no check depends on it.
  struct Tally {
    int total = 0, recognised = 0, same_kind = 0;
  };
  std::map<std::string, Tally> kinds;
  std::vector<std::string> robots = corpusLines("robots.tsv");
  for (const std::string& spider : corpusLines("spiders.txt")) {
    // These lines hold an agent without a kind, so they get the label "spider" to pass through the
    // same loop. It is no kind's name, so same_kind stays 0 for them and the report of differing
    // kinds leaves them out.
    if (!spider.empty()) robots.push_back("spider\t" + spider);
  }
  ASSERT_GT(robots.size(), 200u);
  for (const std::string& line : robots) {
    // Only the first tab separates the kind from the agent; later ones stay in the agent's text.
    std::size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::string kind = line.substr(0, tab);
    // The substring is gone after this statement, but the verdict refers to the classifier's own
    // storage and can be read until the next classify call.
    const AgentVerdictEntry& verdict = classifier_->classify(line.substr(tab + 1));
    Tally& t = kinds[kind];
    ++t.total;
    if (verdict.kind != AGENT_PERSON) ++t.recognised;
    if (kind == agentKindName(verdict.kind)) ++t.same_kind;
    if (verdict.kind != AGENT_PERSON && kind != agentKindName(verdict.kind) && kind != "spider") {
      std::printf("other kind %s for %s (%s): %s\n", agentKindName(verdict.kind),
                  verdict.name.c_str(), kind.c_str(), line.c_str());
    }
    if (verdict.kind == AGENT_PERSON) std::printf("missed %s: %s\n", kind.c_str(), line.c_str());
  }
  for (const auto& [kind, t] : kinds) {
    std::printf("%-12s %3d robots, %3d recognised, %3d of their kind\n", kind.c_str(), t.total,
                t.recognised, t.same_kind);
    // Checked per kind, so that a small kind cannot hide behind a large one. Multiplying keeps it
    // in whole numbers: of 40 robots, 39 pass (3900 against 3880) and 38 fail (3800).
    EXPECT_GE(t.recognised * 100, t.total * 97) << kind;
  }
  std::vector<std::string> browsers = corpusLines("browsers.txt");
  // With an empty list the loop would do nothing and the final check would pass as 0 against 0, so
  // a minimum size is asked for first.
  ASSERT_GT(browsers.size(), 1000u);
  int taken = 0;
  for (const std::string& agent : browsers) {
    const AgentVerdictEntry& verdict = classifier_->classify(agent);
    if (verdict.kind == AGENT_PERSON) continue;
    ++taken;
    std::printf("taken for %s %s: %s\n", agentKindName(verdict.kind), verdict.name.c_str(),
                agent.c_str());
  }
  std::printf("browsers     %zu, %d taken for programs\n", browsers.size(), taken);
  // One percent in whole numbers: with 1001 browsers, 10 taken pass (1000 against 1001) and 11
  // fail.
  EXPECT_LE(taken * 100, static_cast<int>(browsers.size())) << "browsers taken for programs";
}

}  // namespace
