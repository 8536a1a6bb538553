/*
 * Writes synthetic access logs, rotates them as logrotate would, and works out what the program
 * under test should have counted. Traffic appends each line to a log file and also remembers it,
 * so the expected counts come from memory and do not depend on where rotation has moved the line.
 * readDatabase() decodes the saved database into the same map, keyed by site and day, so that the
 * two can be compared directly. The hosts and times of new lines come from a counter and a clock
 * shared by the writing methods, so the order of calls matters.
 */
#include "tests/e2e/rotation_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace e2e {

using testing_support::appendFile;
using testing_support::pathExists;
using testing_support::readFile;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::writeFile;

namespace {

// Seconds a single run may take before it counts as hung.
constexpr int kTimeLimit = 120;

// Fields read little-endian from the file's bytes, 0 past the end.
struct Bytes {
  // A reference, not a copy: the string must outlive this object. readDatabase() checks each
  // record with has() before it reads the fields.
  const std::string& data;
  unsigned get(std::size_t at, int size) const {
    // Starts at the highest byte: 2C 01 gives 1, then 1 * 256 + 44 = 300. Without the unsigned
    // char cast, a byte of 0x80 or more could be sign-extended and spoil the higher bits.
    unsigned v = 0;
    for (int i = size - 1; i >= 0; --i) {
      v = v << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
    }
    return v;
  }
  bool has(std::size_t at, std::size_t size) const { return at + size <= data.size(); }
  std::string text(std::size_t at, std::size_t size) const {
    std::string s = data.substr(at, size);
    // A fixed-width field ends at its first NUL; one filled to the last byte has none and is taken
    // whole.
    return s.substr(0, s.find('\0'));
  }
  // Six 16-bit fields from year to second, 12 bytes: the stamp at 32 ends just before the count at
  // 44.
  std::int64_t stamp(std::size_t at) const {
    return testing_support::utcSeconds(
        static_cast<int>(get(at, 2)), static_cast<int>(get(at + 2, 2)),
        static_cast<int>(get(at + 4, 2)), static_cast<int>(get(at + 6, 2)),
        static_cast<int>(get(at + 8, 2)), static_cast<int>(get(at + 10, 2)));
  }
  // Must produce the same text as dateOf(), since both end up in the keys of DayCounts.
  std::string date(std::size_t at) const {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", get(at, 2), get(at + 2, 2), get(at + 4, 2));
    return text;
  }
};

std::string dateOf(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
  return text;
}

void runCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  std::vector<std::string> copy = argv;
  // The pointers lead into the strings of copy, which must therefore stay unchanged until the
  // exec.
  for (std::string& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program that could not be started shows up here as well, through the child's exit status
  // 127.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("command failed: " + argv[0] + " " + argv.back());
  }
}

}  // namespace

std::string logTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%d/%b/%Y:%H:%M:%S", &tm);
  return text;
}

// Data that ends early returns what was decoded so far, with complete not set; only a walk through
// all three tables sets it.
StoredDatabase readDatabase(const std::string& data) {
  StoredDatabase db;
  Bytes b{data};
  if (!b.has(0, 56)) return db;
  db.last_access = b.stamp(32);
  const unsigned logs = b.get(44, 4);
  const unsigned pages = b.get(48, 4);
  const unsigned visitors = b.get(52, 4);
  std::size_t at = 56;
  // Each log takes 262 bytes: the path in 256, the position in 4, and 2 that are not read. With
  // two logs the pages start at 56 + 524 = 580.
  for (unsigned i = 0; i < logs; ++i, at += 262) {
    if (!b.has(at, 262)) return db;
    db.offsets[b.text(at, 256)] = static_cast<std::int32_t>(b.get(at + 256, 4));
  }
  for (unsigned i = 0; i < pages; ++i) {
    if (!b.has(at, 520)) return db;
    // Pages are skipped, not decoded, but their length varies: a page with 3 day records takes 520
    // + 54 bytes. A wrong step here would misread every visitor after it.
    at += 520 + 18 * static_cast<std::size_t>(b.get(at + 512, 4));
  }
  for (unsigned i = 0; i < visitors; ++i) {
    if (!b.has(at, 92)) return db;
    const std::string site = b.text(at + 4, 80);
    const unsigned days = b.get(at + 84, 4);
    at += 92;
    for (unsigned d = 0; d < days; ++d, at += 18) {
      if (!b.has(at, 18)) return db;
      // Adds instead of assigning, so a site and day stored in two records shows up as a higher
      // count and is not hidden.
      db.counts[site + " " + b.date(at + 4)] += b.get(at + 16, 2);
    }
  }
  db.complete = true;
  return db;
}

