/*
 * Builds, copies, grows, searches and destroys the heap storage behind Value. An array or object
 * either has a null pointer, meaning empty, or owns one block of header plus elements; a larger
 * object also owns a hash index from key to position. A sealed document's root carries a tally
 * through which its blocks are released together. Non-const container access drops that tally
 * first, after which the tree is destroyed node by node; const access leaves it alone.
 */
#include "platform/json/value.h"

#include <random>
#include <string>

#include "platform/json/internal.h"

namespace qv::json {

namespace {

[[noreturn]] void too_long() { throw std::length_error("json value: string, array or object too large"); }

ArrayRep* new_array_rep(size_t cap) {
  if (cap > UINT32_MAX) too_long();
  auto* rep = static_cast<ArrayRep*>(mem_alloc(array_bytes(cap)));
  rep->size = 0;
  rep->cap = static_cast<uint32_t>(cap);
  rep->tally = nullptr;
  return rep;
}

ObjectRep* new_object_rep(size_t cap) {
  // Half the 32-bit range, so that size * 2, used for sizing the index, still fits: 2147483647 * 2
  // = 4294967294.
  if (cap > UINT32_MAX / 2) too_long();
  auto* rep = static_cast<ObjectRep*>(mem_alloc(object_bytes(cap)));
  rep->size = 0;
  rep->cap = static_cast<uint32_t>(cap);
  rep->tally = nullptr;
  rep->index = nullptr;
  return rep;
}

// Any non-const access to an array's or object's storage: a sealed document's root forgets its tally (its
// blocks are given back one by one from now on).
inline void unseal(void* rep) noexcept {
  auto* r = static_cast<ArrayRep*>(rep);  // the tally is at the same place in both
  if (r && r->tally) {
    blocks::free_tally(r->tally);
    r->tally = nullptr;
  }
}

uint64_t hash_seed() noexcept {
  // Drawn once per process, so hashes can differ between runs and must not be stored.
  // random_device may throw inside this noexcept function, hence the fallback built from a stack
  // address.
  static const uint64_t seed = []() -> uint64_t {
    uint64_t fallback = reinterpret_cast<uintptr_t>(&fallback) ^ 0x9e3779b97f4a7c15ull;
    try {
      std::random_device rd;
      return (static_cast<uint64_t>(rd()) << 32) ^ rd() ^ fallback;
    } catch (...) {
      return fallback;
    }
  }();
  return seed;
}

inline uint64_t mix(uint64_t h) noexcept {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Finds `key` among the members [0, limit) of rep; returns its position or -1.
int64_t find_member(ObjectRep* rep, std::string_view key, uint32_t limit) noexcept {
  Member* items = rep->items();
  if (rep->index) {
    uint64_t h = hash_key(key);
    const uint32_t mask = rep->index_mask();
    const uint32_t* slots = rep->slots();
    for (uint32_t slot = static_cast<uint32_t>(h) & mask;; slot = (slot + 1) & mask) {
      uint32_t e = slots[slot];
      if (e == 0) return -1;
      if (items[e - 1].key() == key) return e - 1;
    }
  }
  for (uint32_t i = 0; i < limit; ++i) {
    if (items[i].key() == key) return i;
  }
  return -1;
}

void index_insert(ObjectRep* rep, uint32_t pos) noexcept {
  uint64_t h = hash_key(rep->items()[pos].key());
  const uint32_t mask = rep->index_mask();
  uint32_t* slots = rep->slots();
  uint32_t slot = static_cast<uint32_t>(h) & mask;
  while (slots[slot] != 0) slot = (slot + 1) & mask;
  slots[slot] = pos + 1;
}

// (Re)builds the index for the current members, sized for at least `for_size` entries. Keeps the first
// position of a repeated key.
void free_index(ObjectRep* rep) noexcept {
  // The size must equal what new_index asked for: a table of 32 slots has mask 31 and takes 33
  // words, one of them for the mask itself.
  if (rep->index) mem_free(rep->index, (size_t{rep->index_mask()} + 2) * sizeof(uint32_t));
  rep->index = nullptr;
}

uint32_t* new_index(ObjectRep* rep, uint32_t table) {
  auto* index = static_cast<uint32_t*>(mem_alloc((size_t{table} + 1) * sizeof(uint32_t)));
  index[0] = table - 1;
  std::memset(index + 1, 0, size_t{table} * sizeof(uint32_t));
  rep->index = index;
  return index;
}

// The old index goes first, so if the new allocation throws, the object has none and lookups fall
// back to the scan. A for_size within the threshold just drops the index.
void build_index(ObjectRep* rep, uint32_t for_size) {
  free_index(rep);
  if (for_size <= kIndexThreshold) return;
  // The first power of two from 32 up that holds twice for_size: for 40 the target is 80, so 32
  // goes to 64 and then 128.
  uint32_t table = 32;
  while (table < for_size * 2) table <<= 1;
  new_index(rep, table);
  for (uint32_t i = 0; i < rep->size; ++i) {
    // Lookups already run on the index being filled, so a repeated key is found there and left
    // out, and its first position stays the one returned.
    if (find_member(rep, rep->items()[i].key(), i) < 0) index_insert(rep, i);
  }
}

// Destruction walks the tree through cold memory; the children's storage is prefetched before the walk
// descends into the first of them.
inline void prefetch_heap(const Value& v) noexcept {
  if (ValueInternals::tag(v) >= 6) __builtin_prefetch(ValueInternals::array(v), 1);
}

#ifdef QV_JSON_ASAN
// Poisons every block of a tree given back through its tally (which does not visit them).
void poison_small(const void* p, size_t n) noexcept {
  // n - 1 wraps for n == 0, so zero and sizes above the limit both fail this one test.
  if (n - 1 < blocks::kSmallLimit) QV_JSON_POISON(p, blocks::rounded(n));
}

void poison_tree(const Value& v) noexcept {
  switch (v.kind()) {
    case Kind::String:
      if (!ValueInternals::is_short_string(v)) poison_small(v.as_string().data(), v.as_string().size());
      return;
    case Kind::Array:
      if (ArrayRep* rep = ValueInternals::array(v)) {
        for (uint32_t i = 0; i < rep->size; ++i) poison_tree(rep->items()[i]);
        // Children come first, because the walk reads this block until they are done.
        poison_small(rep, array_bytes(rep->cap));
      }
      return;
    case Kind::Object:
      if (ObjectRep* rep = ValueInternals::object(v)) {
        for (uint32_t i = 0; i < rep->size; ++i) {
          poison_tree(rep->items()[i].name);
          poison_tree(rep->items()[i].value);
        }
        if (rep->index) poison_small(rep->index, (size_t{rep->index_mask()} + 2) * sizeof(uint32_t));
        poison_small(rep, object_bytes(rep->cap));
      }
      return;
    default: return;
  }
}
#endif

// A sealed document's root goes: all its blocks are given back through the tally.
void release_document(const Value& root) noexcept {
  auto* rep = static_cast<ArrayRep*>(ValueInternals::array(root));  // the tally is at the same place in both
  // Read before the poisoning below, which can cover the root's own block too.
  blocks::Tally* tally = rep->tally;
#ifdef QV_JSON_ASAN
  poison_tree(root);
#endif
  blocks::release_tally(tally);
}

void destroy_object_rep(ObjectRep* rep) noexcept {
  Member* items = rep->items();
  uint32_t n = rep->size;
  for (uint32_t i = 0; i < n; ++i) prefetch_heap(items[i].value);
  for (uint32_t i = 0; i < n; ++i) items[i].~Member();
  // The index pointer lives in rep, so the index has to go before the block. The block's size
  // follows from cap, not size, matching its allocation.
  free_index(rep);
  mem_free(rep, object_bytes(rep->cap));
}

void destroy_array_rep(ArrayRep* rep) noexcept {
  Value* items = rep->items();
  uint32_t n = rep->size;
  for (uint32_t i = 0; i < n; ++i) prefetch_heap(items[i]);
  for (uint32_t i = 0; i < n; ++i) items[i].~Value();
  mem_free(rep, array_bytes(rep->cap));
}

}  // namespace

// Takes eight bytes at a time, then a zero-padded tail: an 11-byte key makes one round and leaves
// 3. The full length goes in at the start and the tail length, at most 7, into bits 59 to 61.
// Different keys can still collide, so lookups compare the key as well.
uint64_t hash_key(std::string_view key) noexcept {
  uint64_t h = hash_seed() ^ (key.size() * 0x9e3779b97f4a7c15ull);
  const char* p = key.data();
  size_t n = key.size();
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = mix(h ^ w) + 0x632be59bd9b4e019ull;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  return mix(h ^ w ^ (static_cast<uint64_t>(n) << 59));
}

std::string_view kind_name(Kind kind) noexcept {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "boolean";
    case Kind::Uint: return "unsigned integer";
    case Kind::Int: return "integer";
    case Kind::Double: return "double";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "?";
}

void Value::init_string(const char* s, size_t n) {
  if (n <= kSsoCap) {
    // Unused bytes stay zero, so equal short strings have equal bytes.
    uint64_t lo = 0, hi = 0;
    if (n >= 8) {
      std::memcpy(&lo, s, 8);
      if (n > 8) {
        // For n = 11 this loads bytes 3 to 10, and the shift by (16 - 11) * 8 = 40 bits drops the
        // five already in lo, leaving bytes 8 to 10.
        std::memcpy(&hi, s + n - 8, 8);
        hi >>= (16 - n) * 8;
      }
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, s, 4);
      std::memcpy(&b, s + n - 4, 4);
      // Bytes loaded twice land on themselves, so the OR is harmless: for n = 6, b holds bytes 2
      // to 5 and is shifted by 16 bits to start at byte 2.
      lo = a | (static_cast<uint64_t>(b) << ((n - 4) * 8));
    } else {
      for (size_t i = 0; i < n; ++i) lo |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (i * 8);
    }
    // On a little-endian machine bit 48 of hi is byte 14, where as_string() reads the length. The
    // copy also zeroes byte 15, the tag, so the tag must be set after it.
    hi |= static_cast<uint64_t>(n) << 48;
    std::memcpy(sso_, &lo, 8);
    std::memcpy(sso_ + 8, &hi, 8);
    tag_ = kShortString;
    return;
  }
  if (n > UINT32_MAX) too_long();
  char* p = static_cast<char*>(mem_alloc(n));
  std::memcpy(p, s, n);
  u_.str = p;
  len_ = static_cast<uint32_t>(n);
  tag_ = kLongString;
}

void Value::destroy_heap() noexcept {
  // Strings are ruled out first, as their payload does not point to a header. A sealed root skips
  // the per-node walk below.
  if (tag_ >= kArray && u_.p && static_cast<ArrayRep*>(u_.p)->tally) return release_document(*this);
  switch (tag_) {
    case kLongString: mem_free(u_.str, len_); break;
    case kArray:
      if (u_.p) destroy_array_rep(static_cast<ArrayRep*>(u_.p));
      break;
    case kObject:
      if (u_.p) destroy_object_rep(static_cast<ObjectRep*>(u_.p));
      break;
    default: break;
  }
}

void Value::kind_error(Kind wanted) const {
  throw KindError(std::string("json value: expected ") + std::string(kind_name(wanted)) + ", found " +
                  std::string(kind_name(kind())));
}

// Deep copy. New containers get exactly the capacity they need and no tally, so a copy of a sealed
// document is itself unsealed.
Value::Value(const Value& other) {
  switch (other.tag_) {
    case kLongString: init_string(other.u_.str, other.len_); return;
    case kArray: {
      tag_ = kArray;
      u_.p = nullptr;
      auto* src = static_cast<ArrayRep*>(other.u_.p);
      if (!src || src->size == 0) return;
      ArrayRep* rep = new_array_rep(src->size);
      u_.p = rep;
      for (uint32_t i = 0; i < src->size; ++i) {
        new (rep->items() + i) Value(src->items()[i]);
        rep->size = i + 1;
      }
      return;
    }
    case kObject: {
      tag_ = kObject;
      u_.p = nullptr;
      auto* src = static_cast<ObjectRep*>(other.u_.p);
      if (!src || src->size == 0) return;
      ObjectRep* rep = new_object_rep(src->size);
      u_.p = rep;
      for (uint32_t i = 0; i < src->size; ++i) {
        new (rep->items() + i) Member(src->items()[i]);
        rep->size = i + 1;
      }
      if (src->index) build_index(rep, rep->size);
      return;
    }
    default: std::memcpy(static_cast<void*>(this), &other, sizeof(Value)); return;
  }
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // The copy is complete before the old tree is destroyed, so other may lie inside *this, and a
    // throwing copy leaves *this unchanged.
    Value tmp(other);
    *this = std::move(tmp);
  }
  return *this;
}

