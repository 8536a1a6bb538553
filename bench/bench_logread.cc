// Throughput of the log phase's hot path on a large combined-format access
// log: (a) a plain memchr line split of the file, the floor that any reader
// pays, against (b) getLogEntry and parseHomePage over every line, as the run
// driver calls them. Prints both rates and their ratio.
//
// The log is generated once, deterministically, into the build tree and
// reused by later runs; its home-page request count is kept beside it so
// that (b) is also checked for exact results.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "core/settings.h"
#include "loginput/logtools.h"
#include "loginput/parselog.h"
#include "platform/env.h"
#include "platform/filewriter.h"

#ifndef HITCOVE_BENCH_DATA_DIR
#define HITCOVE_BENCH_DATA_DIR "."
#endif

namespace {

constexpr char kLogName[] = "bench_access_log";
constexpr char kUser[] = "jdoe";
// Generation stops at the first line that reaches this size, so the file ends up less than one
// line longer. prepareLog takes a smaller file for a missing one.
constexpr std::int64_t kTargetBytes = 220'000'000;  // above 200 MiB

struct LogFileBlock {
  std::string dir;
  std::string path;
  std::int64_t size = 0;
  std::int64_t home_requests = 0;
};

// prepareLog fills this before the benchmarks run, and they only read it. home_requests is the
// count that parseHomePage has to reproduce.
LogFileBlock bench_log;

class LogGenerator {
 public:
  explicit LogGenerator(std::uint64_t seed) : random_(seed) {}

  // One combined-format line with its LF; *home tells whether it requests
  // the home page.
  int line(char* out, std::size_t size, bool* home) {
    // Each line moves the clock by 0, 1 or 2 seconds, so the dates never run backwards, and lines
    // with the same second occur as well.
    ticks_ += pick(3);
    char host[64];
    makeHost(host, sizeof host);
    char date[40];
    makeDate(date, sizeof date);
    char request[160];
    *home = makeRequest(request, sizeof request);
    static const char* const kStatus[] = {"200", "200", "200", "304", "404", "200"};
    return std::snprintf(out, size, "%s - %s [%s] \"%s\" %s %u \"%s\" \"%s\"\n", host,
                         pick(50) == 0 ? "fred" : "-", date, request, kStatus[pick(6)],
                         static_cast<unsigned>(pick(90000)), referrer(), agent());
  }

 private:
  // mt19937_64 yields the same numbers with every standard library, while the results of the
  // library's distributions may differ. The slight bias of the remainder does not matter here. n
  // must not be 0.
  unsigned pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  void makeHost(char* out, std::size_t size) {
    static const char* const kDomains[] = {"example.com", "uni-bonn.de", "club-internet.fr",
                                           "ntt.co.jp",   "bt.net.uk",   "mit.edu"};
    // Six hosts in ten are dotted addresses, the others names, so both forms reach the reader.
    if (pick(10) < 6) {
      std::snprintf(out, size, "%u.%u.%u.%u", 1 + pick(223), pick(256), pick(256), 1 + pick(254));
    } else {
      std::snprintf(out, size, "host%u.%s", pick(10000), kDomains[pick(6)]);
    }
  }

  void makeDate(char* out, std::size_t size) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Every month has 28 days and so every year 336, which keeps each date valid without a
    // calendar. For example, ticks_ = 100000 gives day 1 and second 13600, written as
    // 02/Jan/2023:03:46:40.
    std::uint64_t day = ticks_ / 86400;
    std::uint64_t second = ticks_ % 86400;
    std::snprintf(out, size, "%02u/%s/%u:%02u:%02u:%02u +0100", static_cast<unsigned>(day % 28 + 1),
                  kMonths[(day / 28) % 12], static_cast<unsigned>(2023 + day / 336),
                  static_cast<unsigned>(second / 3600), static_cast<unsigned>(second / 60 % 60),
                  static_cast<unsigned>(second % 60));
  }

  // About 3 per cent home-page requests, half in each spelling.
  bool makeRequest(char* out, std::size_t size) {
    static const char* const kPaths[] = {"/index.html",
                                         "/~jdoe/cv.html",
                                         "/~jdoe/index.html",
                                         "/images/logo.gif",
                                         "/~ann/",
                                         "/cgi-bin/search?q=hitcove&lang=en",
                                         "/~bob/pics/holiday-0815.jpg",
                                         "/favicon.ico",
                                         "/~jdoe",
                                         "/styles/main.css"};
    // One draw decides method, protocol and kind of request. Rolls 0 to 29 ask for the home page:
    // 20, for example, gives a HEAD request for /%7Ejdoe/ with HTTP/1.1, since 20 % 20 is 0 and 20
    // % 3 is 2.
    unsigned roll = pick(1000);
    const char* method = roll % 20 == 0 ? "HEAD" : "GET";
    const char* protocol = roll % 3 == 0 ? "HTTP/1.0" : "HTTP/1.1";
    if (roll < 15) {
      std::snprintf(out, size, "%s /~%s/ %s", method, kUser, protocol);
      return true;
    }
    if (roll < 30) {
      std::snprintf(out, size, "%s /%%7E%s/ %s", method, kUser, protocol);
      return true;
    }
    // Some of these paths come close to the home page, such as /~jdoe without the final slash or
    // /~jdoe/index.html. They are not counted, so a looser match in parseHomePage would make the
    // totals differ.
    std::snprintf(out, size, "%s %s %s", method, kPaths[pick(10)], protocol);
    return false;
  }

