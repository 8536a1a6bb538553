// Memory for the blocks of the visit records: day records and visitors are
// small, numerous and kept for the whole run, so they are carved out of large
// chunks instead of being allocated one by one.
#pragma once

#include <cstddef>

// A bump allocator over a chain of chunks. Blocks stay where they are until
// releaseAll; a pointer to a block is stable for as long as the arena lives.
class RecordArena {
 public:
  constexpr RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  ~RecordArena() { releaseAll(); }

  // A zero-filled block of size bytes aligned for a pointer, or null when
  // there is no memory (or the test hook says so).
  void* allocate(std::size_t size);
  // Gives back the block allocated last, when block is that one.
  void releaseLast(void* block, std::size_t size);
  // Gives back every chunk.
  void releaseAll();

 private:
  struct Chunk {
    Chunk* prev;
    std::size_t capacity;  // bytes after the header
    std::size_t used;
  };
  static unsigned char* dataOf(Chunk* chunk);

  Chunk* top_ = nullptr;
};

// The visitor database's blocks, released by initSiteDatabase.
RecordArena& siteArena();
// The watched pages' day records, released by initPageList.
RecordArena& pageArena();

// True when the allocation being made must fail. Every allocation of the
// visit records consults it: blocks, the site index and the arrays handed out.
bool recordAllocationFails();
// For tests: makes the nth allocation from now fail (1 = the next one), and
// every later one too when sticky; 0 disarms.
void failRecordAllocation(long nth, bool sticky = false);
