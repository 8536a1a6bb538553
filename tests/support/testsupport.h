// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, and running the real hitcove binary as a user would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// A fresh directory below $TMPDIR (or /tmp), removed with all it holds when
// the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path()/name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
void appendFile(const std::string& path, const std::string& content);
// The whole file; an empty string when it cannot be read.
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);
// Mode bits (st_mode & 07777) of a file, -1 when it does not exist.
int fileMode(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> listDir(const std::string& path);
// prefix followed by the decimal digits of n ("s" and 12 give "s12"). Built
// by appending: GCC 12 warns (-Wrestrict) about "s" + std::to_string(n).
std::string numbered(const char* prefix, long n);
// A binary file's bytes written out by hand, so that a fault in the
// program's encoder or checksum cannot hide in both: little-endian integers,
// the CRC-32 a bit at a time as its polynomial defines it, and body with
// that CRC after it.
std::string le16(unsigned v);
std::string le32(std::uint32_t v);
std::string le64(std::uint64_t v);
std::uint32_t bitwiseCrc32(const std::string& bytes);
std::string withChecksum(const std::string& body);
// text as one gzip member, the way gzip and logrotate's compress write it.
std::string gzipOf(const std::string& text);
// Seconds since 1970 of a UTC date and time, for a frozen clock.
std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second);
// A fixture file from tests/fixtures.
std::string fixturePath(const std::string& name);

// The seed of a randomized test: HITCOVE_TEST_SEED when it is set, so that a
// failed run can be replayed, else a fresh one. Prints the line that replays
// it on standard output ("Suite.Test: HITCOVE_TEST_SEED=12345 to replay"),
// which ctest shows with a failure. A HITCOVE_TEST_SEED that is no decimal
// number below 2^32 fails the test and a fresh seed is used.
std::uint32_t testSeed();

struct RunResult {
  int status = -1;         // exit status 0 to 255, or -1 when it did not exit
  int signal = 0;          // the signal that ended it, if any
  std::string output;      // standard output
  std::string errors;      // standard error
  bool timed_out = false;  // killed (SIGKILL) for running past its time limit
};

struct RunOptions {
  std::string cwd;                                       // directory to run in
  std::vector<std::pair<std::string, std::string>> env;  // the whole environment
  std::string fake_time;  // "YYYY-MM-DD hh:mm:ss" local time, frozen; empty = real clock
  std::string timezone = "UTC";
  // Largest file the run may write, in bytes (RLIMIT_FSIZE, with SIGXFSZ
  // ignored so that a longer write fails with EFBIG as on a full disk);
  // 0 = no limit.
  long long file_size_limit = 0;
  // When 0 or more: the child waits until it has read one byte from this
  // descriptor before it starts the binary, so that several runs started
  // this way are let go at once by one write of as many bytes.
  int start_gate_fd = -1;
  // startHitcove only: standard output goes to this file instead of being
  // discarded, and standard error to error_file (or output_file + ".err");
  // the same name for both puts them into one file, in the order written.
  std::string output_file;
  std::string error_file;
  // The arguments after the program's name.
  std::vector<std::string> args;
  // The program to run; empty: hitcoveBinary().
  std::string binary;
  // When 0 or more (the tests run as root): the run acts as this user and
  // group, with exactly the supplementary groups of extra_groups, as an
  // owner without root's rights would.
  long run_as_user = -1;
  long run_as_group = -1;
  std::vector<unsigned> extra_groups;
  // runHitcove only: a run still going after this many seconds is killed and
  // marked timed_out, so that a hang fails a test instead of blocking it; 0 = no limit.
  int time_limit = 0;
};

// The path of the hitcove binary under test ($HITCOVE_BIN).
std::string hitcoveBinary();
// Runs the binary with exactly the given environment (plus TZ and, for a
// fake clock, libfaketime) and waits for it.
RunResult runHitcove(const RunOptions& options);
// Starts the binary with its output discarded and returns its process id.
int startHitcove(const RunOptions& options);
// Waits for a started run; output stays empty.
RunResult waitHitcove(int pid);
// Waits at most time_limit seconds, then kills the run and marks it timed_out.
RunResult waitHitcove(int pid, int time_limit);

}  // namespace testing_support
