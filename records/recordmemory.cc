// Invariants:
// 1. A chunk's blocks lie between its header and its used mark; nothing in a
//    chunk moves or is freed before releaseAll.
// 2. Every block starts at a multiple of kAlign from the chunk's start, and
//    chunks are page aligned, so every block is aligned for a record of
//    pointers, integers and characters.
// 3. Chunks are of one size, or of the size of a larger block of their own,
//    so the memory provided but unused is the rest of the last chunk and,
//    in every other chunk, less than the block that did not fit into it.
#include "records/recordmemory.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory.h"

namespace {

// Every record holds pointers and narrower fields only.
constexpr std::size_t kAlign = alignof(void*);
// A chunk's pages come with it in one request: a database of a million
// visitors would otherwise take a fault for every 4 KiB it fills.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

long fail_countdown = 0;
bool fail_sticky = false;
bool fail_tripped = false;

constexpr std::size_t roundUp(std::size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

unsigned char* RecordArena::dataOf(Chunk* chunk) {
  return reinterpret_cast<unsigned char*>(chunk) + roundUp(sizeof(Chunk));
}

void* RecordArena::allocate(std::size_t size) {
  if (recordAllocationFails()) return nullptr;
  std::size_t need = roundUp(size == 0 ? 1 : size);
  if (top_ == nullptr || top_->capacity - top_->used < need) {
    const std::size_t header = roundUp(sizeof(Chunk));
    std::size_t bytes = need > kChunkBytes - header ? header + need : kChunkBytes;
    auto* chunk = static_cast<Chunk*>(platform::mapPopulatedMemory(bytes));
    if (chunk == nullptr) return nullptr;
    chunk->prev = top_;
    chunk->capacity = bytes - header;
    chunk->used = 0;
    top_ = chunk;
  }
  unsigned char* block = dataOf(top_) + top_->used;
  top_->used += need;
  std::memset(block, 0, need);
  return block;
}

void RecordArena::releaseLast(void* block, std::size_t size) {
  std::size_t need = roundUp(size == 0 ? 1 : size);
  if (top_ == nullptr || top_->used < need) return;
  if (dataOf(top_) + top_->used - need == block) top_->used -= need;
}

void RecordArena::releaseAll() {
  while (top_ != nullptr) {
    Chunk* prev = top_->prev;
    platform::unmapMemory(top_, roundUp(sizeof(Chunk)) + top_->capacity);
    top_ = prev;
  }
}

RecordArena& siteArena() {
  static RecordArena arena;
  return arena;
}

RecordArena& pageArena() {
  static RecordArena arena;
  return arena;
}

bool recordAllocationFails() {
  if (fail_tripped) return true;
  if (fail_countdown > 0 && --fail_countdown == 0) {
    fail_tripped = fail_sticky;
    return true;
  }
  return false;
}

void failRecordAllocation(long nth, bool sticky) {
  fail_countdown = nth;
  fail_sticky = sticky;
  fail_tripped = false;
}