  // Some referrers name the home page; they are not visits.
  const char* referrer() {
    static const char* const kReferrers[] = {"-", "-", "http://www.example.com/~jdoe/ ",
                                             "http://search.example.net/?q=jdoe",
                                             "http://www.example.com/~ann/"};
    return kReferrers[pick(5)];
  }

  const char* agent() {
    static const char* const kAgents[] = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:109.0) Gecko/20100101 Firefox/115.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0.0.0 Safari/537.36",
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
        "like Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
        "curl/8.5.0",
        "Wget/1.21.4",
        "Lynx/2.9.0dev.12 libwww-FM/2.14"};
    return kAgents[pick(6)];
  }

  std::mt19937_64 random_;
  std::uint64_t ticks_ = 0;
};

std::string sidecarPath() { return bench_log.path + ".home"; }

// Returns false if the file is missing or does not start with a number of at least 0.
// home_requests may then be -1, which generateLog replaces.
bool readSidecar() {
  std::FILE* f = std::fopen(sidecarPath().c_str(), "r");
  if (f == nullptr) return false;
  long long count = -1;
  bool ok = std::fscanf(f, "%lld", &count) == 1 && count >= 0;
  std::fclose(f);
  bench_log.home_requests = count;
  return ok;
}

// The chain stops at the first step that fails, so commit is reached only after the whole text was
// accepted.
bool writeText(const std::string& path, const std::string& text) {
  platform::TempFileWriter out;
  return out.create(path.c_str()) == 0 && out.appendText(text.c_str()) == 0 &&
         out.finish(false) == 0 && out.commit(path.c_str()) == 0;
}

bool generateLog() {
  std::printf("Generating %s (%" PRId64 " bytes)...\n", bench_log.path.c_str(), kTargetBytes);
  std::fflush(stdout);
  platform::TempFileWriter out;
  if (out.create(bench_log.path.c_str()) != 0) return false;
  // The seed is fixed so that a log generated anew has the same mix of lines. Another seed or
  // another order of draws changes the home-page count, which is why the count is stored and not
  // written into the code.
  LogGenerator generator(20240611);
  std::int64_t written = 0;
  std::int64_t home = 0;
  // snprintf returns the length it needed, not the length it stored. n is a valid byte count only
  // while the longest line fits here; the parts add up to well under 1024 bytes.
  char text[1024];
  while (written < kTargetBytes) {
    bool is_home = false;
    int n = generator.line(text, sizeof text, &is_home);
    if (out.append(text, static_cast<std::size_t>(n)) != 0) return false;
    written += n;
    home += is_home ? 1 : 0;
  }
  if (out.finish(false) != 0 || out.commit(bench_log.path.c_str()) != 0) return false;
  bench_log.home_requests = home;
  // The count is written after the log is in place. A log without a readable count is generated
  // again by the next run.
  return writeText(sidecarPath(), std::to_string(home) + "\n");
}

bool prepareLog() {
  bench_log.dir = HITCOVE_BENCH_DATA_DIR;
  bench_log.path = bench_log.dir + "/" + kLogName;
  std::error_code ec;
  std::filesystem::create_directories(bench_log.dir, ec);
  platform::FileInfo info;
  // The order matters: the count is read only if a log of sufficient size exists.
  bool present = platform::env().statPath(bench_log.path.c_str(), &info) == 0 &&
                 info.size >= kTargetBytes && readSidecar();
  if (!present && !generateLog()) return false;
  // After a generation the earlier result is out of date, and the rates need the size actually on
  // disk.
  if (platform::env().statPath(bench_log.path.c_str(), &info) != 0) return false;
  bench_log.size = info.size;
  return true;
}

// (a): read the file in 1 MiB blocks and find every line feed.
void BM_MemchrLineSplit(benchmark::State& state) {
  // Static, because 1 MiB is a lot to ask of the stack.
  static char block[1 << 20];
  std::int64_t lines = 0;
  for (auto _ : state) {
    int fd = platform::env().openFile(bench_log.path.c_str(), platform::OPEN_READ);
    if (fd < 0) {
      state.SkipWithError("cannot open the log");
      return;
    }
    // Reset for each pass, so that the counter shows the lines of one file and not of all
    // iterations.
    lines = 0;
    long n;
    while ((n = platform::env().readFile(fd, block, sizeof block)) > 0) {
      const char* p = block;
      const char* end = block + n;
      // A line that spans two blocks is counted once, in the block that holds its line feed. After
      // the last one, memchr finds nothing in the rest and the loop ends.
      while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        p = static_cast<const char*>(lf) + 1;
        ++lines;
      }
    }
    platform::env().closeFile(fd);
    benchmark::DoNotOptimize(lines);
  }
  // The library divides this total by the measured time and stores it as bytes_per_second, which
  // RatioReporter picks up.
  state.SetBytesProcessed(state.iterations() * bench_log.size);
  state.counters["lines"] = static_cast<double>(lines);
}

