/*
 * Builds throwaway installations for tests that start the real hitcove binary, and supplies the
 * log lines, lock contention and expected console text those tests compare against. A Site creates
 * its directories on construction, but configure() has to write hitcove.cfg before editConfig()
 * can change it. Both kinds of run end in runWith(), and the resulting files are read back from
 * the work directory. LockHolder forks a child that keeps a flock, with one pipe reporting the
 * outcome and another ending the child. The JSON and dump helpers instead build shell command
 * lines, so paths pass through shellQuoted() before reaching popen.
 */
#include "tests/e2e/e2e_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace e2e {

using testing_support::RunOptions;
using testing_support::RunResult;

Site::Site() {
  ::mkdir(logs().c_str(), 0755);
  ::mkdir(work().c_str(), 0755);
  ::mkdir(html().c_str(), 0755);
}

void Site::configure(const std::vector<std::string>& log_names, const std::string& extra) {
  std::string text = "# test configuration\n";
  text += "WWW_LOG_DIRECTORY: \"" + logs() + "\"\n";
  text += "WORK_DIRECTORY: \"" + work() + "\"\n";
  text += "HTML_DIRECTORY: \"" + html() + "\"\n";
  text += "WWW_LOG_LIST:";
  // Each name brings its own leading space: a.log and b.log give "WWW_LOG_LIST: a.log b.log".
  for (const std::string& n : log_names) text += " " + n;
  text += "\nWWW_LOG_TYPE: default\nUSER_ID: jdoe\nOUTPUT_HTML: stats.html\n";
  // Appended verbatim, so each extra line must bring its own newline.
  text += extra;
  testing_support::writeFile(work() + "/hitcove.cfg", text);
}

RunResult Site::run(const std::string& now) const {
  RunOptions options;
  options.cwd = work();
  options.env = {{"PATH", "/usr/bin:/bin"}};
  options.fake_time = now;
  return runWith(options);
}

RunResult Site::runWith(const RunOptions& options) const {
  return testing_support::runHitcove(options);
}

// Reads the page where it is built; the copy in html() has to be read separately.
std::string Site::page() const { return testing_support::readFile(work() + "/stats.html"); }

std::string Site::database() const { return testing_support::readFile(work() + "/hitcove.db"); }

void editConfig(const Site& site, const std::string& from, const std::string& to) {
  std::string path = site.work() + "/hitcove.cfg";
  std::string text = testing_support::readFile(path);
  std::size_t at = text.find(from);
  // On failure ASSERT_NE returns from this function only: the file stays as it was, and the caller
  // carries on.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  testing_support::writeFile(path, text);
}

std::string expand(const Site& site, std::string text) {
  const std::pair<std::string, std::string> names[] = {{"{logs}", site.logs()},
                                                       {"{work}", site.work()},
                                                       {"{html}", site.html()},
                                                       {"{root}", site.root()}};
  for (const auto& [key, value] : names) {
    // The search restarts at the beginning after each replacement, so a directory path must not
    // contain its own placeholder or the loop would never end.
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

LockHolder::LockHolder(const std::string& path, const std::string& content) {
  testing_support::writeFile(path, content);
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // The child must drop its copy of release's write end: read() reports end of file only once
  // every write end is closed, and its own copy would keep it waiting forever.
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    int fd = ::open(path.c_str(), O_RDONLY);
    // LOCK_NB turns a lock already held elsewhere into an immediate 'n' instead of a hang; a
    // failed open gives 'n' too.
    char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    (void)!::write(ready[1], &held, 1);
    // Holds on until the test closes its end (or ends itself).
    char c;
    // A signal only restarts the wait; end of file (0) leaves the loop. _exit then skips the exit
    // handlers and stdio buffers inherited from the test process.
    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_fd_ = release[1];
  pollfd p = {ready[0], POLLIN, 0};
  char held = 'n';
  // Waits at most 30 seconds. A timeout, or a child that dies without writing, leaves holding_
  // false, so tests should check holding() before relying on the lock.
  if (::poll(&p, 1, 30000) == 1 && ::read(ready[0], &held, 1) == 1) holding_ = held == 'y';
  ::close(ready[0]);
}

LockHolder::~LockHolder() {
  // Closing comes before waiting, because the child stays blocked in read() until this end is
  // gone.
  if (release_fd_ >= 0) ::close(release_fd_);
  if (pid_ > 0) testing_support::waitHitcove(pid_, 30);
}

void LockHolder::kill() {
  // Also guards a second call: pid_ is -1 by then, and ::kill(-1, ...) would signal every process
  // the user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  testing_support::waitHitcove(pid_);
  // Stops the destructor from waiting for this child again; release_fd_ is still closed there.
  pid_ = -1;
  holding_ = false;
}

std::string logLine(const std::string& host, const std::string& when, const std::string& path,
                    const std::string& referrer) {
  return host + " - - [" + when + " +0000] \"GET " + path + " HTTP/1.1\" 200 512 \"" + referrer +
         "\" \"Mozilla/5.0 (X11; Linux x86_64)\"\n";
}

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quote, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

namespace {

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return result;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) result.out.append(buf.data(), n);
  int raw = ::pclose(p);
  // Death by signal gives -1, the same as a failed popen; a command the shell cannot find gives
  // 127.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return result;
}

}  // namespace

