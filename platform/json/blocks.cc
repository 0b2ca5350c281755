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
constexpr size_t kSpareLimit = 64;           // spare chunks kept per thread (1 MiB)
constexpr size_t kSharedLimit = 256;         // spare chunks kept for any thread beyond those (4 MiB)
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

// One chunk's share of a tally.
struct Run {
  Chunk* chunk;
  int64_t blocks;
};

// A list kept in plain thread-local data (no destructor to order against the reaper, which frees it).
template <class T>
struct List {
  T* items;
  size_t size;
  size_t cap;
  bool push(T v) noexcept {
    if (size == cap) {
      size_t grown = cap ? cap * 2 : 64;
      void* p = std::realloc(static_cast<void*>(items), grown * sizeof(T));
      if (!p) return false;
      items = static_cast<T*>(p);
      cap = grown;
    }
    items[size++] = v;
    return true;
  }
  void release() noexcept {
    std::free(items);
    items = nullptr;
    size = cap = 0;
  }
};

// A thread's tally being counted: the blocks carved from the chunk it carved from when counting began
// count from `base_carved` on; each chunk it leaves adds a run.
struct Counting {
  Chunk* base_chunk;
  int64_t base_carved;
  uint64_t base_releases;
  bool broken;  // a run or a larger block could not be recorded, or the thread is ending
  List<Run> runs;
  List<void*> large;
};
constinit thread_local Counting t_counting{};

void note_run(Chunk* c, int64_t carved) noexcept {
  Counting& k = t_counting;
  int64_t n = carved - (c == k.base_chunk ? k.base_carved : 0);
  k.base_chunk = nullptr;
  if (n > 0 && !k.runs.push({c, n})) k.broken = true;
}

// Chunks holding blocks (taken from a spare list or the system and not yet emptied), and chunks obtained
// from the system and not yet given back to it, in all threads.
std::atomic<int64_t> g_chunks_in_use{0};
std::atomic<int64_t> g_chunks_allocated{0};