// (b): the log phase's reading loop.
void BM_GetLogEntryHomePage(benchmark::State& state) {
  // The log is added by its bare name, so its directory has to be set first. user_name must match
  // the user in the generated paths, or the home-page counts differ.
  copyText(wwwlog_dir, kTextSize, bench_log.dir.c_str());
  copyText(user_name, kTextSize, kUser);
  parseSetLogType("default");
  std::int64_t lines = 0;
  std::int64_t home = 0;
  for (auto _ : state) {
    // The list is built anew for each pass, so that every iteration reads the log from its first
    // line.
    initLogList();
    addLogToLogList(kLogName, LOGTYPE_WWW);
    lines = home = 0;
    while (const char* line = getLogEntry(LOGTYPE_WWW)) {
      ++lines;
      home += parseHomePage(line);
    }
    benchmark::DoNotOptimize(home);
  }
  initLogList();
  // home holds the count of the last pass alone. A difference marks the run as failed, and
  // RatioReporter takes no rate from failed runs.
  if (home != bench_log.home_requests) {
    state.SkipWithError("home-page count differs from the generated log");
  }
  state.SetBytesProcessed(state.iterations() * bench_log.size);
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["home"] = static_cast<double>(home);
}

// (c), for the record: the reader alone, without the home-page test.
void BM_GetLogEntryOnly(benchmark::State& state) {
  copyText(wwwlog_dir, kTextSize, bench_log.dir.c_str());
  std::int64_t lines = 0;
  for (auto _ : state) {
    initLogList();
    addLogToLogList(kLogName, LOGTYPE_WWW);
    lines = 0;
    while (getLogEntry(LOGTYPE_WWW) != nullptr) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  initLogList();
  state.SetBytesProcessed(state.iterations() * bench_log.size);
  state.counters["lines"] = static_cast<double>(lines);
}

// Medians of five runs each: the machine may be shared, and one slow run
// must not decide the ratio.
void configure(benchmark::internal::Benchmark* b) {
  // Real time includes the waits for the file, which CPU time would leave out.
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)->Repetitions(5);
  b->ReportAggregatesOnly(true);
}

BENCHMARK(BM_MemchrLineSplit)->Apply(configure);
BENCHMARK(BM_GetLogEntryHomePage)->Apply(configure);
BENCHMARK(BM_GetLogEntryOnly)->Apply(configure);

// Console output as usual, and the rates kept for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& reports) override {
    ConsoleReporter::ReportRuns(reports);
    for (const Run& run : reports) {
      auto it = run.counters.find("bytes_per_second");
      // The mean and the other aggregates carry the same counter, so without the test for the
      // median a later one would overwrite it.
      if (!run.error_occurred && it != run.counters.end() && run.run_type == Run::RT_Aggregate &&
          run.aggregate_name == "median") {
        // The full run name also contains the options set in configure, such as the repetitions.
        // The bare function name is what printRatio looks up.
        rates[run.run_name.function_name] = it->second.value;
      }
    }
  }
  std::map<std::string, double> rates;
};

void printRatio(const RatioReporter& reporter) {
  auto rate = [&](const char* name) {
    auto it = reporter.rates.find(name);
    return it == reporter.rates.end() ? 0.0 : it->second;
  };
  double split = rate("BM_MemchrLineSplit");
  double entry = rate("BM_GetLogEntryHomePage");
  double reader = rate("BM_GetLogEntryOnly");
  // A benchmark that was filtered out or failed has rate 0. Without both rates there is no ratio,
  // and split must not be 0 as a divisor.
  if (split <= 0 || entry <= 0) return;
  std::printf("\nMedians:\n");
  std::printf("(a) memchr line split:           %8.1f MB/s\n", split / 1e6);
  std::printf("(b) getLogEntry + parseHomePage: %8.1f MB/s\n", entry / 1e6);
  if (reader > 0) std::printf("(c) getLogEntry alone:           %8.1f MB/s\n", reader / 1e6);
  // For example, 1200 MB/s for (b) and 3000 MB/s for (a) print 0.40.
  std::printf("(b)/(a) = %.2f (goal: at least 0.33)\n", entry / split);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the options it knows, so what remains is a mistake and ends the program
  // before a log is generated.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!prepareLog()) {
    std::fprintf(stderr, "cannot prepare the benchmark log in %s\n", HITCOVE_BENCH_DATA_DIR);
    return 1;
  }
  std::printf("Log: %s, %" PRId64 " bytes, %" PRId64 " home-page requests\n",
              bench_log.path.c_str(), bench_log.size, bench_log.home_requests);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The rates exist only after the benchmarks have run and reported.
  printRatio(reporter);
  return 0;
}
