#include "platform/linescan.h"

#include <bit>

#include "common/check.h"
#include "platform/linereader.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define HITCOVE_X86 1
#else
#define HITCOVE_X86 0
#endif

namespace platform {

static_assert(kMaxPiece == 255, "countLinePieces divides by the piece length");

namespace {

constexpr std::size_t kChunk = 64;

struct LineCountBlock {
  std::size_t line_begin = 0;
  std::uint64_t pieces = 0;
};

bool pairAt(const unsigned char* data, std::size_t size, std::size_t at, const BytePairEntry& p) {
  return data[at] == p.first && at + p.distance < size && data[at + p.distance] == p.second;
}

// A chunk byte by byte: every line end and every place in order, so that
// each place gets its line and the pieces before it. ends and hits are the
// chunk's masks (bit j for data[base + j]).
void walkChunk(const unsigned char* data, std::size_t base, std::uint64_t ends, std::uint64_t hits,
               LineCountBlock* c, std::vector<PairPlaceEntry>* places) {
  for (std::uint64_t marks = ends | hits; marks != 0; marks &= marks - 1) {
    const int bit = std::countr_zero(marks);
    const std::size_t at = base + static_cast<std::size_t>(bit);
    if (((hits >> bit) & 1) != 0) places->push_back(PairPlaceEntry{at, c->line_begin, c->pieces});
    if (((ends >> bit) & 1) == 0) continue;
    std::size_t length = at - c->line_begin;
    if (length > 0 && data[at - 1] == '\r') --length;
    c->pieces += countLinePieces(length);
    c->line_begin = at + 1;
  }
}

// A chunk without places: only a line that began before it can be long,
// the one that ends at its first line end, so one division serves it.
// Branch-free, as line ends fall at random.
// Inlined into each kernel, so that it counts with the kernel's
// instructions.
__attribute__((always_inline)) inline void countChunk(const unsigned char* data, std::size_t base,
                                                      std::uint64_t ends, std::size_t* line_begin,
                                                      std::uint64_t* pieces) {
  const std::size_t at = base + static_cast<std::size_t>(std::countr_zero(ends));
  const std::size_t length = at - *line_begin;
  // With no line end in the chunk, at is just past it and all is discarded.
  const std::size_t cr = data[at - (length > 0 ? 1 : 0)] == '\r' ? 1 : 0;
  const std::uint64_t first_line = countLinePieces(length - (length > 0 ? cr : 0));
  const bool any = ends != 0;
  *pieces += any ? first_line + static_cast<std::uint64_t>(std::popcount(ends)) - 1 : 0;
  const std::size_t next_begin = base + kChunk - static_cast<std::size_t>(std::countl_zero(ends));
  *line_begin = any ? next_begin : *line_begin;
}

// The masks of a chunk from plain code; bytes at size and beyond are not
// there.
void maskChunk(const unsigned char* data, std::size_t size, std::size_t base,
               const BytePairEntry* pairs, std::size_t count, std::uint64_t* ends,
               std::uint64_t* hits) {
  *ends = 0;
  *hits = 0;
  std::size_t n = size - base < kChunk ? size - base : kChunk;
  for (std::size_t j = 0; j < n; ++j) {
    if (data[base + j] == '\n') *ends |= std::uint64_t{1} << j;
    for (std::size_t p = 0; p < count; ++p) {
      if (pairAt(data, size, base + j, pairs[p])) {
        *hits |= std::uint64_t{1} << j;
        break;
      }
    }
  }
}

// The chunks from `from` on, in plain code: the whole block for the portable
// kernel, the last few for the vector kernels.
void scanTail(const unsigned char* data, std::size_t size, std::size_t from,
              const BytePairEntry* pairs, std::size_t count, LineCountBlock* c,
              std::vector<PairPlaceEntry>* places) {
  for (std::size_t base = from; base < size; base += kChunk) {
    std::uint64_t ends = 0;
    std::uint64_t hits = 0;
    maskChunk(data, size, base, pairs, count, &ends, &hits);
    walkChunk(data, base, ends, hits, c, places);
  }
}

// The chunks that vector loads may cover whole: a pair's second byte lies
// up to kMaxPairDistance past the chunk.
std::size_t wholeChunks(std::size_t size) {
  return size < kChunk + kMaxPairDistance ? 0 : (size - kMaxPairDistance) / kChunk;
}

// The kernels keep the count in two plain variables, so that it stays in
// registers from chunk to chunk: only a walk sees a copy of it.
__attribute__((always_inline)) inline void handleChunk(const unsigned char* data, std::size_t base,
                                                       std::uint64_t ends, std::uint64_t hits,
                                                       std::size_t* line_begin,
                                                       std::uint64_t* pieces,
                                                       std::vector<PairPlaceEntry>* places) {
  if (hits == 0) {
    countChunk(data, base, ends, line_begin, pieces);
  } else {
    LineCountBlock shared{*line_begin, *pieces};
    walkChunk(data, base, ends, hits, &shared, places);
    *line_begin = shared.line_begin;
    *pieces = shared.pieces;
  }
}

#if HITCOVE_X86

// N pairs known when compiled keep their bytes in registers; N == 0 stands
// for any number, read from the table.
template <std::size_t N>
void scanSse2(const unsigned char* data, std::size_t size, const BytePairEntry* pairs,
              std::size_t count, LineCountBlock* c, std::vector<PairPlaceEntry>* places) {
  const std::size_t n = N == 0 ? count : N;
  const __m128i lf = _mm_set1_epi8('\n');
  __m128i first[N == 0 ? kMaxPairs : N];
  __m128i second[N == 0 ? kMaxPairs : N];
  for (std::size_t p = 0; p < n; ++p) {
    first[p] = _mm_set1_epi8(static_cast<char>(pairs[p].first));
    second[p] = _mm_set1_epi8(static_cast<char>(pairs[p].second));
  }
  const std::size_t chunks = wholeChunks(size);
  std::size_t line_begin = c->line_begin;
  std::uint64_t pieces = c->pieces;
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t base = k * kChunk;
    std::uint64_t ends = 0;
    std::uint64_t hits = 0;
    for (std::size_t q = 0; q < 4; ++q) {
      const unsigned char* at = data + base + q * 16;
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i any = _mm_setzero_si128();
      for (std::size_t p = 0; p < n; ++p) {
        __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + pairs[p].distance));
        any = _mm_or_si128(
            any, _mm_and_si128(_mm_cmpeq_epi8(v, first[p]), _mm_cmpeq_epi8(w, second[p])));
      }
      auto e = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
      auto h = static_cast<std::uint32_t>(_mm_movemask_epi8(any));
      ends |= std::uint64_t{e} << (16 * q);
      hits |= std::uint64_t{h} << (16 * q);
    }
    handleChunk(data, base, ends, hits, &line_begin, &pieces, places);
  }
  *c = LineCountBlock{line_begin, pieces};
  scanTail(data, size, chunks * kChunk, pairs, n, c, places);
}

