// The evaluator's own value model: cheap to copy (16 bytes, reference-counted
// heap parts), immutable once built, with the JSONata notions of "undefined",
// sequences and functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::jsonata {

class Value;

// Base of every heap part. The count is atomic so that values may be shared by
// several threads (for example a converted input used by many evaluations).
struct Heap {
  mutable std::atomic<int32_t> refs{0};
  virtual ~Heap() = default;
};

struct StringData final : Heap {
  std::string text;
  explicit StringData(std::string t) : text(std::move(t)) {}
};

struct ArrayData;
struct ObjectData;
struct FunctionData;

class Value {
 public:
  enum class Type : uint8_t { Undefined, Null, Boolean, Number, String, Array, Object, Function };

  Value() noexcept : type_(Type::Undefined), num_(0) {}
  Value(double n) noexcept : type_(Type::Number), num_(n) {}
  Value(int n) noexcept : type_(Type::Number), num_(n) {}
  Value(int64_t n) noexcept : type_(Type::Number), num_(static_cast<double>(n)) {}
  Value(size_t n) noexcept : type_(Type::Number), num_(static_cast<double>(n)) {}
  Value(bool) = delete;
  Value(const char* s) : Value(std::string(s)) {}
  Value(std::string s);
  Value(std::string_view s) : Value(std::string(s)) {}
  explicit Value(ArrayData* a) noexcept;
  explicit Value(ObjectData* o) noexcept;
  explicit Value(FunctionData* f) noexcept;

  static Value null() noexcept { Value v; v.type_ = Type::Null; return v; }
  static Value boolean(bool b) noexcept { Value v; v.type_ = Type::Boolean; v.num_ = 0; v.b_ = b; return v; }
  static Value string(std::string s) { return Value(std::move(s)); }

  Value(const Value& o) noexcept : type_(o.type_), num_(o.num_) { retain(); }
  Value(Value&& o) noexcept : type_(o.type_), num_(o.num_) { o.type_ = Type::Undefined; }
  Value& operator=(const Value& o) noexcept {
    if (this != &o) { o.retain_other(); release(); type_ = o.type_; num_ = o.num_; }
    return *this;
  }
  Value& operator=(Value&& o) noexcept {
    if (this != &o) { release(); type_ = o.type_; num_ = o.num_; o.type_ = Type::Undefined; }
    return *this;
  }
  ~Value() { release(); }

  Type type() const noexcept { return type_; }
  bool is_undefined() const noexcept { return type_ == Type::Undefined; }
  bool is_null() const noexcept { return type_ == Type::Null; }
  bool is_bool() const noexcept { return type_ == Type::Boolean; }
  bool is_number() const noexcept { return type_ == Type::Number; }
  bool is_string() const noexcept { return type_ == Type::String; }
  bool is_array() const noexcept { return type_ == Type::Array; }
  bool is_object() const noexcept { return type_ == Type::Object; }
  bool is_function() const noexcept { return type_ == Type::Function; }

  bool as_bool() const noexcept { return b_; }
  double as_number() const noexcept { return num_; }
  // The text of a string; an empty text for any other kind of value.
  const std::string& as_string() const noexcept {
    if (type_ != Type::String) return empty_string();
    return static_cast<StringData*>(ptr_)->text;
  }
  static const std::string& empty_string() noexcept {
    static const std::string empty;
    return empty;
  }
  ArrayData& as_array() const noexcept { return *reinterpret_cast<ArrayData*>(ptr_); }
  ObjectData& as_object() const noexcept { return *reinterpret_cast<ObjectData*>(ptr_); }
  FunctionData& as_function() const noexcept { return *reinterpret_cast<FunctionData*>(ptr_); }
  const Heap* heap() const noexcept { return is_heap() ? ptr_ : nullptr; }
  // True when this value is the only owner of its heap part (it may then be changed in place).
  bool unique() const noexcept { return is_heap() && ptr_->refs.load(std::memory_order_acquire) == 1; }

 private:
  bool is_heap() const noexcept { return type_ >= Type::String; }
  [[gnu::always_inline]] void retain() const noexcept { if (is_heap()) ptr_->refs.fetch_add(1, std::memory_order_relaxed); }
  void retain_other() const noexcept { retain(); }
  [[gnu::always_inline]] void release() noexcept {
    if (is_heap() && ptr_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete ptr_;
  }
  Type type_;
  union {
    bool b_;
    double num_;
    Heap* ptr_;
  };
};

struct ArrayData final : Heap {
  std::vector<Value> items;
  bool sequence = false;       // a result sequence (collapses to its single item)
  bool keep_singleton = false;  // a sequence that stays an array when it has one item
  bool cons = false;           // built by an array constructor (never flattened)
  bool outer_wrapper = false;   // the wrapper around an array input
  bool tuple_stream = false;    // items are binding tuples
};

// Objects keep insertion order; lookups use a hash index once they grow.
struct ObjectData final : Heap {
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Index = std::unordered_map<std::string, uint32_t, KeyHash, std::equal_to<>>;

  std::vector<std::pair<std::string, Value>> members;
  std::unique_ptr<Index> index;  // built when members.size() > kLinear
  // A one-byte digest of each of the first kLinear keys, kept next to the members pointer: a
  // lookup in a small object compares only the keys whose digest fits instead of loading every
  // key. Keys change only through append, set and erase, which keep it current.
  uint8_t tags[8] = {};

  static constexpr size_t kLinear = 8;
  static uint8_t tag_of(std::string_view key) noexcept {
    if (key.empty()) return 0;
    return static_cast<uint8_t>(key.size() * 31u + static_cast<uint8_t>(key[0]) * 7u +
                                static_cast<uint8_t>(key.back()));
  }
  const Value* find(std::string_view key) const {
    const size_t n = members.size();
    if (n <= kLinear) {
      const uint8_t tag = tag_of(key);
      for (size_t i = 0; i < n; ++i) {
        if (tags[i] != tag) continue;
        const std::string& k = members[i].first;
        if (k.size() == key.size() && (key.empty() || k[0] == key[0]) &&
            std::memcmp(k.data(), key.data(), key.size()) == 0)
          return &members[i].second;
      }
      return nullptr;
    }
    return find_indexed(key);
  }
  Value* find_mutable(std::string_view key) { return const_cast<Value*>(find(key)); }
  // Sets key (replacing an existing member in place, keeping its position).
  void set(std::string key, Value v);
  void append(std::string key, Value v);  // caller knows the key is new
  bool erase(std::string_view key);
  size_t size() const { return members.size(); }

 private:
  const Value* find_indexed(std::string_view key) const;
};

Value make_array(std::vector<Value> items = {});
Value make_sequence();
Value make_sequence(Value single);
Value make_object();

}  // namespace qv::jsonata
