/*
 * Gives tests scratch directories, file access, hand-encoded bytes, replayable seeds and a way to
 * run a binary as a child process. Each run goes through forkHitcove, which prepares environment
 * and arguments, forks, and sets up the child's descriptors, limits and user before execve.
 * runHitcove reads both pipes to their ends and then waits, while startHitcove returns the process
 * id at once and leaves the waiting to waitHitcove. resultOf turns the wait status into a
 * RunResult. A failed pipe or fork throws in the parent; a failed step in the child shows as an
 * exit status from 120 to 123.
 */
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/hitcove-test-XXXXXX";
  // mkdtemp writes the chosen name over the XXXXXX in place, so it needs a writable,
  // NUL-terminated buffer.
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make everything writable again first, in case a test took rights away.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The rights are restored before the iterator's next increment, which is the step that opens
    // this directory to descend into it.
    if (it->is_directory(ec)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(path_.c_str(), 0700);
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

void appendFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << content;
  if (!out) throw std::runtime_error("cannot append to " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool pathExists(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return ::lstat(path.c_str(), &st) == 0;
}

int fileMode(const std::string& path) {
  struct stat st;
  // Unlike pathExists, this follows symbolic links and gives the mode of the target.
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* d = ::opendir(path.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        names.emplace_back(e->d_name);
      }
    }
    ::closedir(d);
  }
  // readdir promises no order; sorting lets a test compare the list with a fixed one.
  std::sort(names.begin(), names.end());
  return names;
}

std::string gzipOf(const std::string& text) {
  z_stream z{};
  // Window bits of 15 plus 16 make zlib write a gzip header and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string in = text;
  // The input is compressed by a single deflate call, so the buffer must hold the whole member.
  // The extra 1024 bytes leave room for the header and trailer, and for text that does not shrink.
  std::string out(text.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::int64_t utcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // struct tm counts years from 1900 and months from 0: March 2024 is stored as 124 and 2. timegm
  // reads the fields as UTC whatever TZ says.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return static_cast<std::int64_t>(::timegm(&tm));
}

std::string numbered(const char* prefix, long n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

std::string le16(unsigned v) {
  // Only the low 16 bits are kept: 0x1234 gives the bytes 34 12.
  return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)};
}

std::string le64(std::uint64_t v) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
  return out;
}

// v is widened with zeros, so its own four bytes come first in le64's eight: 1 gives 01 00 00 00.
std::string le32(std::uint32_t v) { return le64(v).substr(0, 4); }

std::uint32_t bitwiseCrc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // Bits are taken lowest first, so the constant is the CRC-32 polynomial in reversed bit order.
    // With the all-ones start and the final inversion, "123456789" gives 0xCBF43926 and empty
    // input gives 0.
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return ~crc;
}

std::string withChecksum(const std::string& body) { return body + le32(bitwiseCrc32(body)); }

std::string fixturePath(const std::string& name) {
  return std::string(HITCOVE_FIXTURE_DIR) + "/" + name;
}

std::uint32_t testSeed() {
  std::uint32_t seed = std::random_device()();
  const char* given = std::getenv("HITCOVE_TEST_SEED");
  if (given != nullptr && *given != '\0') {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left from an
    // earlier call would look like a failure.
    errno = 0;
    const unsigned long long value = std::strtoull(given, &end, 10);
    // strtoull itself accepts leading spaces and signs, and would turn "-1" into a huge value, so
    // the first character must be a digit. The end check refuses "12x", errno refuses numbers too
    // large for 64 bits, and the last comparison refuses 4294967296.
    if (*given < '0' || *given > '9' || *end != '\0' || errno != 0 || value > UINT32_MAX) {
      ADD_FAILURE() << "HITCOVE_TEST_SEED=" << given
                    << " is no seed (a decimal number below 2^32); a fresh one is used";
    } else {
      seed = static_cast<std::uint32_t>(value);
    }
  }
  // This is null when no test is running, and the line then says "a test" instead of a name.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::printf("%s%s%s: HITCOVE_TEST_SEED=%lu to replay\n",
              test != nullptr ? test->test_suite_name() : "", test != nullptr ? "." : "",
              test != nullptr ? test->name() : "a test", static_cast<unsigned long>(seed));
  // Flushed at once, so that the seed is still shown if the test crashes later.
  std::fflush(stdout);
  return seed;
}