// Spare chunks beyond a thread's own, for any thread: a thread that mostly drops what others build (a
// writer of snapshots that another thread made) hands its surplus to the threads that build, instead of
// each keeping its own while the others take new ones from the system.
struct SharedSpares {
  std::atomic_flag busy = ATOMIC_FLAG_INIT;
  std::atomic<size_t> count{0};
  Chunk* chunks[kSharedLimit] = {};
  void lock() noexcept {
    while (busy.test_and_set(std::memory_order_acquire)) busy.wait(true, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    busy.clear(std::memory_order_release);
    busy.notify_one();
  }
};
constinit SharedSpares g_shared{};

bool give_shared(Chunk* c) noexcept {
  if (g_shared.count.load(std::memory_order_relaxed) >= kSharedLimit) return false;
  g_shared.lock();
  const size_t n = g_shared.count.load(std::memory_order_relaxed);
  const bool kept = n < kSharedLimit;
  if (kept) {
    g_shared.chunks[n] = c;
    g_shared.count.store(n + 1, std::memory_order_relaxed);
  }
  g_shared.unlock();
  return kept;
}

Chunk* take_shared() noexcept {
  if (g_shared.count.load(std::memory_order_relaxed) == 0) return nullptr;
  g_shared.lock();
  Chunk* c = nullptr;
  if (const size_t n = g_shared.count.load(std::memory_order_relaxed)) {
    c = g_shared.chunks[n - 1];
    g_shared.count.store(n - 1, std::memory_order_relaxed);
  }
  g_shared.unlock();
  return c;
}

void release_chunk(Chunk* c) noexcept {
  g_chunks_in_use.fetch_sub(1, std::memory_order_relaxed);
  ThreadState& t = t_state;
  if (!t.dead && t.spares < kSpareLimit) {
    t.spare[t.spares++] = c;
    return;
  }
  if (give_shared(c)) return;
  QV_JSON_UNPOISON(c, kChunkBytes);
  std::free(c);
  g_chunks_allocated.fetch_sub(1, std::memory_order_relaxed);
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
  Chunk* c = t.spares ? t.spare[--t.spares] : take_shared();
  if (!c) {
    void* p = std::aligned_alloc(kChunkBytes, kChunkBytes);
    if (!p) throw std::bad_alloc();
    g_chunks_allocated.fetch_add(1, std::memory_order_relaxed);
    c = static_cast<Chunk*>(p);
    QV_JSON_POISON(static_cast<char*>(p) + kHeaderBytes, kChunkBytes - kHeaderBytes);
  }
  g_chunks_in_use.fetch_add(1, std::memory_order_relaxed);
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
    t_counting.broken = true;
    t_counting.runs.release();
    t_counting.large.release();
    while (t.spares) {
      Chunk* c = t.spare[--t.spares];
      QV_JSON_UNPOISON(c, kChunkBytes);
      std::free(c);
      g_chunks_allocated.fetch_sub(1, std::memory_order_relaxed);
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
    if (t_cursor.tallying) t_counting.broken = true;
    Chunk* c = take_chunk(1);
    char* p = reinterpret_cast<char*>(c) + kHeaderBytes;
    QV_JSON_UNPOISON(p, size);
    return p;
  }
  if (t_cursor.tallying && t.current) note_run(t.current, t_cursor.carved);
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

void tally_large(void* p) {
  Counting& k = t_counting;
  if (!k.broken && !k.large.push(p)) k.broken = true;
}

struct Tally {
  size_t runs;
  size_t large;
  Run* run() noexcept { return reinterpret_cast<Run*>(this + 1); }
  void** large_block() noexcept { return reinterpret_cast<void**>(run() + runs); }
};

TallyScope::TallyScope() : open_(!t_cursor.tallying) {
  if (!open_) return;  // counting already (a reader inside a reader): the outer scope counts
  if (!t_state.registered && !t_state.dead) register_reaper();
  Counting& k = t_counting;
  k.base_chunk = t_state.current;
  k.base_carved = t_cursor.carved;
  k.base_releases = t_cursor.releases;
  k.broken = t_state.dead;
  k.runs.size = 0;
  k.large.size = 0;
  t_cursor.tallying = true;
}

TallyScope::~TallyScope() {
  if (open_) t_cursor.tallying = false;
}

Tally* TallyScope::finish() noexcept {
  if (!open_) return nullptr;
  open_ = false;
  t_cursor.tallying = false;
  Counting& k = t_counting;
  if (k.broken || t_cursor.releases != k.base_releases) return nullptr;
  Chunk* last = t_state.current;
  int64_t last_blocks = last ? t_cursor.carved - (last == k.base_chunk ? k.base_carved : 0) : 0;
  size_t runs = k.runs.size + (last_blocks > 0 ? 1 : 0);
  auto* t = static_cast<Tally*>(std::malloc(sizeof(Tally) + runs * sizeof(Run) + k.large.size * sizeof(void*)));
  if (!t) return nullptr;
  t->runs = runs;
  t->large = k.large.size;
  std::copy(k.runs.items, k.runs.items + k.runs.size, t->run());
  if (last_blocks > 0) t->run()[runs - 1] = {last, last_blocks};
  std::copy(k.large.items, k.large.items + k.large.size, t->large_block());
  return t;
}

void release_tally(Tally* tally) noexcept {
  // Emptied chunks go to this thread's spare list, which its reaper frees when the thread ends.
  if (!t_state.registered && !t_state.dead) register_reaper();
  for (size_t i = 0; i < tally->runs; ++i) settle(tally->run()[i].chunk, tally->run()[i].blocks);
  for (size_t i = 0; i < tally->large; ++i) std::free(tally->large_block()[i]);
  t_cursor.releases += 1;  // counts as giving blocks back for a tally being counted now
  std::free(tally);
}

void free_tally(Tally* tally) noexcept { std::free(tally); }

int64_t tally_blocks_in_chunk(const Tally* tally, const void* block) noexcept {
  auto* c = reinterpret_cast<Chunk*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kChunkBytes} - 1));
  auto* t = const_cast<Tally*>(tally);
  int64_t n = 0;
  for (size_t i = 0; i < t->runs; ++i) {
    if (t->run()[i].chunk == c) n += t->run()[i].blocks;
  }
  return n;
}

int64_t tally_small_blocks(const Tally* tally) noexcept {
  auto* t = const_cast<Tally*>(tally);
  int64_t n = 0;
  for (size_t i = 0; i < t->runs; ++i) n += t->run()[i].blocks;
  return n;
}

size_t tally_large_blocks(const Tally* tally) noexcept { return tally->large; }

Stats stats() noexcept {
  return {g_chunks_in_use.load(std::memory_order_relaxed), g_chunks_allocated.load(std::memory_order_relaxed)};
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
