// Recording requests into the visitor database, and loading and saving a
// large database file.
//
//   cmake -S . -B build-bench -DHITCOVE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target bench_records && build-bench/bench/bench_records
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/settings.h"
#include "loginput/logtools.h"
#include "records/dbfile.h"
#include "records/pagetool.h"
#include "records/sitetool.h"

namespace {

constexpr std::uint32_t kRequests = 10'000'000;
constexpr std::uint32_t kDays = 30;

std::uint64_t nextRandom(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::vector<std::string> siteNames(std::uint32_t sites) {
  std::vector<std::string> names;
  names.reserve(sites);
  for (std::uint32_t i = 0; i < sites; ++i) {
    names.push_back("host-" + std::to_string(i * 2654435761U) + ".dialup.example.net");
  }
  return names;
}

constexpr std::size_t kNameSlot = 48;

// The site name of each request, one after the other as the lines of a log
// deliver them: the sites drawn uniformly, the hardest case for the caches.
std::vector<char> requestNames(std::uint32_t sites) {
  const std::vector<std::string> names = siteNames(sites);
  std::vector<char> flat(static_cast<std::size_t>(kRequests) * kNameSlot, '\0');
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::uint32_t i = 0; i < kRequests; ++i) {
    const std::string& name = names[nextRandom(state) % sites];
    name.copy(&flat[static_cast<std::size_t>(i) * kNameSlot], kNameSlot - 1);
  }
  return flat;
}

// The request's time: the requests are spread evenly over the days, in time
// order, as a log delivers them.
TimeStamp requestTime(std::uint32_t i) {
  std::uint64_t second = static_cast<std::uint64_t>(i) * kDays * 86400 / kRequests;
  TimeStamp t = makeTimeStamp(2026, 1, 1);
  t.day = static_cast<Ushort>(1 + second / 86400);
  t.hour = static_cast<Ushort>(second / 3600 % 24);
  t.minute = static_cast<Ushort>(second / 60 % 60);
  t.second = static_cast<Ushort>(second % 60);
  return t;
}

void BM_RecordRequests(benchmark::State& state) {
  const auto sites = static_cast<std::uint32_t>(state.range(0));
  const std::vector<char> names = requestNames(sites);
  std::vector<TimeStamp> times(kRequests);
  for (std::uint32_t i = 0; i < kRequests; ++i) times[i] = requestTime(i);
  for (auto _ : state) {
    initSiteDatabase();
    SiteHintBlock hints[16];
    for (std::uint32_t i = 0; i < kRequests; ++i) {
      // The hints the log phase gives as it hands out the entries: the
      // slot of the site twelve requests on, the visitor of the one six on,
      // the day of the one two on.
      if (i + 12 < kRequests) {
        prefetchSiteSlot(&names[static_cast<std::size_t>(i + 12) * kNameSlot],
                         &hints[(i + 12) % 16]);
      }
      if (i + 6 < kRequests) prefetchSiteVisitor(&hints[(i + 6) % 16]);
      if (i + 2 < kRequests) prefetchSiteDay(hints[(i + 2) % 16]);
      const char* site = &names[static_cast<std::size_t>(i) * kNameSlot];
      if (addSiteToSiteDatabase(site, &times[i]) != 0) {
        state.SkipWithError("out of memory");
        return;
      }
    }
  }
  Ulong unique = 0, total = 0;
  getOverallSiteStatistics(&unique, &total);
  state.counters["sites"] = unique;
  state.counters["per_request"] = benchmark::Counter(
      static_cast<double>(kRequests),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordRequests)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// A database of a million visitors with a few days each, in a scratch
// directory that the benchmark removes at the end.
class LargeDatabase {
 public:
  LargeDatabase() {
    char templ[] = "/tmp/hitcove-bench-XXXXXX";
    if (mkdtemp(templ) != nullptr) dir_ = templ;
    resetSettings();
    copyText(work_dir, kTextSize, dir_.c_str());
    initLogList();
    initPageList();
    initSiteDatabase();
    const std::vector<std::string> names = siteNames(kVisitors);
    for (std::uint32_t day = 1; day <= 3; ++day) {
      for (std::uint32_t i = 0; i < kVisitors; ++i) {
        if (i % day != 0) continue;  // 1.83 day records per visitor on average
        TimeStamp t = makeTimeStamp(2026, 2, static_cast<Ushort>(day * 5), 10, 0, 0);
        addSiteToSiteDatabase(names[i].c_str(), &t);
      }
    }
  }
  ~LargeDatabase() {
    for (const char* name : {"hitcove.db", "_hitcove.db"}) {
      std::remove((dir_ + "/" + name).c_str());
    }
    rmdir(dir_.c_str());
  }
  static constexpr std::uint32_t kVisitors = 1'000'000;

 private:
  std::string dir_;
};

void BM_SaveDatabase(benchmark::State& state) {
  LargeDatabase db;
  for (auto _ : state) {
    if (saveSiteDatabase() != 0) state.SkipWithError("save failed");
  }
  state.counters["visitors"] = LargeDatabase::kVisitors;
}
BENCHMARK(BM_SaveDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadDatabase(benchmark::State& state) {
  LargeDatabase db;
  if (saveSiteDatabase() != 0) state.SkipWithError("save failed");
  for (auto _ : state) {
    initSiteDatabase();
    if (loadSiteDatabase() != 0) state.SkipWithError("load failed");
  }
  Ulong unique = 0, total = 0;
  getOverallSiteStatistics(&unique, &total);
  state.counters["visitors"] = unique;
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