Value Value::array(std::initializer_list<Value> items) {
  Value v(kArray);
  v.reserve(items.size());
  for (const Value& item : items) v.push_back(item);
  return v;
}

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> entries) {
  Value v(kObject);
  v.reserve(entries.size());
  // set() rather than append_member(), so a key listed twice keeps its first place and ends with
  // the last value.
  for (const auto& [k, val] : entries) v.set(k, val);
  return v;
}

double Value::as_double() const {
  switch (tag_) {
    // Integers above 2^53 may round: 9007199254740993 becomes 9007199254740992.
    case kUint: return static_cast<double>(u_.u);
    case kInt: return static_cast<double>(u_.i);
    case kDouble: return u_.d;
    default: kind_error(Kind::Double);
  }
}

std::span<Value> Value::items() {
  check(kArray);
  // The caller may now change or free elements behind the tally's back, so it is dropped even if
  // the caller only reads.
  unseal(u_.p);
  auto* rep = static_cast<ArrayRep*>(u_.p);
  return rep ? std::span<Value>(rep->items(), rep->size) : std::span<Value>();
}

Value& Value::operator[](size_t index) {
  auto s = items();
  if (index >= s.size()) throw std::out_of_range("json array index out of range");
  return s[index];
}

const Value& Value::operator[](size_t index) const {
  auto s = items();
  if (index >= s.size()) throw std::out_of_range("json array index out of range");
  return s[index];
}

