// Internal representation of arrays and objects; used by value.cc, reader.cc and writer.cc only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/json/blocks.h"
#include "platform/json/value.h"

namespace qv::json {

// `tally` is set on the root of a document read in one go and still untouched: it counts every block of
// the document, which are then all given back at once when the root goes. Every access that could change
// or take anything out of the tree (any non-const access to the root) forgets it first; from then on the
// document's blocks are given back one by one, as for any other value. Inner arrays and objects have none.
struct ArrayRep {
  uint32_t size;
  uint32_t cap;
  blocks::Tally* tally;
  Value* items() noexcept { return reinterpret_cast<Value*>(this + 1); }
};
static_assert(sizeof(ArrayRep) == 16);

struct ObjectRep {
  uint32_t size;
  uint32_t cap;
  // Hash index, or null: index[0] is the table size - 1, then the open-addressing table of member
  // position + 1 (0 = empty).
  blocks::Tally* tally;
  uint32_t* index;
  Member* items() noexcept { return reinterpret_cast<Member*>(this + 1); }
  uint32_t index_mask() const noexcept { return index[0]; }
  uint32_t* slots() noexcept { return index + 1; }
};
static_assert(sizeof(ObjectRep) == 24);
static_assert(offsetof(ArrayRep, tally) == offsetof(ObjectRep, tally));
// Value's inline reads (value.h) count on this layout.
static_assert(sizeof(ArrayRep) == detail::kArrayHeaderBytes && offsetof(ArrayRep, size) == 0);
static_assert(sizeof(ObjectRep) == detail::kObjectHeaderBytes && offsetof(ObjectRep, size) == 0);

inline size_t array_bytes(size_t cap) noexcept { return sizeof(ArrayRep) + cap * sizeof(Value); }
inline size_t object_bytes(size_t cap) noexcept { return sizeof(ObjectRep) + cap * sizeof(Member); }

// Objects larger than this get a hash index.
inline constexpr uint32_t kIndexThreshold = 16;

uint64_t hash_key(std::string_view key) noexcept;

class ValueInternals {
 public:
  static uint8_t tag(const Value& v) noexcept { return v.tag_; }
  static ArrayRep* array(const Value& v) noexcept { return static_cast<ArrayRep*>(v.u_.p); }
  static ObjectRep* object(const Value& v) noexcept { return static_cast<ObjectRep*>(v.u_.p); }
  static bool is_short_string(const Value& v) noexcept { return v.tag_ == Value::kShortString; }

  // The 16 bytes of a value as two words (word 1's top byte is the tag). The reader passes values it builds
  // as words, in registers, and stores each word once where the value ends up: a value written a byte or a
  // word at a time and then copied as one 16-byte block makes the processor wait for the writes to land.
  using Bits = detail::ValueWords;
  static constexpr uint64_t tag_word(Value::Tag t) noexcept { return static_cast<uint64_t>(t) << 56; }
  static Bits uint_bits(uint64_t u) noexcept { return {u, tag_word(Value::kUint)}; }
  static Bits int_bits(int64_t i) noexcept { return {static_cast<uint64_t>(i), tag_word(Value::kInt)}; }
  static Bits double_bits(double d) noexcept {
    uint64_t w;
    std::memcpy(&w, &d, 8);
    return {w, tag_word(Value::kDouble)};
  }
  static Bits bool_bits(bool b) noexcept { return {b ? 1u : 0u, tag_word(Value::kBool)}; }
  static Bits null_bits() noexcept { return {0, tag_word(Value::kNull)}; }
  static Bits array_bits(ArrayRep* rep) noexcept { return {reinterpret_cast<uintptr_t>(rep), tag_word(Value::kArray)}; }
  static Bits object_bits(ObjectRep* rep) noexcept {
    return {reinterpret_cast<uintptr_t>(rep), tag_word(Value::kObject)};
  }
  // A string of at most 14 bytes from `s`, which may be read for 16 bytes (the text goes on past it).
  static Bits short_string_bits_wide(const char* s, size_t n) noexcept {
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + 8, 8);
    lo &= n >= 8 ? ~uint64_t{0} : ~(~uint64_t{0} << (8 * n));
    hi &= n <= 8 ? 0 : ~(~uint64_t{0} << (8 * (n - 8)));
    hi |= (static_cast<uint64_t>(n) << 48) | tag_word(Value::kShortString);
    return {lo, hi};
  }
  // Any string (a longer one takes storage).
  static Bits string_bits(const char* s, size_t n) {
    if (n > Value::kSsoCap && n <= UINT32_MAX) {
      char* p = static_cast<char*>(mem_alloc(n));
      std::memcpy(p, s, n);
      return {reinterpret_cast<uintptr_t>(p), n | tag_word(Value::kLongString)};
    }
    Value v;
    v.init_string(s, n);
    return release(v);
  }
  // Takes the value out of `v` (left null).
  static Bits release(Value& v) noexcept {
    Bits b;
    std::memcpy(&b.lo, reinterpret_cast<const char*>(&v), 8);
    std::memcpy(&b.hi, reinterpret_cast<const char*>(&v) + 8, 8);
    v.init_tag(Value::kNull);
    return b;
  }
  // Stores a value into `dst`, which holds no storage.
  static void place(Value* dst, Bits b) noexcept {
    std::memcpy(reinterpret_cast<char*>(dst), &b.lo, 8);
    std::memcpy(reinterpret_cast<char*>(dst) + 8, &b.hi, 8);
  }

  // Makes `v` (just read from a whole text) the owner of `tally`, or frees the tally when `v` holds no
  // array or object storage.
  static void seal(Value& v, blocks::Tally* tally) noexcept;
  // The tally of a sealed document's root, or null.
  static const blocks::Tally* tally_of(const Value& v) noexcept;

  // The storage of a new array adopting `n` values bit-copied from `src` (null when n is 0). The caller
  // forgets them first: on failure they are destroyed here.
  static ArrayRep* adopt_array_rep(Value* src, size_t n);
  // The same for an object of `n` members, merging repeated keys (first position, last value) when
  // `merge` is set.
  static ObjectRep* adopt_object_rep(Member* src, size_t n, bool merge);

  // Equality of two string values' bytes (fast path for short strings).
  static bool same_string(const Value& a, const Value& b) noexcept {
    if (a.tag_ == Value::kShortString) {
      return b.tag_ == Value::kShortString && std::memcmp(a.sso_, b.sso_, 16) == 0;
    }
    return b.tag_ == Value::kLongString && a.len_ == b.len_ && std::memcmp(a.u_.str, b.u_.str, a.len_) == 0;
  }
  // One of 64 bits chosen by a cheap hash of a string value's first bytes and length.
  static uint64_t key_bit(const Value& v) noexcept {
    uint64_t w;
    if (v.tag_ == Value::kShortString) {
      std::memcpy(&w, v.sso_, 8);
      w ^= static_cast<uint64_t>(static_cast<unsigned char>(v.sso_[14])) << 56;
    } else {
      std::memcpy(&w, v.u_.str, 8);
      w ^= v.len_;
    }
    return uint64_t{1} << ((w * 0x9E3779B97F4A7C15ull) >> 58);
  }
  static std::string_view str(const Value& v) noexcept {
    return v.tag_ == Value::kShortString ? std::string_view(v.sso_, static_cast<size_t>(v.sso_[14]))
                                         : std::string_view(v.u_.str, v.len_);
  }
};

}  // namespace qv::json