std::string describeCounts(const DayCounts& counts) {
  std::string text;
  for (const auto& [key, n] : counts) text += "  " + key + " " + std::to_string(n) + "\n";
  return text;
}

std::string describeDifference(const DayCounts& got, const DayCounts& want) {
  std::string text;
  DayCounts keys = got;
  // insert() leaves existing keys alone, so keys becomes the union of both maps. Its values are
  // not used; a key that one side lacks counts as 0 there.
  keys.insert(want.begin(), want.end());
  for (const auto& entry : keys) {
    auto g = got.find(entry.first);
    auto w = want.find(entry.first);
    unsigned long gn = g == got.end() ? 0 : g->second;
    unsigned long wn = w == want.end() ? 0 : w->second;
    if (gn != wn) {
      text += "  " + entry.first + ": got " + std::to_string(gn) + ", want " + std::to_string(wn) +
              "\n";
    }
  }
  return text;
}

std::string missingLogWarnings(const Site& site, const std::vector<std::string>& logs) {
  std::string warnings;
  for (const std::string& log : logs) {
    if (!pathExists(site.log(log))) {
      warnings += "hitcove: " + site.log(log) + ": No such file or directory; not read\n";
    }
  }
  return warnings;
}

// Returns -1 when the marker or the number before it is absent, which keeps a missing report apart
// from "0 found".
long foundCount(const std::string& output) {
  std::size_t end = output.find(" found - Done!\n");
  if (end == std::string::npos) return -1;
  std::size_t begin = output.find_last_not_of("0123456789", end - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  if (begin == end) return -1;
  return std::stol(output.substr(begin, end - begin));
}

Traffic::Traffic(const Site& site, std::int64_t start, int pool_size)
    : site_(site), newest_(start), pool_size_(pool_size) {}

// With a pool, hosts come back: a pool of 5 gives h0, h2, h4, h2 for n = 0 to 3. Without one, each
// value of the counter gives a new host.
std::string Traffic::nextHost() {
  long n = host_counter_++;
  // A spread over the pool that is not simply round robin.
  if (pool_size_ > 0)
    return testing_support::numbered("h", (n * 7 + n / 3) % pool_size_) + ".example.de";
  // Distinct hosts of one width: every line is as long as every other.
  char host[32];
  std::snprintf(host, sizeof host, "u%07ld.example.de", n);
  return host;
}

void Traffic::append(const std::string& log, const WrittenLine& line) {
  appendFile(site_.log(log), line.text);
  lines_.push_back(line);
  if (line.when > newest_) newest_ = line.when;
}

void Traffic::write(const std::string& log, int n) {
  for (int i = 0; i < n; ++i) {
    WrittenLine line;
    line.host = nextHost();
    line.when = newest_ + 1;
    // nextHost() has already advanced the counter, so the line that brings it to a multiple of 3
    // is not a home-page visit.
    line.home = host_counter_ % 3 != 0;
    // Another user's home page, as long as the owner's.
    line.text = logLine(line.host, logTime(line.when), line.home ? "/~jdoe/" : "/~jdox/");
    append(log, line);
  }
}

void Traffic::writeAt(const std::string& log, std::int64_t when, bool recorded,
                      const std::string& host) {
  WrittenLine line;
  // A given host makes a repeat visit possible and leaves the counter alone; an empty one gets a
  // fresh name.
  line.host =
      !host.empty() ? host : testing_support::numbered("at", host_counter_++) + ".example.de";
  line.when = when;
  line.home = true;
  line.recorded = recorded;
  line.text = logLine(line.host, logTime(when), "/~jdoe/");
  appendFile(site_.log(log), line.text);
  lines_.push_back(line);
  // A line out of time order, or from the future, leaves the traffic's clock.
}

void Traffic::writeLagging(const std::string& log, int n, std::int64_t lag) {
  for (int i = 0; i < n; ++i) {
    WrittenLine line;
    line.host = testing_support::numbered("lag", host_counter_++) + ".example.de";
    // With a lag of 600, two lines fall 600 and 599 seconds before the newest. The clock is not
    // moved, so a second call straight after reuses these times under new hosts.
    line.when = newest_ - lag + i;
    line.home = true;
    line.text = logLine(line.host, logTime(line.when), "/~jdoe/");
    appendFile(site_.log(log), line.text);
    lines_.push_back(line);
  }
}

void Traffic::shiftGenerations(const std::string& log) {
  // Goes from the oldest down, so that each target name has been vacated first: .2 moves to .3
  // before .1 moves to .2.
  for (int k = 15; k >= 1; --k) {
    for (const char* suffix : {"", ".gz"}) {
      std::string from = site_.log(log + "." + std::to_string(k) + suffix);
      std::string to = site_.log(log + "." + std::to_string(k + 1) + suffix);
      if (pathExists(from) && ::rename(from.c_str(), to.c_str()) != 0) {
        throw std::runtime_error("cannot rename " + from);
      }
    }
  }
}

void Traffic::rotateByRename(const std::string& log, Compress compress) {
  shiftGenerations(log);
  if (::rename(site_.log(log).c_str(), site_.log(log + ".1").c_str()) != 0) {
    throw std::runtime_error("cannot rename " + site_.log(log));
  }
  writeFile(site_.log(log), "");
  // For delayed compression this is the file that was .1 before the shift; the first rotation has
  // none, hence the existence check below.
  const std::string generation = site_.log(log + (compress == Compress::kAtOnce ? ".1" : ".2"));
  if (compress != Compress::kNone && pathExists(generation)) {
    runCommand({"gzip", "-n", generation});
  }
}

void Traffic::rotateByCopyTruncate(const std::string& log) {
  shiftGenerations(log);
  writeFile(site_.log(log + ".1"), readFile(site_.log(log)));
  // Cuts the file in place, so access.log stays the same file, whereas rotateByRename() puts a new
  // one under that name.
  if (::truncate(site_.log(log).c_str(), 0) != 0) {
    throw std::runtime_error("cannot truncate " + site_.log(log));
  }
}

std::string Traffic::lastHomeHost() const {
  for (auto line = lines_.rbegin(); line != lines_.rend(); ++line) {
    if (line->home) return line->host;
  }
  return "";
}

// An empty range leaves nothing out.
DayCounts Traffic::expected() const { return expectedWithout(0, 0); }

DayCounts Traffic::expectedWithout(std::size_t from, std::size_t to) const {
  DayCounts counts;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const WrittenLine& line = lines_[i];
    // Leaves out the lines from from up to but not including to: 2 and 4 drop the lines at indexes
    // 2 and 3.
    if (line.home && line.recorded && (i < from || i >= to)) {
      ++counts[line.host + " " + dateOf(line.when)];
    }
  }
  return counts;
}

