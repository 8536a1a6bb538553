// A live server and logrotate against runs back to back. A thread of the
// test plays both: it appends combined-format lines, each from a site of its
// own, in pieces of random size to a descriptor held open with O_APPEND (so
// lines are split across writes, and some are longer than 64 KiB), and at
// random moments rotates the log the two ways logrotate does, each step of
// the rotation on its own so that the runs meet every state in between:
//   rename:       .2.gz -> .3.gz, .1.gz -> .2.gz, .1 -> .2; access.log -> .1,
//                 and the server reopens access.log only a while later, so
//                 lines go on into .1 meanwhile;
//   copytruncate: the same moves, then access.log copied to .1 in pieces while
//                 the server appends, then cut to nothing;
// and a plain generation compressed slowly, its .gz written in pieces (the
// gzip header alone first, now and then) and the source removed after it:
// .2 with delaycompress, .1 once the server has left it without.
// Meanwhile the test's own thread runs the real binary back to back. Once
// the writer has stopped and a last run or two found all quiet, each line
// written must have counted exactly once (every site is of one line, so the
// database tells): the only loss allowed is, per copytruncate, the line the
// writer had begun and not finished when the copy ended and the log was cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/rotation_support.h"

namespace {

using e2e::Site;
using testing_support::RunResult;

// The seed and the number of runs of the README's test command; with
// HITCOVE_TEST_SEED set, that seed and more runs.
constexpr std::uint32_t kFixedSeed = 20260104;
constexpr int kRuns = 200;
constexpr int kLongerRuns = 1000;
// Lines the server writes per run at most, on average.
constexpr std::size_t kLinesPerRun = 60;

const std::vector<std::string> kLogs = {"access.log.3.gz", "access.log.2.gz", "access.log.1",
                                        "access.log"};

using Clock = std::chrono::steady_clock;

// Microseconds since the test began: the writer's steps and the runs are
// laid side by side on this time line when a line went wrong.
std::int64_t sinceStart(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

struct LiveLine {
  std::string host;
  std::string text;
  int file = 0;              // the server's files in order: each reopen opens the next
  std::int64_t done_us = 0;  // when its last byte was written
  std::size_t split_at = 0;  // copytruncate cut it after this many bytes; 0: not cut
  // What the rotation was doing when its last byte was written.
  bool into_renamed = false;  // the server's file was already access.log.1
  bool while_copied = false;  // a copy of access.log was being made
};

struct LiveEvent {
  std::int64_t us;
  std::string what;
};

// A rotation: its kind, and when it took the server's file away from
// access.log (renamed it, or cut it after the copy).
struct RotationEntry {
  std::string kind;
  std::int64_t moved_us = -1;
};

struct RotationTally {
  int rename = 0;
  int copytruncate = 0;
  int delayed = 0;  // of both kinds, with delaycompress
  int compressions = 0;
};

// The runs begun and the runs ended, counted by the test's thread.
struct RunCount {
  std::atomic<int> begun{0};
  std::atomic<int> ended{0};
};

// The server and logrotate. Every file operation is the writer's own, in
// steps: one step appends a piece and may move the rotation in progress on
// by one of its steps.
class LiveServer {
 public:
  LiveServer(const Site& site, std::uint32_t seed, Clock::time_point start)
      : site_(site), random_(seed), start_(start) {
    when_ = static_cast<std::int64_t>(::time(nullptr)) - 48 * 3600;
  }

  // Writes and rotates until stop is set and runs_done shows the rotations
  // spaced; then ends its rotation, leaves no generation outside the list
  // and finishes its line.
  void serve(const std::atomic<bool>& stop, const std::atomic<bool>& abandon, const RunCount& runs);

  const std::vector<LiveLine>& lines() const { return lines_; }
  const std::vector<LiveEvent>& events() const { return events_; }
  const RotationTally& tally() const { return tally_; }
  const std::vector<RotationEntry>& rotations() const { return rotations_; }
  const std::string& failure() const { return failure_; }

 private:
  // A step of a rotation, called until it returns true.
  using Job = std::function<bool()>;

  std::string path(const std::string& name) const { return site_.log(name); }
  bool exists(const std::string& name) const {
    struct stat st;
    return ::lstat(path(name).c_str(), &st) == 0;
  }
  void note(const std::string& what) { events_.push_back({sinceStart(start_), what}); }
  void fail(const std::string& what) {
    if (failure_.empty()) failure_ = what;
  }
  int draw(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  void openLog();
  void nextLine();
  void appendPiece(std::size_t most);
  void finishLine() {
    while (!lines_.empty() && written_ < lines_.back().text.size()) {
      appendPiece(lines_.back().text.size() - written_);
    }
  }
  void beginRotation(bool by_copy, bool delayed);
  bool moveRotationOn();
  void renameIfThere(const std::string& from, const std::string& to);
  Job compression(const std::string& name);
  Job copyThenTruncate();
  bool rotating() const { return !shift_.empty() || !tracks_.empty(); }
  bool seenWithALine(const RunCount& runs) const;

  const Site& site_;
  std::mt19937 random_;
  Clock::time_point start_;
  std::int64_t when_;
  int fd_ = -1;
  int file_ = 0;
  std::size_t written_ = 0;  // bytes of the newest line written
  bool renamed_ = false;     // the server's file renamed, not yet reopened
  bool copying_ = false;     // between a copy's first piece and the cut
  // The runs begun when the server's file (since it was opened or cut)
  // first held a whole line; -1: not yet.
  int first_line_runs_ = -1;
  const std::atomic<int>* runs_begun_ = nullptr;
  std::vector<LiveLine> lines_;
  std::vector<LiveEvent> events_;
  RotationTally tally_;
  std::vector<RotationEntry> rotations_;
  std::deque<Job> shift_;                // first, in order
  std::vector<std::deque<Job>> tracks_;  // then these, interleaved at random
  std::string failure_;
};

void LiveServer::openLog() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path("access.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) fail("the server cannot open access.log");
  ++file_;
  first_line_runs_ = -1;
}

void LiveServer::nextLine() {
  LiveLine line;
  char host[32];
  std::snprintf(host, sizeof host, "w%07zu.live.example", lines_.size());
  line.host = host;
  // One line in 150 carries a referrer that makes it longer than 64 KiB;
  // its site and request stand at its start as in every line.
  // Its filler names the line, as a long query string differs from one
  // request to the next: two files that begin inside long lines do not begin
  // alike.
  std::string referrer = "-";
  if (draw(1, 150) == 1) {
    referrer = "http://ref.example/?";
    const std::size_t size = static_cast<std::size_t>(draw(65536, 98304));
    while (referrer.size() < size) referrer += line.host + "&";
  }
  line.text = e2e::logLine(line.host, e2e::logTime(when_++), "/~jdoe/", referrer);
  line.file = file_;
  lines_.push_back(std::move(line));
  written_ = 0;
}

// Appends the next piece of at most most bytes of the stream of lines,
// which may end inside a line or take in several.
void LiveServer::appendPiece(std::size_t most) {
  std::size_t size = static_cast<std::size_t>(draw(1, 50) == 1 ? draw(1, 16384) : draw(1, 256));
  size = std::min(size, most);
  std::string piece;
  while (piece.size() < size) {
    if (lines_.empty() || written_ == lines_.back().text.size()) nextLine();
    LiveLine& line = lines_.back();
    const std::size_t n = std::min(size - piece.size(), line.text.size() - written_);
    piece.append(line.text, written_, n);
    written_ += n;
    if (written_ == line.text.size()) {
      if (first_line_runs_ < 0 && !renamed_) first_line_runs_ = runs_begun_->load();
      line.done_us = sinceStart(start_);
      line.into_renamed = renamed_;
      line.while_copied = copying_;
    }
  }
  if (::write(fd_, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
    fail("the server's write failed");
  }
}

void LiveServer::renameIfThere(const std::string& from, const std::string& to) {
  if (!exists(from)) return;
  if (::rename(path(from).c_str(), path(to).c_str()) != 0) fail("cannot rename " + from);
  note("rename " + from + " -> " + to);
}

// gzip of a generation that is complete: its .gz written in a few pieces,
// now and then the 10-byte header alone first, then the source removed.
LiveServer::Job LiveServer::compression(const std::string& name) {
  struct State {
    std::vector<std::string> pieces;
    std::size_t next = 0;
    int fd = -1;
    bool started = false;
  };
  auto state = std::make_shared<State>();
  return [this, name, state] {
    State& s = *state;
    if (!s.started) {
      s.started = true;
      if (!exists(name)) return true;
      const std::string gz =
          e2e::gzipped(testing_support::readFile(path(name)), site_.root() + "/compressing");
      const int count = draw(2, 6);
      std::size_t at = 0;
      if (draw(0, 1) == 1)
        s.pieces.push_back(gz.substr(0, at = std::min<std::size_t>(10, gz.size())));
      for (int i = 1; i < count && at < gz.size(); ++i) {
        const std::size_t n = static_cast<std::size_t>(draw(1, static_cast<int>(gz.size() - at)));
        s.pieces.push_back(gz.substr(at, n));
        at += n;
      }
      s.pieces.push_back(gz.substr(at));
      s.fd = ::open(path(name + ".gz").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (s.fd < 0) fail("cannot create " + name + ".gz");
      ++tally_.compressions;
      note("compress " + name + " begun, " + std::to_string(s.pieces.size()) + " pieces");
    }
    if (s.next < s.pieces.size()) {
      const std::string& piece = s.pieces[s.next++];
      if (::write(s.fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
        fail("cannot write " + name + ".gz");
      }
      note(name + ".gz piece " + std::to_string(s.next) + " of " + std::to_string(s.pieces.size()) +
           " (" + std::to_string(piece.size()) + " bytes)");
      if (s.next == s.pieces.size()) ::close(s.fd);
      return false;
    }
    if (::unlink(path(name).c_str()) != 0) fail("cannot remove " + name);
    note("remove " + name);
    return true;
  };
}

// access.log copied to access.log.1 in pieces while lines go on being
// appended, the last piece up to its end, and at once cut to nothing. A line
// begun but not finished then has its start in the copy and its end in the
// cut log: the one line a copytruncate may lose.
LiveServer::Job LiveServer::copyThenTruncate() {
  struct State {
    int pieces = 0;
    int done = 0;
    int in = -1;
    int out = -1;
  };
  auto state = std::make_shared<State>();
  return [this, state] {
    State& s = *state;
    if (s.pieces == 0) {
      s.pieces = draw(1, 6);
      s.in = ::open(path("access.log").c_str(), O_RDONLY | O_CLOEXEC);
      s.out = ::open(path("access.log.1").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (s.in < 0 || s.out < 0) fail("cannot begin the copy");
      copying_ = true;
      note("copy access.log -> access.log.1 begun");
    }
    const bool last = ++s.done == s.pieces;
    struct stat st;
    ::fstat(s.in, &st);
    const off_t at = ::lseek(s.in, 0, SEEK_CUR);
    off_t n = st.st_size - at;
    if (!last && n > 0) n = draw(0, static_cast<int>(std::min<off_t>(n, 1 << 30)));
    std::string buffer(static_cast<std::size_t>(n), '\0');
    if (::read(s.in, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size()) ||
        ::write(s.out, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
      fail("the copy failed");
    }
    note("copy piece " + std::to_string(s.done) + " of " + std::to_string(s.pieces) + " (" +
         std::to_string(n) + " bytes)");
    if (!last) return false;
    ::close(s.in);
    ::close(s.out);
    if (::truncate(path("access.log").c_str(), 0) != 0) fail("cannot truncate access.log");
    copying_ = false;
    first_line_runs_ = -1;
    rotations_.back().moved_us = sinceStart(start_);
    LiveLine& line = lines_.back();
    if (written_ > 0 && written_ < line.text.size()) line.split_at = written_;
    note("truncate access.log" + (line.split_at > 0 ? " (" + line.host + " split after " +
                                                          std::to_string(written_) + " bytes)"
                                                    : std::string()));
    return true;
  };
}

void LiveServer::beginRotation(bool by_copy, bool delayed) {
  ++(by_copy ? tally_.copytruncate : tally_.rename);
  tally_.delayed += delayed;
  rotations_.push_back({std::string(by_copy ? "copytruncate" : "rename") +
                        (delayed ? " with delaycompress" : " compressing at once")});
  note(std::string(by_copy ? "copytruncate" : "rename") + " rotation " +
       std::to_string(tally_.rename + tally_.copytruncate) +
       (delayed ? ", delaycompress" : ", compress at once"));
  shift_.push_back([this] { return renameIfThere("access.log.2.gz", "access.log.3.gz"), true; });
  shift_.push_back([this] { return renameIfThere("access.log.1.gz", "access.log.2.gz"), true; });
  shift_.push_back([this] { return renameIfThere("access.log.1", "access.log.2"), true; });
  // A plain .2 is compressed whatever the setting: left plain it would be
  // outside the list.
  tracks_.push_back({compression("access.log.2")});
  std::deque<Job> track;
  if (by_copy) {
    track.push_back(copyThenTruncate());
  } else {
    track.push_back([this] {
      renameIfThere("access.log", "access.log.1");
      renamed_ = true;
      rotations_.back().moved_us = sinceStart(start_);
      // logrotate's create, now and then; else the server creates it.
      if (draw(0, 1) == 1) {
        testing_support::writeFile(path("access.log"), "");
        note("create access.log");
      }
      return true;
    });
    auto wait = std::make_shared<int>(draw(0, 40));
    track.push_back([wait] { return (*wait)-- <= 0; });
    // The server finishes the line it is writing, then reopens.
    track.push_back([this] {
      finishLine();
      openLog();
      renamed_ = false;
      note("server reopens access.log");
      return true;
    });
  }
  if (!delayed) track.push_back(compression("access.log.1"));
  tracks_.push_back(std::move(track));
}

// One step of the rotation in progress; true when it has ended.
bool LiveServer::moveRotationOn() {
  if (!shift_.empty()) {
    if (shift_.front()()) shift_.pop_front();
  } else {
    std::deque<Job>& track =
        tracks_[static_cast<std::size_t>(draw(0, static_cast<int>(tracks_.size()) - 1))];
    if (track.front()()) track.pop_front();
    std::erase_if(tracks_, [](const std::deque<Job>& t) { return t.empty(); });
  }
  return !rotating();
}

// Whether a run has read the server's file since it held a whole line:
// one that began after that line and has ended.
bool LiveServer::seenWithALine(const RunCount& runs) const {
  return first_line_runs_ >= 0 && runs.ended.load() > first_line_runs_;
}

void LiveServer::serve(const std::atomic<bool>& stop, const std::atomic<bool>& abandon,
                       const RunCount& runs) {
  runs_begun_ = &runs.begun;
  openLog();
  // The rotations are spaced by at least two runs, so that a generation is
  // read before it leaves the list at its third move. One without
  // delaycompress also waits until a run has seen a line in the server's
  // file, as runs every few minutes on a server that writes all day do: a
  // file that no run saw a line of leaves no mark by which its lines are
  // known in the access.log.1.gz that no run reads, nor in the .2.gz that
  // it becomes.
  int next_at = draw(2, 6);
  int settle = draw(0, 40);
  bool by_copy = draw(0, 1) == 1;
  bool delayed = draw(0, 1) == 1;
  for (;;) {
    if (abandon.load()) return;
    // The server writes about as much per run however fast the runs go, so
    // that the runs stay small on a slow or busy machine.
    if (lines_.size() < kLinesPerRun * static_cast<std::size_t>(runs.ended.load() + 1)) {
      appendPiece(SIZE_MAX);
    }
    if (rotating()) {
      if (draw(0, 1) == 1 && moveRotationOn()) {
        next_at = runs.ended.load() + draw(2, 6);
        settle = draw(0, 40);
        by_copy = draw(0, 1) == 1;
        delayed = draw(0, 1) == 1;
        note("rotation done");
      }
    } else if (runs.ended.load() >= next_at && (delayed || seenWithALine(runs)) && settle-- <= 0) {
      if (stop.load()) break;
      beginRotation(by_copy, delayed);
    }
    timespec pause = {0, draw(0, 500) * 1000L};
    ::nanosleep(&pause, nullptr);
  }
  // A generation compressed without delaycompress is outside the list until
  // the next rotation moves it to .2.gz: one more rotation, with
  // delaycompress, brings it in.
  if (exists("access.log.1.gz")) {
    beginRotation(false, true);
    while (!moveRotationOn()) appendPiece(SIZE_MAX);
    note("rotation done");
  }
  // A few whole lines after the last rotation: a log cut by copytruncate
  // never ends with the end of a line cut alone, which is no line of the
  // layout.
  const std::size_t count = lines_.size() + 3;
  while (lines_.size() < count) appendPiece(SIZE_MAX);
  finishLine();
  ::close(fd_);
  note("server stops");
}

// What the runs found: the counts per site after each run, the run that
// first counted a site and the one that first counted it twice, the
// diagnostics of all runs and when each run went.
class LiveWriterRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site_.configure(kLogs);
    options_ = e2e::runOptions(site_);
    // The real clock: the age of a file being compressed is told by its
    // time of change, which a frozen clock would put in the future.
    options_.fake_time.clear();
  }

  // One run; false when it did not complete.
  bool runOnce();
  // The figures; the story of the first lines that went wrong and the runs'
  // diagnostics go to details_.
  std::string judge(const LiveServer& server, std::uint32_t seed);
  std::string story(const LiveServer& server, std::size_t first, std::size_t last) const;
  std::string stories(const LiveServer& server, const std::vector<std::size_t>& lines) const;
  std::string timeline(const LiveServer& server, std::int64_t from, std::int64_t to) const;

  Site site_;
  testing_support::RunOptions options_;
  Clock::time_point start_ = Clock::now();
  int runs_ = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> windows_;  // of each run
  std::vector<std::string> errors_;                             // of each run
  std::map<std::string, unsigned long> counts_;                 // per site, after the last run
  std::map<std::string, int> first_counted_;
  std::map<std::string, int> first_doubled_;
  std::map<std::string, int> messages_;  // standard error's lines, the directories named
  std::string last_errors_;
  std::string details_;  // of the lines that went wrong, after judge()
  long lost_ = 0;
  long doubled_ = 0;
  long strays_ = 0;
};

bool LiveWriterRunTest::runOnce() {
  const std::int64_t began = sinceStart(start_);
  const RunResult r = site_.runWith(options_);
  windows_.emplace_back(began, sinceStart(start_));
  ++runs_;
  EXPECT_FALSE(r.timed_out) << "run " << runs_ << " hung";
  EXPECT_EQ(r.status, 0) << "run " << runs_ << ":\n" << r.output << r.errors;
  if (r.timed_out || r.status != 0) return false;
  last_errors_ = r.errors;
  errors_.emplace_back();
  std::size_t from = 0;
  for (std::size_t lf; (lf = r.errors.find('\n', from)) != std::string::npos; from = lf + 1) {
    std::string line = r.errors.substr(from, lf - from);
    for (std::size_t at; (at = line.find(site_.logs())) != std::string::npos;) {
      line.replace(at, site_.logs().size(), "{logs}");
    }
    ++messages_[line];
    errors_.back() += "      " + line + "\n";
  }
  counts_.clear();
  const e2e::StoredDatabase stored = e2e::readDatabase(site_.database());
  for (const auto& [key, n] : stored.counts) counts_[key.substr(0, key.find(' '))] += n;
  // What the run found and the positions it stored, first on its line.
  std::string summary = "      " + std::to_string(e2e::foundCount(r.output)) + " found; stored";
  for (const std::string& log : kLogs) {
    auto at = stored.offsets.find(site_.log(log));
    summary += " " + log + " " + (at == stored.offsets.end() ? "-" : std::to_string(at->second));
  }
  errors_.back().insert(0, summary + "\n");
  for (const auto& [site, n] : counts_) {
    first_counted_.emplace(site, runs_);
    if (n > 1) first_doubled_.emplace(site, runs_);
  }
  return true;
}

// The rotation that took a line's file away from access.log, and where the
// line stood then: the way to tell apart what goes wrong.
// A line written into access.log.1 before the reopen was moved by the
// rename before it; others by the first rotation after them.
const RotationEntry* carrierEntry(const LiveServer& server, const LiveLine& line) {
  const RotationEntry* carrier = nullptr;
  for (const RotationEntry& rotation : server.rotations()) {
    if (line.into_renamed ? rotation.moved_us <= line.done_us : rotation.moved_us >= line.done_us) {
      carrier = &rotation;
      if (!line.into_renamed) break;
    }
  }
  return carrier;
}

std::int64_t carrierOf(const LiveServer& server, const LiveLine& line) {
  const RotationEntry* carrier = carrierEntry(server, line);
  return carrier == nullptr ? line.done_us : carrier->moved_us;
}

std::string movedBy(const LiveServer& server, const LiveLine& line) {
  const std::string where = line.into_renamed   ? ", written into access.log.1 before the reopen"
                            : line.while_copied ? ", written during the copy"
                                                : "";
  const RotationEntry* carrier = carrierEntry(server, line);
  return (carrier == nullptr ? "still in access.log at the end" : "moved by " + carrier->kind) +
         where;
}

// The writer's steps and the runs, with what each run said, between from
// and to (at most 40 of them).
std::string LiveWriterRunTest::timeline(const LiveServer& server, std::int64_t from,
                                        std::int64_t to) const {
  std::vector<LiveEvent> all;
  for (const LiveEvent& event : server.events()) {
    if (event.us >= from && event.us <= to) all.push_back(event);
  }
  for (std::size_t r = 0; r < windows_.size() && r < errors_.size(); ++r) {
    const auto& [began, ended] = windows_[r];
    if (began >= from && began <= to)
      all.push_back({began, "run " + std::to_string(r + 1) + " begins"});
    if (ended >= from && ended <= to) {
      all.push_back({ended, "run " + std::to_string(r + 1) + " ends\n" + errors_[r]});
    }
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const LiveEvent& a, const LiveEvent& b) { return a.us < b.us; });
  std::string text;
  for (std::size_t k = 0; k < all.size() && k < 40; ++k) {
    text += "    " + std::to_string(all[k].us / 1000) + " ms: " + all[k].what + "\n";
  }
  return text;
}

// Lines first to last, which went wrong alike: their file, rotation and
// time, the runs that counted them, and the time line from their writing
// to the rotation that moved them on (for lines counted twice: during the
// run that counted them again).
std::string LiveWriterRunTest::story(const LiveServer& server, std::size_t first,
                                     std::size_t last) const {
  const LiveLine& line = server.lines()[first];
  std::string text = "  lines " + std::to_string(first) + " to " + std::to_string(last) + " (" +
                     std::to_string(last - first + 1) + ", from " + line.host + "), " +
                     movedBy(server, line) + ", into the server's file " +
                     std::to_string(line.file) + ", done at " +
                     std::to_string(line.done_us / 1000) + " ms";
  const std::int64_t moved = carrierOf(server, line);
  std::int64_t from = std::min(moved, line.done_us) - 15000;
  std::int64_t to = std::max(moved, line.done_us) + 25000;
  auto counted = first_counted_.find(line.host);
  if (counted != first_counted_.end()) {
    text += "; counted first by run " + std::to_string(counted->second);
  }
  auto doubled = first_doubled_.find(line.host);
  if (doubled != first_doubled_.end()) {
    const auto& window = windows_[static_cast<std::size_t>(doubled->second - 1)];
    text += ", again by run " + std::to_string(doubled->second);
    from = window.first - 3000;
    to = window.second;
  }
  return text + "\n" + timeline(server, from, to);
}

// The stories of the first two stretches of consecutive lines that went
// wrong alike, for each way of going wrong.
std::string LiveWriterRunTest::stories(const LiveServer& server,
                                       const std::vector<std::size_t>& lines) const {
  auto again = [&](std::size_t i) {
    auto d = first_doubled_.find(server.lines()[i].host);
    return d == first_doubled_.end() ? 0 : d->second;
  };
  std::string text;
  std::map<std::string, int> told;
  for (std::size_t k = 0; k < lines.size();) {
    std::size_t end = k + 1;
    const std::string kind = movedBy(server, server.lines()[lines[k]]);
    while (end < lines.size() && lines[end] == lines[end - 1] + 1 &&
           again(lines[end]) == again(lines[k]) &&
           movedBy(server, server.lines()[lines[end]]) == kind) {
      ++end;
    }
    if (++told[kind] <= 2) text += story(server, lines[k], lines[end - 1]);
    k = end;
  }
  return text;
}

std::string describeBreakdown(const char* what, const std::map<std::string, long>& counts) {
  std::string text;
  for (const auto& [kind, n] : counts) {
    text += "  " + std::to_string(n) + " " + what + ", " + kind + "\n";
  }
  return text;
}

std::string LiveWriterRunTest::judge(const LiveServer& server, std::uint32_t seed) {
  long counted = 0;
  long split_lost = 0;
  long surplus = 0;
  long long_lines = 0;
  std::vector<std::size_t> lost;
  std::vector<std::size_t> doubled;
  std::map<std::string, long> lost_by;
  std::map<std::string, long> doubled_by;
  std::set<std::string> written;
  std::vector<std::string> split_tails;
  for (std::size_t i = 0; i < server.lines().size(); ++i) {
    const LiveLine& line = server.lines()[i];
    written.insert(line.host);
    long_lines += line.text.size() > 65536;
    if (line.split_at > 0) split_tails.push_back(line.text.substr(line.split_at));
    auto found = counts_.find(line.host);
    const unsigned long n = found == counts_.end() ? 0 : found->second;
    counted += static_cast<long>(n);
    if (n == 0 && line.split_at > 0) ++split_lost;
    if (n == 0 && line.split_at == 0) {
      lost.push_back(i);
      ++lost_by[movedBy(server, line)];
    }
    if (n > 1) {
      ++doubled_by[movedBy(server, line)];
      doubled.push_back(i);
      surplus += static_cast<long>(n) - 1;
    }
  }
  // The end of a line cut by copytruncate is the first line of the cut log,
  // which a run may take for a line of some site made of its first word.
  std::vector<std::string> strays;
  long stray_splits = 0;
  for (const auto& [site, n] : counts_) {
    if (written.count(site) != 0) continue;
    bool from_split = false;
    for (const std::string& tail : split_tails)
      from_split |= tail.compare(0, site.size(), site) == 0;
    if (from_split) {
      ++stray_splits;
    } else {
      strays.push_back(site);
    }
  }
  lost_ = static_cast<long>(lost.size());
  doubled_ = static_cast<long>(doubled.size());
  strays_ = static_cast<long>(strays.size());
  const RotationTally& t = server.tally();
  std::string figures =
      "seed " + std::to_string(seed) + ": " + std::to_string(runs_) + " runs, " +
      std::to_string(server.lines().size()) + " lines written (" + std::to_string(long_lines) +
      " over 64 KiB), " + std::to_string(counted) + " counted, " + std::to_string(lost.size()) +
      " lost, " + std::to_string(split_lost) + " lost to a copytruncate split (of " +
      std::to_string(split_tails.size()) + " split), " + std::to_string(doubled.size()) +
      " doubled (" + std::to_string(surplus) + " counts too many), " +
      std::to_string(strays.size()) + " sites never written (" + std::to_string(stray_splits) +
      " more from split lines); rotations: " + std::to_string(t.rename) + " rename, " +
      std::to_string(t.copytruncate) + " copytruncate, " + std::to_string(t.delayed) +
      " of them with delaycompress; " + std::to_string(t.compressions) + " compressions\n";
  std::string details =
      describeBreakdown("doubled", doubled_by) + describeBreakdown("lost", lost_by);
  if (!doubled.empty()) details += "doubled:\n" + stories(server, doubled);
  if (!lost.empty()) details += "lost:\n" + stories(server, lost);
  for (std::size_t k = 0; k < strays.size() && k < 4; ++k)
    details += "  never written: " + strays[k] + "\n";
  if (!details.empty() || !messages_.empty()) {
    details += "standard error of the runs:\n";
    for (const auto& [message, n] : messages_)
      details += "  " + std::to_string(n) + "x " + message + "\n";
  }
  details_ = details;
  return figures;
}

TEST_F(LiveWriterRunTest, EveryLineCountsOnceWhileRotationsRaceTheRuns) {
  std::uint32_t seed = kFixedSeed;
  int target = kRuns;
  const char* given = std::getenv("HITCOVE_TEST_SEED");
  if (given != nullptr && *given != '\0') {
    seed = testing_support::testSeed();
    target = kLongerRuns;
  } else {
    std::printf("%u runs with the fixed seed %u; HITCOVE_TEST_SEED=N runs %d with seed N\n", kRuns,
                kFixedSeed, kLongerRuns);
  }
  LiveServer server(site_, seed, start_);
  std::atomic<bool> stop{false};
  std::atomic<bool> abandon{false};
  std::atomic<bool> served{false};
  RunCount runs;
  std::string thrown;  // by the writer (a gzip that failed)
  std::thread writer([&] {
    try {
      server.serve(stop, abandon, runs);
    } catch (const std::exception& e) {
      thrown = e.what();
    }
    served = true;
  });
  bool completed = true;
  while (completed && !served.load()) {
    if (runs_ >= target) stop = true;
    ++runs.begun;
    completed = runOnce();
    runs.ended = runs_;
  }
  abandon = !completed;
  writer.join();
  ASSERT_TRUE(completed);
  ASSERT_EQ(thrown, "");
  ASSERT_EQ(server.failure(), "");
  // All quiet: what is left unread is read now.
  ASSERT_TRUE(runOnce());
  ASSERT_TRUE(runOnce());
  EXPECT_EQ(last_errors_, "");

  const std::string figures = judge(server, seed);
  std::printf("%s%s", figures.c_str(), details_.c_str());
  EXPECT_EQ(lost_, 0) << figures;
  EXPECT_EQ(doubled_, 0) << figures;
  EXPECT_EQ(strays_, 0) << figures;
  // The test proves something only when both kinds of rotation met runs.
  EXPECT_GE(runs_, target);
  EXPECT_GT(server.tally().rename, 0);
  EXPECT_GT(server.tally().copytruncate, 0);
}

}  // namespace
