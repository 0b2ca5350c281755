// Storage of strings, arrays, objects and indexes (used by the library's own files only): blocks up to
// 1 KiB are carved in address order from per-thread chunks, larger ones come from malloc. Any thread may
// release a block. `n` must be the same at release as at allocation. How chunks are shared and reclaimed:
// blocks.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define QV_JSON_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_JSON_ASAN 1
#endif
#endif
#ifdef QV_JSON_ASAN
#include <sanitizer/asan_interface.h>
// Blocks not handed out are poisoned, so the address sanitizer still sees uses of freed values.
#define QV_JSON_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_JSON_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QV_JSON_POISON(p, n) ((void)(p), (void)(n))
#define QV_JSON_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace qv::json {

namespace blocks {

inline constexpr size_t kGranule = 16;
inline constexpr size_t kSmallLimit = 1024;             // larger blocks come from malloc
inline constexpr size_t kChunkBytes = size_t{16} << 10;  // chunks are aligned to their size

// What the inline paths below touch of a thread's state; the rest stays in blocks.cc.
struct Cursor {
  char* next;             // carving position in the thread's current chunk
  char* limit;            // end of the current chunk (null: none)
  int64_t carved;         // blocks carved from the current chunk
  uintptr_t pending;      // chunk of the blocks given back but not yet subtracted from its count
  int64_t pending_blocks;
  uint64_t releases;      // blocks of any size given back by this thread, ever
  bool tallying;          // a Tally is being counted (see below)
};
extern constinit thread_local Cursor t_cursor;

inline size_t rounded(size_t n) noexcept { return (n + kGranule - 1) & ~(kGranule - 1); }
void* carve_slow(size_t size);
void release_slow(void* p) noexcept;
void tally_large(void* p);

// The blocks one thread takes over a stretch of its work (a document read in one go), counted per chunk, so
// that they can all be given back at once without visiting each. Counting starts with a TallyScope; its
// `finish` gives the count, or null when this thread gave any block back meanwhile (the count could no
// longer tell which blocks are still in use). Every counted block must then be given back exactly once:
// either all of them through `release_tally`, or one by one after `free_tally`.
struct Tally;
class TallyScope {
 public:
  TallyScope();
  ~TallyScope();
  TallyScope(const TallyScope&) = delete;
  TallyScope& operator=(const TallyScope&) = delete;
  Tally* finish() noexcept;

 private:
  bool open_;
};
void release_tally(Tally* tally) noexcept;
void free_tally(Tally* tally) noexcept;
// What a tally counts (tests): blocks in the chunk holding `block`, blocks in all chunks, larger blocks.
int64_t tally_blocks_in_chunk(const Tally* tally, const void* block) noexcept;
int64_t tally_small_blocks(const Tally* tally) noexcept;
size_t tally_large_blocks(const Tally* tally) noexcept;

// Chunks in all threads: holding blocks (or being carved from), and obtained from the system (those plus
// the spare ones).
struct Stats {
  int64_t chunks_in_use;
  int64_t chunks_allocated;
};
Stats stats() noexcept;

}  // namespace blocks

inline void* mem_alloc(size_t n) {
  if (n - 1 < blocks::kSmallLimit) {  // 1 to 1024 bytes
    size_t size = blocks::rounded(n);
    blocks::Cursor& c = blocks::t_cursor;
    if (static_cast<size_t>(c.limit - c.next) >= size) {
      char* p = c.next;
      c.next += size;
      ++c.carved;
      QV_JSON_UNPOISON(p, size);
      return p;
    }
    return blocks::carve_slow(size);
  }
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (blocks::t_cursor.tallying) blocks::tally_large(p);
  return p;
}

inline void mem_free(void* p, size_t n) noexcept {
  if (!p) return;
  blocks::Cursor& c = blocks::t_cursor;
  ++c.releases;
  if (n - 1 < blocks::kSmallLimit) {
    QV_JSON_POISON(p, blocks::rounded(n));
    if ((reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{blocks::kChunkBytes} - 1)) == c.pending) {
      ++c.pending_blocks;
      return;
    }
    blocks::release_slow(p);
    return;
  }
  std::free(p);
}

void* mem_realloc(void* p, size_t old_n, size_t new_n);

}  // namespace qv::json