std::string jsonCheckPython() {
  // The static initializer probes once per process, and later calls reuse the answer. The python3
  // on PATH is tried first.
  static const std::string found = [] {
    for (const char* python : {"python3", "/usr/bin/python3"}) {
      std::string probe = std::string(python) + " -c 'import jsonschema' >/dev/null 2>&1";
      if (std::system(probe.c_str()) == 0) return std::string(python);
    }
    return std::string();
  }();
  return found;
}

bool jsonschemaRequired() {
  const char* value = std::getenv("HITCOVE_REQUIRE_JSONSCHEMA");
  // Only the exact value 1 counts; "true" or "01" is the same as unset.
  return value != nullptr && std::string(value) == "1";
}

CommandResult runJsonCheck(const std::string& args) {
  // Needs a non-empty jsonCheckPython(); otherwise the script path itself becomes the command.
  // args reaches the shell unchanged.
  return runCommand(jsonCheckPython() + " " +
                    shellQuoted(std::string(HITCOVE_SOURCE_DIR) + "/tests/e2e/json_check.py") +
                    " " + args);
}

std::string schemaPath() { return std::string(HITCOVE_SOURCE_DIR) + "/docs/hitcove.schema.json"; }

int dumpJson(const std::string& db_path, const std::string& out_path) {
  // The redirection leaves the captured output empty, so only the status is of use. The shell
  // creates or truncates out_path even if the dump then fails.
  return runCommand(std::string(HITCOVE_DUMP_BIN) + " --json " + shellQuoted(db_path) + " > " +
                    shellQuoted(out_path))
      .status;
}

std::string fullTranscript(const Site& site, unsigned long found, unsigned long today_unique,
                           unsigned long today_total, unsigned long unique, unsigned long total) {
  // Today's pair comes before the overall pair: found 2, then 1, 2, 5, 9 reads "2 found", "Unique
  // visits today: 1 (2 total)" and "Unique visits: 5 (9 total)".
  return "\nLoading the configuration...Done!\n"
         "Checking for another running copy...Done!\n"
         "Loading the site database...Done!\n"
         "Processing new logfile entries..." +
         std::to_string(found) +
         " found - Done!\n"
         "Saving the new site database...Done!\n"
         "Building HTML page...Done!\n"
         "Copying HTML page to " +
         site.html() +
         "/stats.html...Done!\n"
         "\nPage Statistics Summary:\n"
         "   Unique visits today: " +
         std::to_string(today_unique) + " (" + std::to_string(today_total) +
         " total)\n"
         "   Unique visits: " +
         std::to_string(unique) + " (" + std::to_string(total) + " total)\n";
}

}  // namespace e2e
