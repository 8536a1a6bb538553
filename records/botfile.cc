// Invariants:
// 1. Every tally in memory keeps the file's limits (records/botformat.h):
//    at most kMaxAgentsPerDay named agents a day and kMaxNamedTallies over
//    all days, an agent name of 1 to kMaxAgentName bytes, at most kMaxDays
//    days, at most kMaxSitesPerTally hashes a set and kMaxSiteHashes in all
//    sets. So what is saved always loads.
// 2. A tally whose set is kept counts exactly the hashes in it: sites is the
//    set's size. A tally whose set was given up keeps its sites figure.
// 3. Every byte of the file goes through common/coding.h; a file is taken
//    only whole: the magic, the version, every field within its limits, the
//    order of the tallies and of the hashes, and the checksum must hold,
//    else nothing of it is used. One set of tallies has one encoding.
// 4. The file is replaced like "hitcove.pos", through a temporary file,
//    synced: after a crash it is the previous complete file or the new one.
// 5. newest is the time of the newest request tallied since the tallies
//    started (loaded ones too), none exactly when there is no tally, so
//    what is saved always loads. loaded_newest is the newest time of the
//    file loaded, none when no file belonging to the database was: it stays
//    for the run, the cut-off of the requests read again.
// 6. Counting a request looks up its day (the last one used first) and its
//    tally among the day's recent ones, else by hash; a recent one is taken
//    only when its kind and name are the request's. It allocates only for a
//    new day, a new tally or a set that grows.
#include "records/botfile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <unordered_map>

#include "common/checksum.h"
#include "common/coding.h"
#include "common/diagnostics.h"
#include "common/warning.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/filewriter.h"
#include "records/botformat.h"
#include "records/recordreader.h"
#include "records/sitetool.h"

using namespace botformat;  // NOLINT(google-build-using-namespace)

