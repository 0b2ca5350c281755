// qv::json::Value — the system's in-memory JSON value.
//
// Usage:
//   #include "platform/json/value.h"
//   using qv::json::Value;
//   Value doc = Value::object({{"name", "demo"}, {"size", 3}});
//   doc["tags"] = Value::array({"a", "b"});          // inserts (keeps insertion order)
//   if (const Value* v = doc.find("size"); v && v->is_uint()) use(v->as_uint());
//   for (const auto& m : doc.members()) print(m.key(), m.value);
//   for (const Value& e : doc["tags"].items()) ...
//   Value copy = doc;                                 // deep copy; moves are 16-byte copies
//
// Kinds: null, bool, unsigned 64-bit integer (Kind::Uint: every integer >= 0), signed 64-bit integer
// (Kind::Int: negative integers only; the builders keep this invariant), double, string (UTF-8 bytes),
// array, object. Text "-0", integers beyond 64 bits, and numbers with a fraction or exponent are doubles.
//
// Objects keep their entries in insertion (document) order. A parsed object never repeats a key: when a
// text repeats one, the entry stays at the key's first position and takes the last value. Lookups are a
// linear scan for small objects and a hash index for larger ones.
//
// Equality is structural and exact: kinds must match (1 != 1.0), objects compare entry by entry in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qv::json {

enum class Kind : uint8_t { Null, Bool, Uint, Int, Double, String, Array, Object };

// Name of a kind for diagnostics: "null", "boolean", "unsigned integer", "integer", "double", "string",
// "array", "object".
std::string_view kind_name(Kind kind) noexcept;

// Thrown by accessors used on a value of the wrong kind (a programming error, never caused by input).
class KindError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

struct Member;

namespace detail {
// The 16 bytes of a Value as two words: how the library's reader passes the values it builds.
struct ValueWords {
  uint64_t lo, hi;
};
// The storage of an array or an object begins with its count (a uint32_t); its elements or entries
// follow a header of this many bytes (internal.h holds the whole layout).
inline constexpr size_t kArrayHeaderBytes = 16;
inline constexpr size_t kObjectHeaderBytes = 24;
}  // namespace detail

class Value {
 public:
  // ---- construction ----
  Value() noexcept { init_tag(kNull); }
  Value(std::nullptr_t) noexcept { init_tag(kNull); }
  Value(bool b) noexcept {
    init_tag(kBool);
    u_.b = b;
  }
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>, int> = 0>
  Value(T n) noexcept {
    if constexpr (std::is_signed_v<T>) {
      if (n < 0) {
        init_tag(kInt);
        u_.i = static_cast<int64_t>(n);
        return;
      }
    }
    init_tag(kUint);
    u_.u = static_cast<uint64_t>(n);
  }
  Value(double d) noexcept {
    init_tag(kDouble);
    u_.d = d;
  }
  Value(float d) noexcept : Value(static_cast<double>(d)) {}
  Value(std::string_view s) { init_string(s.data(), s.size()); }
  Value(const char* s) : Value(std::string_view(s)) {}
  Value(const std::string& s) : Value(std::string_view(s)) {}

