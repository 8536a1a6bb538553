// The tally file's decoder on arbitrary bytes, as they come and with a
// checksum that holds appended (so that the fuzzer reaches the tallies
// behind it). A file is taken whole or not at all: the result is LOADED or
// DAMAGED, nothing is handed out for a damaged file, every tally handed out
// keeps the limits (a kind of program, a name of 1 to 63 bytes, sites no
// more than requests nor than a set holds, a kept set of exactly its sites),
// and a file that loads is exactly what the encoder writes for what was
// decoded. Loaded into memory and counted on no later than their newest
// time, the tallies save to a file that loads again with that newest time,
// the cut-off the loader hands out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/coding.h"
#include "common/diagnostics.h"
#include "core/settings.h"
#include "platform/env.h"
#include "records/botfile.h"
#include "records/botformat.h"
#include "tests/support/memoryenv.h"

namespace {

const std::string kFile = std::string("/work/") + kBotsName;

void checkTally(const BotFileTallyEntry& e) {
  const BotTallyEntry& t = e.tally;
  if (t.kind == AGENT_PERSON || t.kind >= kAgentKinds || t.agent.empty() ||
      t.agent.size() > botformat::kMaxAgentName || t.requests == 0 || t.sites > t.requests ||
      t.sites > botformat::kMaxSitesPerTally ||
      e.site_hashes.size() != (e.sites_kept ? t.sites : 0)) {
    std::abort();
  }
}

// Loaded, counted on and saved, the tallies are a file that loads again.
void checkInMemory(testing_support::MemoryEnv* memory, std::uint64_t key, const TimeStamp& newest,
                   const std::vector<BotFileTallyEntry>& tallies, const std::string& bytes) {
  memory->clear();
  memory->putFile(kFile, bytes);
  if (!loadBotsFile(key).isOk()) std::abort();
  std::vector<BotTallyEntry> listed = listBotTallies();
  if (listed.size() != tallies.size()) std::abort();
  TimeStamp loaded{};
  if (findLoadedNewestTally(&loaded) != !tallies.empty() ||
      (!tallies.empty() && compareTimeStamps(&loaded, &newest) != 0)) {
    std::abort();
  }
  for (const BotFileTallyEntry& e : tallies) {
    if (tallyBotRequest(e.tally.date, e.tally.kind, e.tally.agent, "fuzz.example") != 0) {
      std::abort();
    }
  }
  if (!saveBotsFile(key).isOk()) std::abort();
  std::uint64_t saved_key = 0;
  TimeStamp saved_newest{};
  std::vector<BotFileTallyEntry> saved;
  if (decodeBots(memory->fileContent(kFile), &saved_key, &saved_newest, &saved) != BOTS_LOADED ||
      saved_key != key || saved.size() != tallies.size() ||
      compareTimeStamps(&saved_newest, &newest) != 0 || memory->openCount() != 0) {
    std::abort();
  }
}

void check(testing_support::MemoryEnv* memory, const std::string& bytes) {
  std::uint64_t key = 0;
  TimeStamp newest{};
  std::vector<BotFileTallyEntry> tallies(1);
  std::string problem;
  Int rc = decodeBots(bytes, &key, &newest, &tallies, &problem);
  if (rc != BOTS_LOADED) {
    if (rc != BOTS_DAMAGED || !tallies.empty() || problem.empty()) std::abort();
    return;
  }
  for (const BotFileTallyEntry& e : tallies) checkTally(e);
  if (encodeBots(key, newest, tallies) != bytes) std::abort();
  checkInMemory(memory, key, newest, tallies, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing_support::MemoryEnv* memory = [] {
    auto* e = new testing_support::MemoryEnv;
    platform::setEnv(e);
    resetSettings();
    copyText(work_dir, kTextSize, "/work");
    setDiagnosticSink([](const std::string&) {});
    return e;
  }();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  check(memory, bytes);
  unsigned char crc[4];
  encodeFixed32(crc, extendCrc32(0, bytes.data(), bytes.size()));
  bytes.append(reinterpret_cast<const char*>(crc), sizeof crc);
  check(memory, bytes);
  return 0;
}
