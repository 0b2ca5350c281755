// Chunks for the blocks of blocks.h.
//
// Blocks up to 1 KiB are carved in address order from 16 KiB chunks that each thread takes in turn, so a
// document read in one go lies in a few runs of consecutive memory: building it writes forward through
// memory and dropping it reads forward, which the processor's prefetching follows. A chunk counts the
// blocks still alive in it; when the last one goes (in any thread), the chunk returns to that thread's
// spare list and is carved again from its start.
//
// Counting: a chunk's count starts at a large bias while a thread carves from it; giving a block back
// subtracts one; when the carving thread moves on, it subtracts the bias less the blocks it carved, so the
// count is then the number of live blocks and whoever brings it to zero reclaims the chunk. A thread
// subtracts the blocks it gives back to one chunk in a batch, when it moves to blocks of another chunk.
#include "platform/json/blocks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace qv::json {

namespace blocks {

constinit thread_local Cursor t_cursor{};

namespace {

constexpr size_t kHeaderBytes = 64;          // the count, alone on its cache line
constexpr size_t kSpareLimit = 512;          // spare chunks kept per thread (8 MiB)
constexpr int64_t kBias = int64_t{1} << 48;  // more than the blocks one chunk can hold

struct Chunk {
  std::atomic<int64_t> count;
};
static_assert(sizeof(Chunk) <= kHeaderBytes);

// The rest of a thread's state: plain thread-local data (no construction guard); the reaper that settles
// it at thread exit is registered on the first slow-path call.
struct ThreadState {
  Chunk* current;  // the chunk this thread carves from (holding the bias), or null
  Chunk* spare[kSpareLimit];
  size_t spares;
  bool registered;
  bool dead;  // the thread's reaper ran: no spares kept, no batching, one chunk per block
};
thread_local ThreadState t_state;

void release_chunk(Chunk* c) noexcept {
  ThreadState& t = t_state;
  if (!t.dead && t.spares < kSpareLimit) {
    t.spare[t.spares++] = c;
    return;
  }
  QV_JSON_UNPOISON(c, kChunkBytes);
  std::free(c);
}

// Subtracts `blocks` from a chunk's count; the one that reaches zero reclaims it.
void settle(Chunk* c, int64_t blocks) noexcept {
  if (c->count.fetch_sub(blocks, std::memory_order_acq_rel) == blocks) release_chunk(c);
}

void flush_pending() noexcept {
  Cursor& cur = t_cursor;
  if (cur.pending) {
    auto* c = reinterpret_cast<Chunk*>(cur.pending);
    int64_t n = cur.pending_blocks;
    cur.pending = 0;
    cur.pending_blocks = 0;
    settle(c, n);
  }
}

// Stops carving from the current chunk.
void retire_current() noexcept {
  ThreadState& t = t_state;
  if (!t.current) return;
  Chunk* c = t.current;
  int64_t carved = t_cursor.carved;
  t.current = nullptr;
  t_cursor.next = t_cursor.limit = nullptr;
  t_cursor.carved = 0;
  settle(c, kBias - carved);
}

Chunk* take_chunk(int64_t count) {
  ThreadState& t = t_state;
  Chunk* c;
  if (t.spares) {
    c = t.spare[--t.spares];
  } else {
    void* p = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!p) throw std::bad_alloc();
    c = static_cast<Chunk*>(p);
    QV_JSON_POISON(static_cast<char*>(p) + kHeaderBytes, kChunkBytes - kHeaderBytes);
  }
  new (c) Chunk{};
  c->count.store(count, std::memory_order_relaxed);
  return c;
}

struct Reaper {
  ~Reaper() {
    flush_pending();
    retire_current();
    ThreadState& t = t_state;
    t.dead = true;
    while (t.spares) {
      Chunk* c = t.spare[--t.spares];
      QV_JSON_UNPOISON(c, kChunkBytes);
      std::free(c);
    }
  }
};

void register_reaper() {
  thread_local Reaper reaper;
  (void)reaper;
  t_state.registered = true;
}

}  // namespace

void* carve_slow(size_t size) {
  ThreadState& t = t_state;
  if (!t.registered && !t.dead) register_reaper();
  if (t.dead) {
    // Thread teardown: a chunk of its own per block, reclaimed when the block is given back.
    Chunk* c = take_chunk(1);
    char* p = reinterpret_cast<char*>(c) + kHeaderBytes;
    QV_JSON_UNPOISON(p, size);
    return p;
  }
  flush_pending();  // may hand a chunk just emptied back to the spare list
  retire_current();
  Chunk* c = take_chunk(kBias);
  t.current = c;
  Cursor& cur = t_cursor;
  char* p = reinterpret_cast<char*>(c) + kHeaderBytes;
  cur.next = p + size;
  cur.limit = reinterpret_cast<char*>(c) + kChunkBytes;
  cur.carved = 1;
  QV_JSON_UNPOISON(p, size);
  return p;
}

void release_slow(void* p) noexcept {
  auto* c = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kChunkBytes} - 1));
  // A thread that only gives blocks back still holds one chunk's batch; its reaper settles it at exit.
  if (!t_state.registered && !t_state.dead) register_reaper();
  if (t_state.dead) {
    settle(c, 1);
    return;
  }
  flush_pending();
  t_cursor.pending = reinterpret_cast<uintptr_t>(c);
  t_cursor.pending_blocks = 1;
}

}  // namespace blocks

void* mem_realloc(void* p, size_t old_n, size_t new_n) {
  void* q = mem_alloc(new_n);
  if (p) {
    std::memcpy(q, p, std::min(old_n, new_n));
    mem_free(p, old_n);
  }
  return q;
}

}  // namespace qv::json