template <std::size_t N>
__attribute__((target("avx2,bmi,popcnt"))) void scanAvx2(const unsigned char* data,
                                                         std::size_t size,
                                                         const BytePairEntry* pairs,
                                                         std::size_t count, LineCountBlock* c,
                                                         std::vector<PairPlaceEntry>* places) {
  const std::size_t n = N == 0 ? count : N;
  const __m256i lf = _mm256_set1_epi8('\n');
  __m256i first[N == 0 ? kMaxPairs : N];
  __m256i second[N == 0 ? kMaxPairs : N];
  std::size_t distance[N == 0 ? kMaxPairs : N];
  for (std::size_t p = 0; p < n; ++p) {
    first[p] = _mm256_set1_epi8(static_cast<char>(pairs[p].first));
    second[p] = _mm256_set1_epi8(static_cast<char>(pairs[p].second));
    distance[p] = pairs[p].distance;
  }
  const std::size_t chunks = wholeChunks(size);
  std::size_t line_begin = c->line_begin;
  std::uint64_t pieces = c->pieces;
  for (std::size_t k = 0; k < chunks; ++k) {
    const std::size_t base = k * kChunk;
    const unsigned char* at = data + base;
    __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    __m256i any_lo = _mm256_setzero_si256();
    __m256i any_hi = _mm256_setzero_si256();
    for (std::size_t p = 0; p < n; ++p) {
      const unsigned char* shifted = at + distance[p];
      __m256i w_lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shifted));
      __m256i w_hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shifted + 32));
      any_lo = _mm256_or_si256(any_lo, _mm256_and_si256(_mm256_cmpeq_epi8(lo, first[p]),
                                                        _mm256_cmpeq_epi8(w_lo, second[p])));
      any_hi = _mm256_or_si256(any_hi, _mm256_and_si256(_mm256_cmpeq_epi8(hi, first[p]),
                                                        _mm256_cmpeq_epi8(w_hi, second[p])));
    }
    auto e_lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, lf)));
    auto e_hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, lf)));
    auto h_lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(any_lo));
    auto h_hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(any_hi));
    handleChunk(data, base, e_lo | (std::uint64_t{e_hi} << 32), h_lo | (std::uint64_t{h_hi} << 32),
                &line_begin, &pieces, places);
  }
  *c = LineCountBlock{line_begin, pieces};
  scanTail(data, size, chunks * kChunk, pairs, n, c, places);
}

