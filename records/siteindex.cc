// Invariants:
// 1. Open addressing with linear probing; at most half the slots are in use,
//    so a probe for a missing name ends at a free slot soon.
// 2. Every visitor in the table is in the visitor list, under the hash of its
//    site_id; no name is in the table twice. Slots are never emptied one by
//    one (visitors are never removed), so probing needs no tombstones.
#include "records/siteindex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "records/recordmemory.h"
#include "records/sitetool.h"

namespace {
constexpr std::size_t kFirstCapacity = 1024;
}

// Eight bytes at a time: names are short, and this runs once per request.
std::uint64_t hashSiteName(const char* name, std::size_t length) {
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ length;
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, name + i, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdULL;
    h ^= h >> 32;
  }
  std::uint64_t rest = 0;
  std::memcpy(&rest, name + i, length - i);
  h = (h ^ rest) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

VisitorEntryBlock* SiteIndex::find(const char* name, std::size_t length, std::uint64_t hash) const {
  if (table_ == nullptr) return nullptr;
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& slot = table_[i];
    if (slot.visitor == nullptr) return nullptr;
    if (slot.hash == hash && std::memcmp(slot.visitor->site_id, name, length) == 0 &&
        slot.visitor->site_id[length] == '\0') {
      return slot.visitor;
    }
  }
}

void SiteIndex::prefetchSlot(std::uint64_t hash) const {
  if (table_ != nullptr) __builtin_prefetch(&table_[hash & mask_]);
}

const VisitorEntryBlock* SiteIndex::prefetchVisitor(std::uint64_t hash, std::size_t bytes) const {
  if (table_ == nullptr) return nullptr;
  // The probe that find makes: at half load a third of the visitors are not
  // in their first slot, and a hint that gave up there would leave their
  // lookups to wait for the visitor and then for its day record. The table
  // always has a free slot, so the probe ends.
  std::size_t i = hash & mask_;
  while (table_[i].visitor != nullptr && table_[i].hash != hash) i = (i + 1) & mask_;
  const Slot& slot = table_[i];
  if (slot.visitor == nullptr) return nullptr;
  // Every cache line of the block: its name and its day cursor are read.
  const char* block = reinterpret_cast<const char*>(slot.visitor);
  for (std::size_t at = 0; at < bytes; at += 64) __builtin_prefetch(block + at);
  __builtin_prefetch(block + bytes - 1);
  return slot.visitor;
}

void SiteIndex::place(Slot* table, std::size_t mask, VisitorEntryBlock* visitor,
                      std::uint64_t hash) {
  std::size_t i = hash & mask;
  while (table[i].visitor != nullptr) i = (i + 1) & mask;
  table[i].visitor = visitor;
  table[i].hash = hash;
}

int SiteIndex::reserveOne() { return reserve(1); }

int SiteIndex::reserve(std::size_t count) {
  if (count > (SIZE_MAX / 4) - count_) return -1;
  std::size_t capacity = table_ == nullptr ? 0 : mask_ + 1;
  if ((count_ + count) * 2 <= capacity) return 0;
  std::size_t grown = capacity == 0 ? kFirstCapacity : capacity * 2;
  while (grown < (count_ + count) * 2) grown *= 2;
  return growTo(grown);
}

int SiteIndex::growTo(std::size_t grown) {
  std::size_t capacity = table_ == nullptr ? 0 : mask_ + 1;
  if (recordAllocationFails()) return -1;
  auto* table = static_cast<Slot*>(std::calloc(grown, sizeof(Slot)));
  if (table == nullptr) return -1;
  // An empty table (the loaded visitors are indexed only when first needed)
  // is not read: its pages were never touched.
  for (std::size_t i = 0; count_ > 0 && i < capacity; ++i) {
    if (table_[i].visitor != nullptr) place(table, grown - 1, table_[i].visitor, table_[i].hash);
  }
  std::free(table_);
  table_ = table;
  mask_ = grown - 1;
  return 0;
}

void SiteIndex::insertMissing(VisitorEntryBlock* first) {
  if (table_ == nullptr) return;
  // Indexing a loaded database fills the table: its pages in one request
  // rather than a fault for each (two, when a lookup reads it first).
  if (count_ == 0) platform::populateMemory(table_, (mask_ + 1) * sizeof(Slot));
  // The hashes are computed a few visitors ahead and their slots prefetched,
  // so that the table's cache misses overlap instead of following one
  // another: a loaded database of a million visitors is indexed in one go.
  constexpr std::size_t kAhead = 8;
  struct QueuedVisitor {
    VisitorEntryBlock* visitor;
    std::size_t length;
    std::uint64_t hash;
  };
  QueuedVisitor ring[kAhead];
  std::size_t head = 0;
  std::size_t queued = 0;
  VisitorEntryBlock* next = first;
  auto enqueue = [&]() {
    std::size_t length = std::strlen(next->site_id);
    std::uint64_t hash = hashSiteName(next->site_id, length);
    __builtin_prefetch(&table_[hash & mask_]);
    ring[(head + queued) % kAhead] = QueuedVisitor{next, length, hash};
    ++queued;
    next = next->next;
  };
  while (next != nullptr && queued < kAhead) enqueue();
  while (queued > 0) {
    const QueuedVisitor q = ring[head];
    head = (head + 1) % kAhead;
    --queued;
    if (find(q.visitor->site_id, q.length, q.hash) == nullptr) insert(q.visitor, q.hash);
    if (next != nullptr) enqueue();
  }
}

void SiteIndex::insert(VisitorEntryBlock* visitor, std::uint64_t hash) {
  place(table_, mask_, visitor, hash);
  ++count_;
}

void SiteIndex::clear() {
  std::free(table_);
  table_ = nullptr;
  mask_ = 0;
  count_ = 0;
}
