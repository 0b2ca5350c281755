// Internal representation of arrays and objects; used by value.cc, reader.cc and writer.cc only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/json/value.h"

namespace qv::json {

struct ArrayRep {
  uint32_t size;
  uint32_t cap;
  Value* items() noexcept { return reinterpret_cast<Value*>(this + 1); }
};
static_assert(sizeof(ArrayRep) == 8);

struct ObjectRep {
  uint32_t size;
  uint32_t cap;
  uint32_t* index;      // open-addressing table of member position + 1 (0 = empty), or null
  uint32_t index_mask;  // table size - 1
  uint32_t spare;
  Member* items() noexcept { return reinterpret_cast<Member*>(this + 1); }
};
static_assert(sizeof(ObjectRep) == 24);

// Storage of strings, arrays, objects and indexes: small blocks come from per-thread free lists by size
// class (parsing and dropping documents repeatedly reuses the same blocks), larger ones from malloc.
// `n` must be the same at release as at allocation.
void* mem_alloc(size_t n);
void mem_free(void* p, size_t n) noexcept;
void* mem_realloc(void* p, size_t old_n, size_t new_n);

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

  // Builds a string value in place (v must hold no heap storage).
  static void set_string(Value& v, const char* s, size_t n) { v.init_string(s, n); }
  // The same for a string that may read 16 bytes from `s` (the text goes on past a short string): a short
  // one is two word loads with the bytes past its end cleared.
  static void set_string_wide(Value& v, const char* s, size_t n) {
    if (n > Value::kSsoCap) {
      v.init_string(s, n);
      return;
    }
    uint64_t lo, hi;
    std::memcpy(&lo, s, 8);
    std::memcpy(&hi, s + 8, 8);
    lo &= n >= 8 ? ~uint64_t{0} : ~(~uint64_t{0} << (8 * n));
    hi &= n <= 8 ? 0 : ~(~uint64_t{0} << (8 * (n - 8)));
    hi |= (static_cast<uint64_t>(n) << 48) | (static_cast<uint64_t>(Value::kShortString) << 56);
    std::memcpy(v.sso_, &lo, 8);
    std::memcpy(v.sso_ + 8, &hi, 8);
  }
  // Adopts `n` values bit-copied from `src` (the caller forgets them) into a new array value.
  static void adopt_array(Value& v, Value* src, size_t n);
  // Adopts `n` members bit-copied from `src` into a new object value, merging repeated keys (first
  // position, last value) when `merge` is set.
  static void adopt_object(Value& v, Member* src, size_t n, bool merge);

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