using KernelFunction = void (*)(const unsigned char*, std::size_t, const BytePairEntry*,
                                std::size_t, LineCountBlock*, std::vector<PairPlaceEntry>*);

// The kernel for count pairs: one made for that number up to four, else
// the one that reads the table.
KernelFunction sse2For(std::size_t count) {
  constexpr KernelFunction fixed[] = {scanSse2<0>, scanSse2<1>, scanSse2<2>, scanSse2<3>,
                                      scanSse2<4>};
  return count >= 1 && count <= 4 ? fixed[count] : scanSse2<0>;
}

KernelFunction avx2For(std::size_t count) {
  constexpr KernelFunction fixed[] = {scanAvx2<0>, scanAvx2<1>, scanAvx2<2>, scanAvx2<3>,
                                      scanAvx2<4>};
  return count >= 1 && count <= 4 ? fixed[count] : scanAvx2<0>;
}

#endif

}  // namespace

bool scanKernelRuns(ScanKernel kernel) {
  switch (kernel) {
    case SCANKERNEL_PORTABLE:
      return true;
#if HITCOVE_X86
    case SCANKERNEL_SSE2:
      return __builtin_cpu_supports("sse2") != 0;
    case SCANKERNEL_AVX2:
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
             __builtin_cpu_supports("popcnt") != 0;
#endif
    default:
      return false;
  }
}

ScanKernel selectScanKernel() {
  static const ScanKernel chosen = [] {
    if (scanKernelRuns(SCANKERNEL_AVX2)) return SCANKERNEL_AVX2;
    if (scanKernelRuns(SCANKERNEL_SSE2)) return SCANKERNEL_SSE2;
    return SCANKERNEL_PORTABLE;
  }();
  return chosen;
}

std::uint64_t scanLines(ScanKernel kernel, const char* data, std::size_t size,
                        const BytePairEntry* pairs, std::size_t count,
                        std::vector<PairPlaceEntry>* places) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  // A caller's texts beyond the pairs would be found nowhere, and a pair
  // further apart would have the vector loads read past the block.
  HITCOVE_ASSERT(count <= kMaxPairs);
  for (std::size_t p = 0; p < count; ++p) HITCOVE_ASSERT(pairs[p].distance <= kMaxPairDistance);
  if (count > kMaxPairs) count = kMaxPairs;
  LineCountBlock c;
#if HITCOVE_X86
  if (kernel == SCANKERNEL_AVX2 && scanKernelRuns(kernel)) {
    avx2For(count)(bytes, size, pairs, count, &c, places);
    return c.pieces;
  }
  if (kernel == SCANKERNEL_SSE2 && scanKernelRuns(kernel)) {
    sse2For(count)(bytes, size, pairs, count, &c, places);
    return c.pieces;
  }
#else
  (void)kernel;
#endif
  scanTail(bytes, size, 0, pairs, count, &c, places);
  return c.pieces;
}

}  // namespace platform