std::string Traffic::allText() const {
  std::string text;
  for (const WrittenLine& line : lines_) text += line.text;
  return text;
}

std::string gzipped(const std::string& text, const std::string& scratch_path) {
  writeFile(scratch_path, text);
  // gzip replaces the scratch file with its .gz, so only that one is left to remove; -f overwrites
  // a leftover from before.
  runCommand({"gzip", "-n", "-f", scratch_path});
  std::string bytes = readFile(scratch_path + ".gz");
  ::unlink((scratch_path + ".gz").c_str());
  return bytes;
}

RunOptions runOptions(const Site& site, const std::string& now) {
  RunOptions options;
  options.cwd = site.work();
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.fake_time = now;
  options.time_limit = kTimeLimit;
  return options;
}

RunResult runAt(const Site& site, const std::string& now) {
  return site.runWith(runOptions(site, now));
}

DayCounts cleanRunCounts(const std::string& text, const std::string& now) {
  // A new site has no database or positions from earlier runs, so the text is read from its start.
  Site clean;
  clean.configure({"all.log"});
  writeFile(clean.log("all.log"), text);
  RunResult r = runAt(clean, now);
  if (r.status != 0) throw std::runtime_error("the clean run failed:\n" + r.output + r.errors);
  return readDatabase(clean.database()).counts;
}

}  // namespace e2e