  static Value array() { return Value(kArray); }
  static Value array(std::initializer_list<Value> items);
  static Value object() { return Value(kObject); }
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> entries);
  static Value from_uint(uint64_t u) noexcept { return Value(u); }
  // A negative value gives Kind::Int, zero and above Kind::Uint.
  static Value from_int(int64_t i) noexcept { return Value(i); }

  Value(const Value& other);
  Value(Value&& other) noexcept {
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    other.init_tag(kNull);
  }
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      destroy();
      std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
      other.init_tag(kNull);
    }
    return *this;
  }
  ~Value() {
    if (tag_ >= kLongString) destroy_heap();
  }
  void swap(Value& other) noexcept {
    alignas(Value) unsigned char tmp[sizeof(Value)];
    std::memcpy(tmp, this, sizeof(Value));
    std::memcpy(static_cast<void*>(this), &other, sizeof(Value));
    std::memcpy(static_cast<void*>(&other), tmp, sizeof(Value));
  }

  // ---- kind tests ----
  Kind kind() const noexcept { return kKindOfTag[tag_]; }
  bool is_null() const noexcept { return tag_ == kNull; }
  bool is_bool() const noexcept { return tag_ == kBool; }
  bool is_uint() const noexcept { return tag_ == kUint; }
  bool is_int() const noexcept { return tag_ == kInt; }
  bool is_integer() const noexcept { return tag_ == kUint || tag_ == kInt; }
  bool is_double() const noexcept { return tag_ == kDouble; }
  bool is_number() const noexcept { return tag_ == kUint || tag_ == kInt || tag_ == kDouble; }
  bool is_string() const noexcept { return tag_ == kShortString || tag_ == kLongString; }
  bool is_array() const noexcept { return tag_ == kArray; }
  bool is_object() const noexcept { return tag_ == kObject; }

  // ---- scalar accessors (throw KindError on the wrong kind) ----
  bool as_bool() const {
    check(kBool);
    return u_.b;
  }
  uint64_t as_uint() const {
    check(kUint);
    return u_.u;
  }
  int64_t as_int() const {
    check(kInt);
    return u_.i;
  }
  // Any number, integers converted.
  double as_double() const;
  std::string_view as_string() const {
    if (tag_ == kShortString) return {sso_, static_cast<size_t>(sso_[kSsoCap])};
    if (tag_ == kLongString) return {u_.str, len_};
    kind_error(Kind::String);
  }

  // ---- arrays ----
  std::span<Value> items();
  std::span<const Value> items() const {  // reads only: inline, the typed readers step through them
    check(kArray);
    if (u_.p == nullptr) return {};
    return {reinterpret_cast<const Value*>(static_cast<const char*>(u_.p) + detail::kArrayHeaderBytes),
            *static_cast<const uint32_t*>(u_.p)};
  }
  Value& operator[](size_t index);  // bounds-checked: throws std::out_of_range
  const Value& operator[](size_t index) const;
  Value& operator[](int index) { return (*this)[checked_index(index)]; }
  const Value& operator[](int index) const { return (*this)[checked_index(index)]; }
  Value& push_back(Value v);
  void reserve(size_t n);  // arrays and objects
  void pop_back();
  void clear();  // arrays and objects: removes every element or entry

  // ---- objects ----
  std::span<Member> members();
  std::span<const Member> members() const;  // inline, below Member
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Object entry, inserted as null at the end when absent. On a null value, first makes it an object.
  Value& operator[](std::string_view key);
  Value& operator[](const char* key) { return (*this)[std::string_view(key)]; }
  Value& operator[](const std::string& key) { return (*this)[std::string_view(key)]; }
  // Object entry; throws std::out_of_range when absent.
  const Value& at(std::string_view key) const;
  // Inserts at the end, or replaces the value in place when the key exists.
  Value& set(std::string_view key, Value v);
  // Appends without looking for the key (caller guarantees it is new); faster for builders.
  Value& append_member(std::string_view key, Value v);
  bool erase(std::string_view key);

  // Elements of an array, entries of an object, 0 otherwise.
  size_t size() const noexcept {
    if ((tag_ != kArray && tag_ != kObject) || u_.p == nullptr) return 0;
    return *static_cast<const uint32_t*>(u_.p);
  }
  bool empty() const noexcept { return size() == 0; }

  friend bool operator==(const Value& a, const Value& b) noexcept;

 private:
  friend struct Member;
  friend class Builder;
  friend class ValueInternals;

  enum Tag : uint8_t {
    kNull,
    kBool,
    kUint,
    kInt,
    kDouble,
    kShortString,
    kLongString,  // heap tags from here on
    kArray,
    kObject,
  };
  static constexpr Kind kKindOfTag[] = {Kind::Null,   Kind::Bool,   Kind::Uint,  Kind::Int,   Kind::Double,
                                        Kind::String, Kind::String, Kind::Array, Kind::Object};
  static constexpr size_t kSsoCap = 14;  // sso_[14] holds the length, tag_ the last byte

  static size_t checked_index(int index) {
    if (index < 0) throw std::out_of_range("json array index out of range");
    return static_cast<size_t>(index);
  }
  explicit Value(Tag t) noexcept {
    init_tag(t);
    u_.p = nullptr;
  }
  void init_tag(Tag t) noexcept { tag_ = t; }
  void init_string(const char* s, size_t n);
  void check(Tag t) const {
    if (tag_ != t) kind_error(kKindOfTag[t]);
  }
  [[noreturn]] void kind_error(Kind wanted) const;
  void destroy() noexcept {
    if (tag_ >= kLongString) destroy_heap();
    tag_ = kNull;
  }
  void destroy_heap() noexcept;

  union Payload {
    bool b;
    uint64_t u;
    int64_t i;
    double d;
    char* str;
    void* p;
  };
  // Bytes 0-7 payload, 8-11 length of a heap string, 15 the tag; a short string uses bytes 0-13 for its
  // characters and byte 14 for its length.
  union {
    Payload u_;
    char sso_[16];
    struct {
      uint64_t word0_;
      uint32_t len_;
      uint8_t spare_[3];
      uint8_t tag_;
    };
  };
};

static_assert(sizeof(Value) == 16);

// One entry of an object.
struct Member {
  Value name;  // always a string
  Value value;
  std::string_view key() const noexcept {
    if (name.tag_ == Value::kShortString) return std::string_view(name.sso_, static_cast<size_t>(name.sso_[14]));
    if (name.tag_ == Value::kLongString) return std::string_view(name.u_.str, name.len_);
    return {};
  }
};

inline std::span<const Member> Value::members() const {
  check(kObject);
  if (u_.p == nullptr) return {};
  return {reinterpret_cast<const Member*>(static_cast<const char*>(u_.p) + detail::kObjectHeaderBytes),
          *static_cast<const uint32_t*>(u_.p)};
}

inline void swap(Value& a, Value& b) noexcept { a.swap(b); }

}  // namespace qv::json
