// An index from site name to visitor beside the visitor list, so that
// recording a request does not walk the list. The list alone decides the
// order of the visitors; the index only finds them.
#pragma once

#include <cstddef>
#include <cstdint>

struct VisitorEntryBlock;

std::uint64_t hashSiteName(const char* name, std::size_t length);

class SiteIndex {
 public:
  constexpr SiteIndex() = default;
  SiteIndex(const SiteIndex&) = delete;
  SiteIndex& operator=(const SiteIndex&) = delete;
  ~SiteIndex() { clear(); }

  // The visitor whose site_id is exactly the length bytes of name, or null.
  VisitorEntryBlock* find(const char* name, std::size_t length, std::uint64_t hash) const;
  // Makes room for one more visitor. 0, or -1 when there is no memory (the
  // index is then as before).
  int reserveOne();
  // Makes room for count more visitors at once, so that inserting them
  // never regrows the table. 0, or -1 when there is no memory (the index is
  // then as before).
  int reserve(std::size_t count);
  // Indexes the visitors of the list from first on, in list order, each whose
  // name is not in the index yet (so the first of a name wins). Room for all
  // of them has been reserved.
  void insertMissing(VisitorEntryBlock* first);
  // Adds a visitor whose name is not in the index yet, after reserveOne.
  void insert(VisitorEntryBlock* visitor, std::uint64_t hash);
  // Hints for a lookup of hash that comes soon: the first fetches its slot
  // into the cache, the second (once the slot is there) the visitor of that
  // hash, wherever along the probe it stands. Nothing changes.
  void prefetchSlot(std::uint64_t hash) const;
  // Fetches the visitor's block, bytes long, and returns the visitor, or
  // null when no slot holds the hash.
  const VisitorEntryBlock* prefetchVisitor(std::uint64_t hash, std::size_t bytes) const;
  // Forgets every visitor and releases the table.
  void clear();

 private:
  struct Slot {
    VisitorEntryBlock* visitor;  // null: free
    std::uint64_t hash;
  };
  static void place(Slot* table, std::size_t mask, VisitorEntryBlock* visitor, std::uint64_t hash);
  int growTo(std::size_t grown);

  Slot* table_ = nullptr;
  std::size_t mask_ = 0;  // capacity - 1; the capacity is a power of two
  std::size_t count_ = 0;
};