namespace {

constexpr std::uint32_t kNoTally = std::numeric_limits<std::uint32_t>::max();
constexpr const char* kStartAgain = "the tallies of programs' requests start again";

// Spreads a hash's bits over the low ones that pick a slot (FNV-1a leaves
// them poorly mixed).
std::uint64_t mixHash(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// The site hashes of one tally: open addressing, 0 marks a free slot (no
// site hashes to 0, see hashBotSite), at most half the slots used.
class SiteHashSet {
 public:
  std::size_t size() const { return count_; }
  // true when h was not in the set and now is; throws std::bad_alloc.
  bool insert(std::uint64_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mixHash(h) & mask;; i = (i + 1) & mask) {
      if (slots_[i] == h) return false;
      if (slots_[i] == 0) {
        slots_[i] = h;
        ++count_;
        return true;
      }
    }
  }
  std::vector<std::uint64_t> sorted() const {
    std::vector<std::uint64_t> out;
    out.reserve(count_);
    for (std::uint64_t h : slots_) {
      if (h != 0) out.push_back(h);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  void release() {
    std::vector<std::uint64_t>().swap(slots_);
    count_ = 0;
  }

 private:
  void grow() {
    std::vector<std::uint64_t> old(std::max<std::size_t>(8, slots_.size() * 2), 0);
    old.swap(slots_);
    count_ = 0;
    for (std::uint64_t h : old) {
      if (h != 0) insert(h);
    }
  }

  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

struct TallyBlock {
  AgentKind kind = AGENT_OTHER;
  std::string agent;
  Ulong requests = 0;
  Ulong sites = 0;
  bool sites_kept = true;
  SiteHashSet set;
  std::uint32_t next = kNoTally;  // the next tally of the same key hash
};

// The tallies of a day found last, by their kind and the address of the
// agent name asked with: a program's name comes from where its verdict is
// kept, the same place each time, so its next request finds its tally in
// one comparison. The address only picks the slot; the tally is taken
// when its kind and name are the ones asked for.
constexpr int kRecentTallyBits = 6;
constexpr std::size_t kRecentTallies = std::size_t{1} << kRecentTallyBits;

struct DayBlock {
  DayBlock() { recent.fill(kNoTally); }
  std::vector<TallyBlock> tallies;
  std::unordered_map<std::uint64_t, std::uint32_t> index;  // key hash to first tally
  std::size_t named = 0;
  std::size_t hashes = 0;
  std::array<std::uint32_t, kRecentTallies> recent{};
};

struct BotStateBlock {
  std::map<std::uint64_t, DayBlock> days;  // by date key
  std::size_t named = 0;
  std::size_t hashes = 0;
  std::uint64_t last_key = kNoDateKey;
  DayBlock* last_day = nullptr;
  TimeStamp newest{};  // all fields 0: none
  TimeStamp loaded_newest{};
};

BotStateBlock state;

bool isOtherPrograms(std::string_view agent) { return agent == kOtherPrograms; }

bool isTallyDate(const TimeStamp& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31;
}

// A time that a newest request's time can be: a tally's date and a time of
// day a log line can hold.
bool isTallyTime(const TimeStamp& t) {
  return isTallyDate(t) && t.hour <= 23 && t.minute <= 59 && t.second <= 60;
}

bool isNoTime(const TimeStamp& t) {
  return t.year == 0 && t.month == 0 && t.day == 0 && t.hour == 0 && t.minute == 0 && t.second == 0;
}

// A request tallied on a tally date whose time of day no log line can hold
// moves the newest time no further than its day's start.
void noteNewest(const TimeStamp& when) {
  const TimeStamp t = isTallyTime(when) ? when : dateOfKey(dateKeyOf(when));
  if (isNoTime(state.newest) || compareTimeStamps(&t, &state.newest) > 0) state.newest = t;
}

std::uint64_t tallyKeyHash(AgentKind kind, std::string_view agent) {
  unsigned char k = kind;
  return extendFnv64(extendFnv64(kFnvStart, &k, 1), agent.data(), agent.size());
}

void dropDay(std::map<std::uint64_t, DayBlock>::iterator it) {
  state.named -= it->second.named;
  state.hashes -= it->second.hashes;
  if (state.last_day == &it->second) {
    state.last_day = nullptr;
    state.last_key = kNoDateKey;
  }
  state.days.erase(it);
}

// The day of date key, made when new; null when it is older than every day
// kept and there are as many days as can be kept.
DayBlock* findDay(std::uint64_t key) {
  if (key == state.last_key && state.last_day != nullptr) return state.last_day;
  auto it = state.days.find(key);
  if (it == state.days.end()) {
    if (state.days.size() >= kMaxDays) {
      if (key < state.days.begin()->first) return nullptr;
      dropDay(state.days.begin());
    }
    it = state.days.try_emplace(key).first;
  }
  state.last_key = key;
  state.last_day = &it->second;
  return state.last_day;
}

TallyBlock* lookTally(DayBlock* day, std::uint64_t key_hash, AgentKind kind,
                      std::string_view agent) {
  auto it = day->index.find(key_hash);
  if (it == day->index.end()) return nullptr;
  for (std::uint32_t i = it->second; i != kNoTally; i = day->tallies[i].next) {
    TallyBlock& t = day->tallies[i];
    if (t.kind == kind && t.agent == agent) return &t;
  }
  return nullptr;
}

// A new tally, linked into the day's index; throws std::bad_alloc and then
// leaves the day as it was.
TallyBlock* addTally(DayBlock* day, std::uint64_t key_hash, AgentKind kind,
                     std::string_view agent) {
  TallyBlock t;
  t.kind = kind;
  t.agent.assign(agent);
  day->tallies.push_back(std::move(t));
  auto at = static_cast<std::uint32_t>(day->tallies.size() - 1);
  try {
    auto [it, added] = day->index.try_emplace(key_hash, at);
    if (!added) {
      day->tallies[at].next = it->second;
      it->second = at;
    }
  } catch (const std::bad_alloc&) {
    day->tallies.pop_back();
    throw;
  }
  if (!isOtherPrograms(agent)) {
    ++day->named;
    ++state.named;
  }
  return &day->tallies[at];
}

std::uint32_t& recentTally(DayBlock* day, AgentKind kind, std::string_view agent) {
  const std::uint64_t at = reinterpret_cast<std::uintptr_t>(agent.data()) ^ kind;
  return day->recent[(at * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentTallyBits)];
}

// The tally of the agent, or of the other programs of its kind when no more
// named agents can be held.
TallyBlock* findTally(DayBlock* day, AgentKind kind, std::string_view agent) {
  std::uint32_t& recent = recentTally(day, kind, agent);
  if (recent != kNoTally) {
    TallyBlock& t = day->tallies[recent];
    if (t.kind == kind && t.agent == agent) return &t;
  }
  std::uint64_t key_hash = tallyKeyHash(kind, agent);
  TallyBlock* t = lookTally(day, key_hash, kind, agent);
  if (t == nullptr) {
    if (!isOtherPrograms(agent) &&
        (day->named >= kMaxAgentsPerDay || state.named >= kMaxNamedTallies)) {
      return findTally(day, kind, kOtherPrograms);
    }
    t = addTally(day, key_hash, kind, agent);
  }
  recent = static_cast<std::uint32_t>(t - day->tallies.data());
  return t;
}

// Gives up the site sets of the oldest day that has any, to make room.
void releaseOldestSets() {
  for (auto& [key, day] : state.days) {
    if (day.hashes == 0) continue;
    for (TallyBlock& t : day.tallies) {
      t.sites_kept = false;
      t.set.release();
    }
    state.hashes -= day.hashes;
    day.hashes = 0;
    return;
  }
}

void countSite(DayBlock* day, TallyBlock* t, std::uint64_t site_hash) {
  if (!t->sites_kept || t->set.size() >= kMaxSitesPerTally) return;
  if (state.hashes >= kMaxSiteHashes) {
    releaseOldestSets();
    if (!t->sites_kept) return;
  }
  if (t->set.insert(site_hash)) {
    ++t->sites;
    ++day->hashes;
    ++state.hashes;
  }
}

std::string_view cutAgent(std::string_view agent) {
  if (agent.empty()) return "-";
  return agent.substr(0, kMaxAgentName);
}

bool tallyOrder(const TallyBlock* a, const TallyBlock* b) {
  if (a->kind != b->kind) return a->kind < b->kind;
  return a->agent < b->agent;  // byte order: std::string compares as unsigned char
}

// The tallies of one day in file order; a tally that a failed allocation
// left without a request is none.
std::vector<const TallyBlock*> orderedTallies(const DayBlock& day) {
  std::vector<const TallyBlock*> out;
  out.reserve(day.tallies.size());
  for (const TallyBlock& t : day.tallies) {
    if (t.requests > 0) out.push_back(&t);
  }
  std::sort(out.begin(), out.end(), tallyOrder);
  return out;
}

BotTallyEntry entryOf(std::uint64_t key, const TallyBlock& t) {
  return BotTallyEntry{dateOfKey(key), t.kind, t.agent, t.requests, t.sites};
}

}  // namespace

std::uint64_t hashBotSite(std::string_view site) {
  site = site.substr(0, kSiteIdSize - 1);
  std::uint64_t h = extendFnv64(kFnvStart, site.data(), site.size());
  return h != 0 ? h : 1;
}

Int tallyBotRequest(const TimeStamp& when, AgentKind kind, std::string_view agent,
                    std::string_view site) {
  if (kind == AGENT_PERSON || !isTallyDate(when)) return 0;
  if (kind >= kAgentKinds) kind = AGENT_OTHER;
  try {
    DayBlock* day = findDay(dateKeyOf(when));
    if (day == nullptr) return 0;
    TallyBlock* t = findTally(day, kind, cutAgent(agent));
    countSite(day, t, hashBotSite(site));
    if (t->requests < std::numeric_limits<Ulong>::max()) ++t->requests;
    noteNewest(when);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

void clearBotTallies() {
  state.days.clear();
  state.named = 0;
  state.hashes = 0;
  state.last_key = kNoDateKey;
  state.last_day = nullptr;
  state.newest = TimeStamp{};
  state.loaded_newest = TimeStamp{};
}

bool findLoadedNewestTally(TimeStamp* newest) {
  if (isNoTime(state.loaded_newest)) return false;
  *newest = state.loaded_newest;
  return true;
}

std::vector<BotTallyEntry> listBotTallies() {
  std::vector<BotTallyEntry> out;
  for (const auto& [key, day] : state.days) {
    for (const TallyBlock* t : orderedTallies(day)) out.push_back(entryOf(key, *t));
  }
  return out;
}

namespace {

void put8(std::string* out, unsigned v) { out->push_back(static_cast<char>(v)); }

void putStamp(std::string* out, const TimeStamp& t) {
  for (Ushort v : {t.year, t.month, t.day, t.hour, t.minute, t.second}) appendFixed16(out, v);
}

TimeStamp decodeStamp(const unsigned char* p) {
  return makeTimeStamp(decodeFixed16(p), decodeFixed16(p + 2), decodeFixed16(p + 4),
                       decodeFixed16(p + 6), decodeFixed16(p + 8), decodeFixed16(p + 10));
}

Int damaged(std::string* problem, const char* what) {
  if (problem != nullptr) *problem = what;
  return BOTS_DAMAGED;
}

// The order of the file: date, kind, agent name.
int compareTallies(const BotTallyEntry& a, const BotTallyEntry& b) {
  std::uint64_t ka = dateKeyOf(a.date);
  std::uint64_t kb = dateKeyOf(b.date);
  if (ka != kb) return ka < kb ? -1 : 1;
  if (a.kind != b.kind) return a.kind < b.kind ? -1 : 1;
  int c = a.agent.compare(b.agent);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// One tally's fixed part and name at p (kTallyFixedSize + agent bytes
// available); the reason when a field is outside its limits.
const char* decodeTally(const unsigned char* p, std::size_t available, BotFileTallyEntry* e,
                        std::size_t* hash_count) {
  e->tally.date = makeTimeStamp(decodeFixed16(p + kTallyYear), decodeFixed16(p + kTallyMonth),
                                decodeFixed16(p + kTallyDay));
  unsigned kind = p[kTallyKind];
  unsigned flags = p[kTallyFlags];
  e->tally.requests = decodeFixed32(p + kTallyRequests);
  e->tally.sites = decodeFixed32(p + kTallySites);
  std::size_t agent_size = p[kTallyAgentSize];
  *hash_count = decodeFixed16(p + kTallyHashCount);
  if (!isTallyDate(e->tally.date)) return "a tally of no date";
  if (kind == AGENT_PERSON || kind >= static_cast<unsigned>(kAgentKinds)) {
    return "a tally of an unknown kind";
  }
  e->tally.kind = static_cast<AgentKind>(kind);
  if ((flags & ~unsigned{kFlagSitesKept}) != 0) return "a tally with unknown flags";
  e->sites_kept = (flags & kFlagSitesKept) != 0;
  if (agent_size == 0 || agent_size > kMaxAgentName) return "an agent name of a wrong length";
  if (agent_size > available - kTallyFixedSize) return "cut short inside a tally";
  e->tally.agent.assign(reinterpret_cast<const char*>(p + kTallyFixedSize), agent_size);
  if (e->tally.requests == 0 || (e->sites_kept && e->tally.sites == 0) ||
      e->tally.sites > e->tally.requests || e->tally.sites > kMaxSitesPerTally) {
    return "a tally whose figures do not agree";
  }
  if (e->sites_kept ? *hash_count != e->tally.sites : *hash_count != 0) {
    return "a tally whose figures do not agree";
  }
  return nullptr;
}

// hash_count site hashes from *at on, within body; they must ascend.
const char* decodeHashes(const unsigned char* data, std::size_t body, std::size_t hash_count,
                         std::size_t* at, std::vector<std::uint64_t>* hashes) {
  if (hash_count > (body - *at) / kSiteHashSize) return "cut short inside a tally";
  hashes->resize(hash_count);
  for (std::size_t k = 0; k < hash_count; ++k, *at += kSiteHashSize) {
    std::uint64_t h = decodeFixed64(data + *at);
    if (h == 0 || (k > 0 && h <= (*hashes)[k - 1])) return "site hashes out of order";
    (*hashes)[k] = h;
  }
  return nullptr;
}

// What the caps of a day and of all days allow.
struct CapCountBlock {
  std::size_t days = 0;
  std::size_t day_named = 0;
  std::size_t named = 0;
  std::size_t hashes = 0;
};

const char* countCaps(const BotFileTallyEntry& e, bool new_day, CapCountBlock* caps) {
  if (new_day) {
    ++caps->days;
    caps->day_named = 0;
  }
  if (!isOtherPrograms(e.tally.agent)) {
    ++caps->day_named;
    ++caps->named;
  }
  caps->hashes += e.site_hashes.size();
  if (caps->days > kMaxDays || caps->day_named > kMaxAgentsPerDay ||
      caps->named > kMaxNamedTallies || caps->hashes > kMaxSiteHashes) {
    return "more tallies than the limits hold";
  }
  return nullptr;
}

}  // namespace

std::string encodeBots(std::uint64_t database_key, const TimeStamp& newest,
                       const std::vector<BotFileTallyEntry>& tallies) {
  std::size_t size = kHeaderSize + kChecksumSize;
  for (const BotFileTallyEntry& e : tallies) {
    size += kTallyFixedSize + e.tally.agent.size() + e.site_hashes.size() * kSiteHashSize;
  }
  std::string out;
  out.reserve(size);
  out.append(kMagic, sizeof kMagic);
  appendFixed16(&out, kVersion);
  appendFixed32(&out, static_cast<std::uint32_t>(tallies.size()));
  appendFixed64(&out, database_key);
  putStamp(&out, newest);
  for (const BotFileTallyEntry& e : tallies) {
    const BotTallyEntry& t = e.tally;
    appendFixed16(&out, t.date.year);
    appendFixed16(&out, t.date.month);
    appendFixed16(&out, t.date.day);
    put8(&out, t.kind);
    put8(&out, e.sites_kept ? kFlagSitesKept : 0);
    appendFixed32(&out, t.requests);
    appendFixed32(&out, t.sites);
    put8(&out, static_cast<unsigned>(t.agent.size()));
    appendFixed16(&out, static_cast<std::uint16_t>(e.site_hashes.size()));
    out.append(t.agent);
    for (std::uint64_t h : e.site_hashes) appendFixed64(&out, h);
  }
  appendFixed32(&out, extendCrc32(0, out.data(), out.size()));
  return out;
}

Int decodeBots(const std::string& bytes, std::uint64_t* database_key, TimeStamp* newest,
               std::vector<BotFileTallyEntry>* tallies, std::string* problem) {
  tallies->clear();
  *newest = TimeStamp{};
  if (bytes.size() < kHeaderSize + kChecksumSize) return damaged(problem, "cut short");
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (std::memcmp(data + kHeaderMagic, kMagic, sizeof kMagic) != 0) {
    return damaged(problem, "not a tally file");
  }
  std::size_t body = bytes.size() - kChecksumSize;
  if (decodeFixed32(data + body) != extendCrc32(0, data, body)) {
    return damaged(problem, "its checksum does not match");
  }
  if (decodeFixed16(data + kHeaderVersion) != kVersion) {
    return damaged(problem, "of an unknown version");
  }
  std::uint32_t count = decodeFixed32(data + kHeaderTallies);
  *database_key = decodeFixed64(data + kHeaderDatabaseKey);
  const TimeStamp newest_read = decodeStamp(data + kHeaderNewest);
  if (count > kMaxTallies) return damaged(problem, "more tallies than the limits hold");
  if (count == 0 ? !isNoTime(newest_read) : !isTallyTime(newest_read)) {
    return damaged(problem, "a newest time that does not agree with the tallies");
  }
  std::vector<BotFileTallyEntry> read;
  CapCountBlock caps;
  std::size_t at = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (body - at < kTallyFixedSize) return damaged(problem, "cut short inside a tally");
    BotFileTallyEntry e;
    std::size_t hash_count = 0;
    if (const char* why = decodeTally(data + at, body - at, &e, &hash_count)) {
      return damaged(problem, why);
    }
    at += kTallyFixedSize + e.tally.agent.size();
    if (const char* why = decodeHashes(data, body, hash_count, &at, &e.site_hashes)) {
      return damaged(problem, why);
    }
    bool new_day = read.empty() || compareDates(&read.back().tally.date, &e.tally.date) != 0;
    if (!read.empty() && compareTallies(read.back().tally, e.tally) >= 0) {
      return damaged(problem, "tallies out of order");
    }
    if (const char* why = countCaps(e, new_day, &caps)) return damaged(problem, why);
    read.push_back(std::move(e));
  }
  if (at != body) return damaged(problem, "longer than its tallies");
  if (!read.empty() && compareDates(&newest_read, &read.back().tally.date) < 0) {
    return damaged(problem, "a newest time that does not agree with the tallies");
  }
  *newest = newest_read;
  *tallies = std::move(read);
  return BOTS_LOADED;
}

namespace {

int joinBotsPath(char* path) {
  return platform::joinPath(path, 2 * kTextSize, work_dir, kBotsName);
}

// Puts a decoded tally into memory; its limits were checked by the decoder.
// Throws std::bad_alloc.
void installTally(const BotFileTallyEntry& e) {
  DayBlock* day = findDay(dateKeyOf(e.tally.date));
  TallyBlock* t =
      addTally(day, tallyKeyHash(e.tally.kind, e.tally.agent), e.tally.kind, e.tally.agent);
  t->requests = e.tally.requests;
  t->sites = e.tally.sites;
  t->sites_kept = e.sites_kept;
  for (std::uint64_t h : e.site_hashes) t->set.insert(h);
  day->hashes += e.site_hashes.size();
  state.hashes += e.site_hashes.size();
}

// The tallies in memory as the file holds them.
std::vector<BotFileTallyEntry> snapshotTallies() {
  std::vector<BotFileTallyEntry> out;
  for (const auto& [key, day] : state.days) {
    for (const TallyBlock* t : orderedTallies(day)) {
      out.push_back(BotFileTallyEntry{entryOf(key, *t), t->sites_kept, t->set.sorted()});
    }
  }
  return out;
}

}  // namespace

Status loadBotsFile(std::uint64_t database_key) {
  clearBotTallies();
  char path[2 * kTextSize];
  if (joinBotsPath(path) != 0) return Status::ok();
  std::string bytes;
  std::vector<BotFileTallyEntry> decoded;
  try {
    Status read = readSmallFile(path, kMaxFileSize, "a tally file", &bytes);
    if (read.isNotFound()) return Status::ok();
    if (!read.isOk()) {
      reportWarning(Warning::after(read, kStartAgain));
      return Status::ok();
    }
    std::uint64_t key = 0;
    TimeStamp newest{};
    std::string problem;
    if (decodeBots(bytes, &key, &newest, &decoded, &problem) != BOTS_LOADED) {
      reportWarning(
          Warning::after(Status::corrupt(std::string(path) + ": " + problem), kStartAgain));
      return Status::ok();
    }
    if (key != database_key) return Status::ok();
    for (const BotFileTallyEntry& e : decoded) installTally(e);
    state.newest = newest;
    state.loaded_newest = newest;
  } catch (const std::bad_alloc&) {
    clearBotTallies();
    return Status::noMemory(std::string(path) + ": out of memory for the tallies");
  }
  return Status::ok();
}

Status saveBotsFile(std::uint64_t database_key) {
  char path[2 * kTextSize];
  if (joinBotsPath(path) != 0) return Status::systemError(work_dir, ENAMETOOLONG);
  std::string bytes;
  try {
    bytes = encodeBots(database_key, state.newest, snapshotTallies());
  } catch (const std::bad_alloc&) {
    return Status::noMemory(std::string(path) + ": out of memory for the tallies");
  }
  return platform::replaceFile(path, bytes, work_dir);
}