void Value::reserve(size_t n) {
  if (tag_ == kArray) {
    unseal(u_.p);
    auto* rep = static_cast<ArrayRep*>(u_.p);
    if (rep && rep->cap >= n) return;
    if (n > UINT32_MAX) too_long();
    if (!rep) {
      u_.p = new_array_rep(n);
      return;
    }
    // Values hold no pointers into themselves, so moving their raw bytes is enough. References and
    // spans into the old block may dangle afterwards.
    auto* grown = static_cast<ArrayRep*>(mem_realloc(rep, array_bytes(rep->cap), array_bytes(n)));
    grown->cap = static_cast<uint32_t>(n);
    u_.p = grown;
    return;
  }
  check(kObject);
  unseal(u_.p);
  auto* rep = static_cast<ObjectRep*>(u_.p);
  if (rep && rep->cap >= n) return;
  if (n > UINT32_MAX / 2) too_long();
  if (!rep) {
    u_.p = new_object_rep(n);
    return;
  }
  auto* grown = static_cast<ObjectRep*>(mem_realloc(rep, object_bytes(rep->cap), object_bytes(n)));
  // An index needs no update: it stores positions, not addresses.
  grown->cap = static_cast<uint32_t>(n);
  u_.p = grown;
}

// v arrives by value, so a copy of one of the array's own elements is already a separate object
// when reserve() moves the storage.
Value& Value::push_back(Value v) {
  check(kArray);
  unseal(u_.p);
  auto* rep = static_cast<ArrayRep*>(u_.p);
  if (!rep || rep->size == rep->cap) {
    reserve(rep ? static_cast<size_t>(rep->cap) * 2 : 4);
    rep = static_cast<ArrayRep*>(u_.p);
  }
  Value* slot = new (rep->items() + rep->size) Value(std::move(v));
  ++rep->size;
  return *slot;
}

