// The tallies of requests made by programs, and the tally file
// "hitcove.bots" that keeps them beside the database: per day, per kind of
// program and per agent name, the requests and the distinct sites that made
// them, the sites counted once across runs. Like "hitcove.pos" the file
// belongs to one database file: it names that file's key and is used only
// with it; when it is missing, damaged or another database's, the tallies
// start again and the visits are not touched. The file also keeps the time
// of the newest request it tallied: a log read again from its start (its
// position not confirmed) tallies only the programs' requests later than
// that time, so no request is tallied twice.
//
// Memory stays bounded whatever the logs hold (see records/botformat.h for
// the figures): beyond the named agents a day or all days can hold, a
// request is tallied under kOtherPrograms of its kind; a tally counts at
// most kMaxSitesPerTally distinct sites; when the site sets of all tallies
// reach kMaxSiteHashes, the oldest day's sets are given up and its sites
// figures stay as they are; of more than kMaxDays days the oldest go.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "core/tstamp.h"
#include "core/workfiles.h"  // kBotsName
#include "loginput/agentkind.h"

// The agent name of the requests of a kind beyond the named agents kept.
constexpr const char* kOtherPrograms = "other programs";

struct BotTallyEntry {
  TimeStamp date{};  // the day (time 00:00:00)
  AgentKind kind = AGENT_OTHER;
  std::string agent;
  Ulong requests = 0;  // stops at 2^32 - 1
  Ulong sites = 0;
};

// Counts one request by a program: site is the visiting site's name (distinct
// sites per day, kind and agent are counted across runs). An agent name is
// cut to 63 bytes, an empty one is "-", a site name is cut to 79 bytes as
// the visitor list cuts it; a stamp without a valid date and a person's
// kind are not tallied. 0, or -1 out of memory (nothing tallied).
Int tallyBotRequest(const TimeStamp& when, AgentKind kind, std::string_view agent,
                    std::string_view site);
// Clears the tallies and their newest time, the loaded one too.
void clearBotTallies();
// The time of the newest request tallied by the file loadBotsFile took:
// false when it took none (missing, damaged, another database's) or the
// file held no tally. It stays for the run, whatever is tallied after.
bool findLoadedNewestTally(TimeStamp* newest);
// Every tally, by date, then kind, then agent.
std::vector<BotTallyEntry> listBotTallies();

// Replaces the tallies with those of work_dir/hitcove.bots when it is
// complete and belongs to the database whose key is database_key; else the
// tallies start empty. A damaged file or one that cannot be read is
// reported here on standard error (the file, what is wrong, and that the
// tallies start again). Ok, or no memory when the tallies cannot be held.
Status loadBotsFile(std::uint64_t database_key);
// Replaces work_dir/hitcove.bots with the tallies, complete or not at all,
// synced. Ok, or the cause.
Status saveBotsFile(std::uint64_t database_key);

// A tally as the file holds it: with the hashes of its sites (ascending),
// when its set is kept.
struct BotFileTallyEntry {
  BotTallyEntry tally;
  bool sites_kept = true;
  std::vector<std::uint64_t> site_hashes;
};

// The results of decodeBots.
enum BotsStatus : Int { BOTS_LOADED = 0, BOTS_DAMAGED = -1 };

// The encoded file, and its decoding; for the loader, hitcove-dump and the
// tests. newest is the time of the newest request tallied: all fields 0
// exactly when there is no tally, else not earlier than the last tally's
// day. A file decodes only whole: *tallies is empty and *newest all 0 when
// it is damaged, and *problem says why.
std::string encodeBots(std::uint64_t database_key, const TimeStamp& newest,
                       const std::vector<BotFileTallyEntry>& tallies);
Int decodeBots(const std::string& bytes, std::uint64_t* database_key, TimeStamp* newest,
               std::vector<BotFileTallyEntry>* tallies, std::string* problem = nullptr);
// The hash by which a site is known in a tally's set.
std::uint64_t hashBotSite(std::string_view site);