std::string hitcoveBinary() {
  const char* bin = std::getenv("HITCOVE_BIN");
  // execve does not search PATH, so a relative name is looked up from the run's working directory,
  // after the child's chdir to options.cwd.
  return bin != nullptr ? bin : "hitcove";
}

namespace {

std::string findFaketimeLibrary() {
  for (const char* p : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                        "/usr/lib/faketime/libfaketime.so.1"}) {
    if (::access(p, R_OK) == 0) return p;
  }
  return "";
}

}  // namespace

namespace {

std::vector<std::string> environmentOf(const RunOptions& options) {
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  env_strings.push_back("TZ=" + options.timezone);
  // libfaketime is preloaded before a sanitizer runtime.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    // The caller's own options are kept and the link order check is switched off after them.
    // Without this, AddressSanitizer would stop the program at startup because its runtime is not
    // the first library loaded.
    env_strings.push_back(std::string("ASAN_OPTIONS=") + asan + ":verify_asan_link_order=0");
  } else {
    env_strings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  if (const char* ubsan = std::getenv("UBSAN_OPTIONS"))
    env_strings.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
  if (!options.fake_time.empty()) {
    std::string lib = findFaketimeLibrary();
    // Thrown before the fork, so the test gets an error instead of a run on the real clock.
    if (lib.empty()) throw std::runtime_error("libfaketime is not installed (package faketime)");
    env_strings.push_back("LD_PRELOAD=" + lib);
    env_strings.push_back("FAKETIME=" + options.fake_time);
    // Only the wall clock is faked; the monotonic clock keeps running, so waits measured on it
    // still end.
    env_strings.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
  }
  return env_strings;
}

// Starts the binary with its standard output on out_fd and its standard
// error on err_fd; the child closes the descriptors in close_fds.
pid_t forkHitcove(const RunOptions& options, int out_fd, int err_fd,
                  const std::vector<int>& close_fds) {
  // envp points into these strings, and argv later into bin and args, so none of them may change
  // before execve. They are copies because execve takes pointers to non-const characters.
  std::vector<std::string> env_strings = environmentOf(options);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string bin = options.binary.empty() ? hitcoveBinary() : options.binary;
  std::vector<std::string> args = options.args;
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    for (int fd : close_fds) {
      if (fd >= 0) ::close(fd);
    }
    if (out_fd > 2) ::close(out_fd);
    if (err_fd > 2 && err_fd != out_fd) ::close(err_fd);
    // Each failed step has its own exit status: 120 for the directory, 122 for the size limit, 123
    // for the change of user and 121 when execve returns.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(120);
    if (options.file_size_limit > 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      ::signal(SIGXFSZ, SIG_IGN);
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(122);
    }
    if (options.start_gate_fd >= 0) {
      char c;
      // Only an interrupted read is repeated. End of file lets the child go on just as a byte
      // does, so closing the gate's write end also releases it.
      while (::read(options.start_gate_fd, &c, 1) < 0 && errno == EINTR) {
      }
      ::close(options.start_gate_fd);
    }
    if (options.run_as_user >= 0) {
      std::vector<gid_t> groups(options.extra_groups.begin(), options.extra_groups.end());
      // The order matters: setuid comes last because setting the groups needs the root rights it
      // gives up.
      if (::setgroups(groups.size(), groups.data()) != 0 ||
          ::setgid(static_cast<gid_t>(options.run_as_group)) != 0 ||
          ::setuid(static_cast<uid_t>(options.run_as_user)) != 0) {
        ::_exit(123);
      }
    }
    std::vector<char*> argv{bin.data()};
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execve(bin.c_str(), argv.data(), envp.data());
    ::_exit(121);
  }
  return pid;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline for poll: -1 (no limit) when limited is false.
int msLeft(bool limited, Clock::time_point deadline) {
  if (!limited) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Less than a millisecond left becomes 0, so poll returns at once instead of waiting.
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads both pipes to their ends into out and err (err_fd may be -1); past
// the time limit the run is killed, and true is returned.
bool drainPipes(int pid, int out_fd, int err_fd, int time_limit, std::string* out,
                std::string* err) {
  bool limited = time_limit > 0;
  bool killed = false;
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(time_limit);
  // Both pipes are polled together: reading one to its end first could hang, with the child
  // blocked on writing to the other once that is full. poll skips an entry whose descriptor is
  // negative, which is how a finished pipe is retired.
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* into[2] = {out, err};
  char buf[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // After the kill the wait has no limit, since the closed pipes end the loop; what the run
    // wrote before is still collected.
    int n = ::poll(fds, 2, msLeft(limited && !killed, deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) {
      ::kill(pid, SIGKILL);
      killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hangup alone makes read return 0, which
      // retires the pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        fds[i].fd = -1;
        continue;
      }
      into[i]->append(buf, static_cast<std::size_t>(got));
    }
  }
  return killed;
}

RunResult resultOf(pid_t pid, int wstatus) {
  // A run ended by a signal keeps status -1 and one that exited keeps signal 0, so exit status 9
  // and SIGKILL stay distinct.
  RunResult result;
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
    // libfaketime names a shared memory segment and a semaphore after its
    // process and removes them at exit; a run killed leaves them, and the
    // next process given the same id fails to start ("shm_open failed:
    // File exists") once the process ids come round again.
    for (const char* name : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"}) {
      ::unlink((std::string(name) + std::to_string(pid)).c_str());
    }
  }
  return result;
}

}  // namespace