void Value::pop_back() {
  check(kArray);
  unseal(u_.p);
  auto* rep = static_cast<ArrayRep*>(u_.p);
  if (!rep || rep->size == 0) throw std::out_of_range("json array is empty");
  rep->items()[--rep->size].~Value();
}

void Value::clear() {
  if (tag_ == kArray || tag_ == kObject) unseal(u_.p);
  if (tag_ == kArray) {
    if (auto* rep = static_cast<ArrayRep*>(u_.p)) {
      for (uint32_t i = 0; i < rep->size; ++i) rep->items()[i].~Value();
      rep->size = 0;
    }
    return;
  }
  check(kObject);
  if (auto* rep = static_cast<ObjectRep*>(u_.p)) {
    for (uint32_t i = 0; i < rep->size; ++i) rep->items()[i].~Member();
    rep->size = 0;
    // Its positions name destroyed members. The element block and its capacity stay for reuse.
    free_index(rep);
  }
}

// Names must not be changed through this span: an index keeps the slots chosen by the old hashes.
std::span<Member> Value::members() {
  check(kObject);
  unseal(u_.p);
  auto* rep = static_cast<ObjectRep*>(u_.p);
  return rep ? std::span<Member>(rep->items(), rep->size) : std::span<Member>();
}

const Value* Value::find(std::string_view key) const {
  check(kObject);
  auto* rep = static_cast<ObjectRep*>(u_.p);
  if (!rep) return nullptr;
  int64_t pos = find_member(rep, key, rep->size);
  return pos < 0 ? nullptr : &rep->items()[pos].value;
}