RunResult runHitcove(const RunOptions& options) {
  int out[2];
  int err[2] = {-1, -1};
  if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
  // The parent must drop its copies of the write ends after the fork. While one stayed open,
  // drainPipes would never see the end of that pipe.
  pid_t pid = forkHitcove(options, out[1], err[1], {out[0], err[0]});
  ::close(out[1]);
  ::close(err[1]);
  RunResult result;
  bool killed = drainPipes(pid, out[0], err[0], options.time_limit, &result.output, &result.errors);
  ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  // Waiting comes after draining: a child with more output than a pipe holds cannot exit until
  // someone reads it.
  RunResult waited = waitHitcove(pid);
  result.status = waited.status;
  result.signal = waited.signal;
  result.timed_out = killed;
  return result;
}

// The caller has to pass the returned id to waitHitcove, which also reaps the child.
int startHitcove(const RunOptions& options) {
  int out = options.output_file.empty()
                ? ::open("/dev/null", O_WRONLY)
                : ::open(options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string error_file = options.error_file;
  if (error_file.empty() && !options.output_file.empty()) error_file = options.output_file + ".err";
  // Both streams into one file share one descriptor, as a shell's 2>&1 makes.
  int err = error_file.empty() ? ::open("/dev/null", O_WRONLY)
            : error_file == options.output_file
                ? out
                : ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = forkHitcove(options, out, err, {});
  ::close(out);
  if (err != out) ::close(err);
  return static_cast<int>(pid);
}

RunResult waitHitcove(int pid) {
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  return resultOf(pid, wstatus);
}

RunResult waitHitcove(int pid, int time_limit) {
  Clock::time_point deadline = Clock::now() + std::chrono::seconds(time_limit);
  int wstatus = 0;
  while (Clock::now() < deadline) {
    pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
    // With WNOHANG, waitpid returns 0 while the child still runs, and the loop looks again after 5
    // ms.
    if (done == pid) return resultOf(pid, wstatus);
    if (done < 0 && errno != EINTR) return RunResult();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGKILL);
  // The child has not been reaped yet, so its id cannot belong to another process when the signal
  // is sent. If it exited just before, its real status is kept, but timed_out is set all the same.
  RunResult result = waitHitcove(pid);
  result.timed_out = true;
  return result;
}

}  // namespace testing_support