Value* Value::find(std::string_view key) {
  if (tag_ == kObject) unseal(u_.p);
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value& Value::at(std::string_view key) const {
  const Value* v = find(key);
  if (!v) throw std::out_of_range("json object has no key \"" + std::string(key) + "\"");
  return *v;
}

Value& Value::append_member(std::string_view key, Value v) {
  if (tag_ == kNull) {
    tag_ = kObject;
    u_.p = nullptr;
  }
  check(kObject);
  unseal(u_.p);
  auto* rep = static_cast<ObjectRep*>(u_.p);
  if (!rep || rep->size == rep->cap) {
    reserve(rep ? static_cast<size_t>(rep->cap) * 2 : 4);
    rep = static_cast<ObjectRep*>(u_.p);
  }
  Member* m = rep->items() + rep->size;
  new (&m->name) Value(key);
  new (&m->value) Value(std::move(v));
  // Counted only once both halves exist, so a throw while copying the name leaves no half-built
  // member in the count.
  uint32_t pos = rep->size++;
  if (rep->index) {
    // Keeps the table at most half full: with 128 slots the 65th member gives 130 > 128, and a
    // for_size of 130 leads to 512 slots.
    if (rep->size * 2 > rep->index_mask() + 1) {
      build_index(rep, rep->size * 2);
    } else if (find_member(rep, key, pos) < 0) {
      // A repeated key gets no slot, so lookups keep giving its first position.
      index_insert(rep, pos);
    }
  } else if (rep->size > kIndexThreshold) {
    build_index(rep, rep->size * 2);
  }
  return m->value;
}

Value& Value::set(std::string_view key, Value v) {
  if (tag_ == kNull) {
    tag_ = kObject;
    u_.p = nullptr;
  }
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  return append_member(key, std::move(v));
}

Value& Value::operator[](std::string_view key) {
  if (tag_ == kNull) {
    tag_ = kObject;
    u_.p = nullptr;
  }
  if (Value* existing = find(key)) return *existing;
  return append_member(key, Value());
}

bool Value::erase(std::string_view key) {
  check(kObject);
  unseal(u_.p);
  auto* rep = static_cast<ObjectRep*>(u_.p);
  if (!rep) return false;
  int64_t pos = find_member(rep, key, rep->size);
  if (pos < 0) return false;
  Member* items = rep->items();
  items[pos].~Member();
  // Raw bytes slide down and no destructor runs on the old places: erasing position 1 of 5 moves 5
  // - 1 - 1 = 3 members and keeps their order.
  std::memmove(static_cast<void*>(items + pos), items + pos + 1, (rep->size - pos - 1) * sizeof(Member));
  --rep->size;
  // Later members have shifted by one, so their stored positions are stale and the index is
  // rebuilt whole.
  if (rep->index) build_index(rep, rep->size * 2);
  return true;
}

bool operator==(const Value& a, const Value& b) noexcept {
  if (a.kind() != b.kind()) return false;
  switch (a.tag_) {
    case Value::kNull: return true;
    case Value::kBool: return a.u_.b == b.u_.b;
    case Value::kUint: return a.u_.u == b.u_.u;
    case Value::kInt: return a.u_.i == b.u_.i;
    // NaN differs from itself, and 0.0 equals -0.0.
    case Value::kDouble: return a.u_.d == b.u_.d;
    case Value::kShortString:
    case Value::kLongString: return a.as_string() == b.as_string();
    case Value::kArray: {
      auto x = a.items(), y = b.items();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!(x[i] == y[i])) return false;
      }
      return true;
    }
    case Value::kObject: {
      auto x = a.members(), y = b.members();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].key() != y[i].key() || !(x[i].value == y[i].value)) return false;
      }
      return true;
    }
  }
  return false;
}

namespace {

// Whether the key of items[r] is among items[0, r).
bool repeats_earlier(const Member* items, uint32_t r) noexcept {
  for (uint32_t k = 0; k < r; ++k) {
    if (ValueInternals::same_string(items[k].name, items[r].name)) return true;
  }
  return false;
}

// Merges the entries [first, n) into the entries before them (each key at its first position with its last
// value), where items[first] is known to repeat an earlier key; returns the new size.
uint32_t merge_repeats(Member* items, uint32_t first, uint32_t n) noexcept {
  // w is the next free place. With keys a, b, a, c and first = 2, the second a gives its value to
  // position 0, c moves down from 3 to 2, and 3 is returned.
  uint32_t w = first;
  for (uint32_t r = first; r < n; ++r) {
    Member& m = items[r];
    uint32_t k = 0;
    while (k < w && !ValueInternals::same_string(items[k].name, m.name)) ++k;
    if (k < w) {
      items[k].value = std::move(m.value);
      // The value has been moved out, but the name may still own a heap string.
      m.~Member();
      continue;
    }
    if (w != r) std::memcpy(static_cast<void*>(items + w), &m, sizeof(Member));
    ++w;
  }
  return w;
}

}  // namespace

// Takes over the tally: a container with storage keeps it in its header, and for other roots it is
// freed at once.
void ValueInternals::seal(Value& v, blocks::Tally* tally) noexcept {
  if (!tally) return;
  if (v.tag_ >= Value::kArray && v.u_.p) {
    static_cast<ArrayRep*>(v.u_.p)->tally = tally;  // the tally is at the same place in both
  } else {
    blocks::free_tally(tally);
  }
}

const blocks::Tally* ValueInternals::tally_of(const Value& v) noexcept {
  return v.tag_ >= Value::kArray && v.u_.p ? static_cast<ArrayRep*>(v.u_.p)->tally : nullptr;
}

// Takes ownership of the n elements by copying their bytes. The caller must not destroy them
// afterwards, not even on a throw, where they are destroyed here.
ArrayRep* ValueInternals::adopt_array_rep(Value* src, size_t n) {
  if (n == 0) return nullptr;
  ArrayRep* rep;
  try {
    rep = new_array_rep(n);
  } catch (...) {
    for (size_t i = 0; i < n; ++i) src[i].~Value();
    throw;
  }
  std::memcpy(static_cast<void*>(rep->items()), src, n * sizeof(Value));
  rep->size = static_cast<uint32_t>(n);
  return rep;
}

// Consumes src as adopt_array_rep does. Without merge, repeated keys stay as separate members and
// an indexed lookup gives the first.
ObjectRep* ValueInternals::adopt_object_rep(Member* src, size_t n, bool merge) {
  if (n == 0) return nullptr;
  ObjectRep* rep;
  try {
    rep = new_object_rep(n);
  } catch (...) {
    for (size_t i = 0; i < n; ++i) src[i].~Member();
    throw;
  }
  Member* items = rep->items();
  if (n <= kIndexThreshold) {
    // Small objects: taken over whole; a repeated key (rare) is merged in place from its first repeat on.
    for (size_t i = 0; i < n; ++i) std::memcpy(static_cast<void*>(items + i), src + i, sizeof(Member));
    uint32_t size = static_cast<uint32_t>(n);
    if (merge) {
      uint64_t seen = 0;  // a 64-bit filter of the keys so far: a key whose bit is clear cannot be a repeat
      for (uint32_t r = 0; r < size; ++r) {
        uint64_t bit = key_bit(items[r].name);
        // A set bit may come from another key, so the scan confirms it. merge_repeats then handles
        // the remaining members, hence the break.
        if ((seen & bit) && repeats_earlier(items, r)) {
          size = merge_repeats(items, r, size);
          break;
        }
        seen |= bit;
      }
    }
    rep->size = size;
    return rep;
  }
  // Larger objects: every key goes through the hash index.
  uint32_t table = 32;
  while (table < n * 2) table <<= 1;
  try {
    new_index(rep, table);
  } catch (...) {
    // Nothing has been taken over yet, so the members are still destroyed at src and rep is freed
    // as an empty block.
    for (size_t i = 0; i < n; ++i) src[i].~Member();
    mem_free(rep, object_bytes(rep->cap));
    throw;
  }
  uint32_t w = 0;
  for (size_t r = 0; r < n; ++r) {
    Member& m = src[r];
    uint64_t h = hash_key(m.key());
    const uint32_t mask = rep->index_mask();
    uint32_t* slots = rep->slots();
    uint32_t slot = static_cast<uint32_t>(h) & mask;
    bool found = false;
    while (uint32_t e = slots[slot]) {
      if (same_string(items[e - 1].name, m.name)) {
        found = true;
        if (merge) items[e - 1].value = std::move(m.value);
        break;
      }
      slot = (slot + 1) & mask;
    }
    if (found && merge) {
      m.~Member();
      continue;
    }
    std::memcpy(static_cast<void*>(items + w), &m, sizeof(Member));
    // slot is where the probe stopped, the empty place for this key. A repeat kept without merge
    // gets no slot.
    if (!found) slots[slot] = w + 1;
    rep->size = ++w;
  }
  return rep;
}

}  // namespace qv::json
