#pragma once
// Type descriptions: one declarative description per record, enumeration and union, from which
// the engine derives every reader (JSON value, JSON text, buffered content) and every writer.
//
//   struct WindowSize { std::int32_t width = 0; std::int32_t height = 0; };
//   const qv::codec::TypeDesc& qv_describe(const WindowSize*);   // in the type's header
//
//   const qv::codec::TypeDesc& qv_describe(const WindowSize*) {  // in its .cc
//     static const auto d = qv::codec::Record<WindowSize>("WindowSize")
//         .field<&WindowSize::width>("width")
//         .field<&WindowSize::height>("height")
//         .build();
//     return d;
//   }
//
// Rules the engine applies from a description:
// - Records are strict (unknown keys refused) unless .lenient(). Fields are read in declaration
//   order in the positional (array) form; keys are matched exactly, aliases included.
// - Presence: a std::optional member is Optional (absent key or null: none; the positional form
//   still needs its element); any other member is Required unless the field says otherwise.
//   Defaulted: an absent key or a missing trailing element keeps the member's initial value (the
//   default comes from the member initializer of the struct: `Scope scope = Scope::Folder;`).
//   A defaulted std::optional is none when absent; null still means none.
// - Defaulted non-optional fields refuse null (the member's reader sees it).
// - Omission on write: Omit::IfNone / IfEmpty / IfFalse / IfDefault / IfNoneOrInitial; every other
//   optional field is written as null. `write_order` lists the fields in the order they are
//   written when that differs from their declaration (reading) order.
// - Enumerations are C++ enums whose values are 0..N-1 in the order of their names.
// - Unions are std::variant (or a struct deriving from one); each variant names an alternative.
// The texts of failures follow the source; see docs/ARCHITECTURE.md, "Typed codec".

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "contract/codec/emitter.h"
#include "contract/codec/source.h"

namespace qv::codec {

struct TypeDesc;

using ReadFn = bool (*)(Source&, void* obj);
using WriteFn = void (*)(Emitter&, const void* obj);
using DescFn = const TypeDesc* (*)();

enum class Presence : std::uint8_t { Auto, Required, Optional, Defaulted };
// IfNoneOrInitial: an optional left out when none or when it holds its value type's initial value
// (an enumeration's first name).
enum class Omit : std::uint8_t { Never, IfNone, IfEmpty, IfFalse, IfDefault, IfNoneOrInitial };
enum class DescKind : std::uint8_t { Record, Enum, Union };
enum class TagStyle : std::uint8_t { External, Internal, Adjacent, Untagged };

// The note of a field's edition at the start of its description: "(N판) ", "(블록 세트 N판) " or "(계약 N판) ".
enum class EditionNote : std::uint8_t { Short, BlockSet, Contract };

struct FieldOpts {
  Presence presence = Presence::Auto;
  std::initializer_list<std::string_view> aliases = {};
  Omit omit = Omit::Never;
  // For an optional field: null is handed to the value's reader instead of meaning none
  // (only an absent key gives none).
  bool null_is_value = false;
  std::string_view doc = {};
  // The edition of the described format from which a document that gives this field must declare that
  // edition (its checks compare); 0: the field asks for none of its own.
  std::uint32_t edition = 0;
  // How the description names the edition before its own text (a field without a description names none).
  EditionNote edition_note = EditionNote::Short;
  // The edition is compared by a check of its own that names the field, not with its record's.
  bool checked_apart = false;
  // Walkers over a record's members (the bindings a block holds) visit this field only when this holds
  // of the record; null: always.
  bool (*walked_if)(const void* record) = nullptr;
};

// The shape of a value, for schema builders: what JSON a field holds.
struct Shape {
  enum class Kind : std::uint8_t {
    Bool, String, U8, U16, U32, U64, Usize, I8, I16, I32, I64, F32, F64,
    Json,       // any JSON value
    List,       // inner(): the element
    Map,        // inner(): the value; keys are texts, ordered by key
    Optional,   // inner(): the value
    Described,  // desc(): a record, enumeration or union
    Custom,     // a value with a Codec of its own and no shape
  };
  Kind kind = Kind::Custom;
  const Shape* (*inner)() = nullptr;
  DescFn desc = nullptr;
  // Reaching the values inside a value of this shape (for walkers over a record's members):
  // Optional: the value, null when none; List: the number of elements and element i.
  const void* (*value)(const void* obj) = nullptr;
  std::size_t (*size)(const void* obj) = nullptr;
  const void* (*element)(const void* obj, std::size_t i) = nullptr;
};
template <class T, class = void>
struct ShapeOf {  // specialise for a type with a Codec of its own (e.g. a box: its inner shape)
  static const Shape* get() {
    static const Shape s{Shape::Kind::Custom, nullptr, nullptr};
    return &s;
  }
};

struct FieldDesc {
  std::string key;
  std::vector<std::string> aliases;
  Presence presence = Presence::Required;
  Omit omit = Omit::Never;
  // The member's place in the record: its reader, writer and omission test take the member itself
  // (record + offset), so that they are made once per member type, not once per member.
  std::size_t offset = 0;
  ReadFn read = nullptr;   // reads the member at obj
  WriteFn write = nullptr; // writes the member at obj
  // Whether the member is left out under `Omit`; `initial` is the same member of the record's
  // default value (null when the record has none).
  bool (*omitted)(const void* member, Omit, const void* initial) = nullptr;
  DescFn type = nullptr;   // the member's description when it has one (schema), else null
  const Shape* (*shape)() = nullptr;  // the member's shape (schema)
  std::string doc;
  bool optional = false;       // the member is a std::optional
  std::uint32_t edition = 0;   // FieldOpts::edition
  bool checked_apart = false;  // FieldOpts::checked_apart
  bool (*walked_if)(const void* record) = nullptr;  // FieldOpts::walked_if
};

struct VariantName {
  VariantName(const char* n) : name(n) {}  // NOLINT: implicit on purpose
  VariantName(std::string_view n) : name(n) {}  // NOLINT
  VariantName(std::string_view n, std::initializer_list<std::string_view> a, std::string_view d = {})
      : name(n), aliases(a), doc(d) {}
  std::string_view name;
  std::initializer_list<std::string_view> aliases = {};
  std::string_view doc = {};
};

struct VariantDesc {
  std::string name;
  std::vector<std::string> aliases;
  bool unit = false;       // carries nothing
  std::size_t alt = 0;     // the alternative (or enumerator) it stands for
  DescFn body = nullptr;   // the alternative's description (record variants of tagged unions)
  const Shape* (*shape)() = nullptr;  // the alternative's shape (schema)
  void* (*emplace)(void* obj) = nullptr;          // makes this the current alternative
  const void* (*get)(const void* obj) = nullptr;   // the current alternative (obj = union)
  ReadFn read = nullptr;                           // emplace + read the alternative's own form
  WriteFn write = nullptr;                         // writes the alternative's own form (obj = union)
  std::string doc;
};

using CheckFn = bool (*)(const void* obj, std::string& message);

struct KeyDispatch;

// A name in a description's lookup table: its length and first bytes are kept in the slot, so that a
// lookup compares two words and reaches the name itself only past its eighth byte.
struct NameSlot {
  std::uint64_t head = 0;   // the first bytes (at most 8), zero-padded
  std::uint32_t size = 0;   // the length
  std::int16_t item = -1;   // the field or variant; -1: a free slot
  std::uint16_t which = 0;  // 0: its main name; n: its alias n - 1
};

// A pointer set once and then read without a lock; a copy holds what the original held.
template <class T>
class OncePtr {
 public:
  OncePtr() = default;
  OncePtr(const OncePtr& o) noexcept : p_(o.get()) {}
  OncePtr& operator=(const OncePtr& o) noexcept {
    p_.store(o.get(), std::memory_order_release);
    return *this;
  }
  T* get() const { return p_.load(std::memory_order_acquire); }
  void set(T* p) const { p_.store(p, std::memory_order_release); }

 private:
  mutable std::atomic<T*> p_{nullptr};
};

struct TypeDesc {
  // Made, moved and destroyed in describe.cc: every file holding a description would otherwise make
  // the destruction of its lists of fields and variants again.
  TypeDesc();
  TypeDesc(const TypeDesc&);
  TypeDesc(TypeDesc&&) noexcept;
  TypeDesc& operator=(const TypeDesc&);
  TypeDesc& operator=(TypeDesc&&) noexcept;
  ~TypeDesc();

  DescKind kind = DescKind::Record;
  std::string name;         // "WindowSize", "RawBlock::List" for a variant record
  std::string expecting;    // "struct WindowSize", "struct variant RawBlock::List", ...
  std::string length_text;  // "struct WindowSize with 2 elements"
  std::string doc;
  // Records: the edition of the described format that brought the record (0: none given).
  std::uint32_t edition = 0;
  std::vector<FieldDesc> fields;
  // The order in which the fields are written (indexes into `fields`); empty: declaration order.
  std::vector<std::size_t> write_order;
  // The order in which walkers over the record's members visit the fields (indexes into `fields`):
  // the named ones first, then the rest in declaration order; empty: declaration order.
  std::vector<std::size_t> walk_order;
  bool strict = true;
  std::string field_list;   // "`width` or `height`" ("" when there are no fields)
  CheckFn check = nullptr;  // after a successful read: false + message fails the read
  // Enumerations and unions.
  TagStyle style = TagStyle::External;
  std::string tag_key, content_key;
  std::vector<VariantDesc> variants;
  std::string variant_list;
  std::size_t (*index_of)(const void* obj) = nullptr;
  void (*set_index)(void* obj, std::size_t i) = nullptr;  // enumerations
  bool index_in_content = false;  // enumerations: buffered content may give the index instead of a name
  ReadFn custom_read = nullptr;   // replaces the engine's reader entirely
  WriteFn custom_write = nullptr; // replaces the engine's writer entirely

  // Index of the field named `key` (aliases included), or -1.
  int find_field(std::string_view key) const;
  // The field written at place i (write_order, or declaration order).
  const FieldDesc& written_field(std::size_t i) const { return write_order.empty() ? fields[i] : fields[write_order[i]]; }
  // Index of the variant named `name` (aliases included), or -1.
  int find_variant(std::string_view name) const;
  void finish();  // computes the texts above and the name tables; called by the builders

  // Open-addressed tables of the names (main names first, then aliases; the first of equal names
  // wins); empty: the lists are searched in order.
  std::vector<NameSlot> field_table;
  std::vector<NameSlot> variant_table;
  // Each field's main name, by field index (the engine tries the field after the last one first).
  std::vector<NameSlot> field_keys;
  std::uint64_t required_mask = 0;  // the required fields among the first 64
  // Untagged unions: which variants to try for an object's first key, built on first use.
  mutable std::shared_ptr<const KeyDispatch> dispatch;  // owns it
  OncePtr<const KeyDispatch> dispatch_ready;             // the same, read on every use
  // Records: the default value, made once; fields' offsets are measured on it and Omit::IfDefault
  // compares with it.
  std::shared_ptr<const void> initial;
};

// Whether `record` (a value of the record `d`) gives the field `f`: an optional member that holds a
// value, or another member that differs from its value in the record's default.
bool field_given(const TypeDesc& d, const FieldDesc& f, const void* record);

// ---- the engine (engine.cc; errors: read_error.cc; nested reads: nested_read.h) -------------
bool read_described(Source& src, const TypeDesc& d, void* obj);
void write_described(Emitter& out, const TypeDesc& d, const void* obj);

// Error helpers for hooks and value readers; each records the message and returns false.
std::string describe_found(const Token& t);   // "integer `5`", "string \"a\"", "map", ...
bool fail_invalid_type(Source& src, const Token& found, std::string_view expected);
bool fail_invalid_value(Source& src, const Token& found, std::string_view expected);
bool fail_invalid_length(Source& src, std::uint64_t n, std::string_view expected);
// Reads the next value's kind for an invalid-type message: consumes scalars (their own syntax
// errors win), describes arrays as "sequence" and objects as "map".
bool fail_invalid_type_next(Source& src, std::string_view expected);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::vector<std::string_view>& names);

// Whether reading `c` (a tree) as variant `v` is bound to fail at its first step, so an untagged
// try can be passed over: `v` carries an engine-read strict record and `c` is no object or array,
// an object whose first key is none of its fields, or an array whose first element the record's
// first field refuses (a text field, or a strict record, again by its first key).
bool variant_refuses(const VariantDesc& v, const Content& c);

void note_index(Source& src, std::uint64_t index);   // path segment of a failed element
void note_key(Source& src, std::string_view key);    // path segment of a failed value

// ---- value codecs -------------------------------------------------------------------------
template <class T, class = void>
struct Codec;  // read(Source&, T&) and write(Emitter&, const T&) for each kind of value

template <class T>
concept Described = requires(const T* p) {
  { qv_describe(p) } -> std::same_as<const TypeDesc&>;
};

template <class T>
bool read(Source& src, T& v) {
  return Codec<T>::read(src, v);
}
template <class T>
void write(Emitter& out, const T& v) {
  Codec<T>::write(out, v);
}

template <class T>
const TypeDesc* desc_of() {
  if constexpr (Described<T>) return &qv_describe(static_cast<const T*>(nullptr));
  else return nullptr;
}

// The edition a described field of T came with (its `since`; 0 when it came with its record). A key that
// names no field of T is a fault of the caller.
template <Described T>
std::uint32_t field_edition(std::string_view key) {
  const TypeDesc& d = qv_describe(static_cast<const T*>(nullptr));
  const int i = d.find_field(key);
  if (i < 0) {
    std::fprintf(stderr, "%s has no field `%.*s`\n", d.name.c_str(), static_cast<int>(key.size()), key.data());
    std::abort();
  }
  return d.fields[static_cast<std::size_t>(i)].edition;
}

template <Described T>
struct Codec<T> {
  static bool read(Source& src, T& v) {
    const TypeDesc& d = qv_describe(static_cast<const T*>(nullptr));
    if (d.custom_read) return d.custom_read(src, &v);
    return read_described(src, d, &v);
  }
  static void write(Emitter& out, const T& v) {
    write_described(out, qv_describe(static_cast<const T*>(nullptr)), &v);
  }
};

#define QV_CODEC_SCALAR(T)                 \
  template <>                              \
  struct Codec<T> {                        \
    static bool read(Source& src, T& v);   \
    static void write(Emitter& out, const T& v); \
  };
QV_CODEC_SCALAR(bool)
QV_CODEC_SCALAR(std::string)
QV_CODEC_SCALAR(std::uint8_t)
QV_CODEC_SCALAR(std::uint16_t)
QV_CODEC_SCALAR(std::uint32_t)
QV_CODEC_SCALAR(std::uint64_t)
QV_CODEC_SCALAR(std::int8_t)
QV_CODEC_SCALAR(std::int16_t)
QV_CODEC_SCALAR(std::int32_t)
QV_CODEC_SCALAR(std::int64_t)
QV_CODEC_SCALAR(double)
QV_CODEC_SCALAR(float)
QV_CODEC_SCALAR(json::Value)
#undef QV_CODEC_SCALAR

// An unsigned integer whose expecting text is "usize" (same range as u64).
struct Usize {
  std::uint64_t value = 0;
  friend bool operator==(const Usize&, const Usize&) = default;
};
template <>
struct Codec<Usize> {
  static bool read(Source& src, Usize& v);
  static void write(Emitter& out, const Usize& v) { out.u64(v.value); }
};

// A nonzero unsigned 32-bit integer: every failure expects "a nonzero u32".
struct NonZeroU32 {
  std::uint32_t value = 1;
  friend bool operator==(const NonZeroU32&, const NonZeroU32&) = default;
};
template <>
struct Codec<NonZeroU32> {
  static bool read(Source& src, NonZeroU32& v);
  static void write(Emitter& out, const NonZeroU32& v) { out.u64(v.value); }
};

// A pair: an array of exactly two elements ("a tuple of size 2").
bool enter_tuple(Source& src, std::size_t size, std::string_view expecting);
bool tuple_next(Source& src, std::size_t index, std::string_view expecting);

template <class A, class B>
struct Codec<std::pair<A, B>> {
  static bool read(Source& src, std::pair<A, B>& v) {
    static constexpr std::string_view kExpecting = "a tuple of size 2";
    if (!enter_tuple(src, 2, kExpecting)) return false;
    if (!tuple_next(src, 0, kExpecting)) return false;
    if (!Codec<A>::read(src, v.first)) {
      note_index(src, 0);
      return false;
    }
    if (!tuple_next(src, 1, kExpecting)) return false;
    if (!Codec<B>::read(src, v.second)) {
      note_index(src, 1);
      return false;
    }
    return src.seq_end_exact(2);
  }
  static void write(Emitter& out, const std::pair<A, B>& v) {
    out.begin_array();
    Codec<A>::write(out, v.first);
    Codec<B>::write(out, v.second);
    out.end_array();
  }
};

// Lists. Reservation up front is capped at 1 MiB of elements, so a huge literal cannot
// reserve more; the list grows as elements arrive.
inline constexpr std::size_t kMaxReserveBytes = 1u << 20;
bool enter_list(Source& src, std::size_t& length);  // "a sequence" otherwise

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static bool read(Source& src, std::vector<T, A>& v) {
    std::size_t n = 0;
    if (!enter_list(src, n)) return false;
    v.clear();
    std::size_t cap = kMaxReserveBytes / (sizeof(T) ? sizeof(T) : 1);
    if (n == kUnknownLength) n = 4;  // text: the length is not known before the elements are read
    v.reserve(n < cap ? n : cap);
    for (std::uint64_t i = 0;; ++i) {
      int more = src.seq_next();
      if (more < 0) {
        note_index(src, i);
        return false;
      }
      if (more == 0) return true;
      v.emplace_back();
      if (!Codec<T>::read(src, v.back())) {
        note_index(src, i);
        return false;
      }
    }
  }
  static void write(Emitter& out, const std::vector<T, A>& v) {
    out.begin_array();
    for (const auto& e : v) Codec<T>::write(out, e);
    out.end_array();
  }
};

// Maps keyed by text: ordered by key bytes; a repeated key keeps its last value.
bool enter_text_map(Source& src, std::size_t& length);  // "a map" otherwise
// The indexes of `keys` in byte order of the keys, a repeated key by its last index only.
std::vector<std::uint32_t> late_key_order(const std::vector<std::string>& keys);

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  using Map = std::map<std::string, T, C, A>;
  static constexpr bool kByBytes = std::is_same_v<C, std::less<std::string>> || std::is_same_v<C, std::less<>>;

  static bool read(Source& src, Map& m) {
    std::size_t n = 0;
    if (!enter_text_map(src, n)) return false;
    m.clear();
    // Keys in order (as written) go at the end of the map without a search, their values read in
    // place. Once a key comes out of order, the rest are read in document order beside the map and
    // placed when the object ends: one sort of their keys and one pass along the map, instead of a
    // search from the map's root for each of them.
    std::vector<std::string> late_keys;
    std::vector<T> late_values;
    for (;;) {
      std::string_view key;
      int more = src.map_next(key);
      if (more < 0) return false;
      if (more == 0) break;
      if (late_keys.empty() && (m.empty() || before(m, std::prev(m.end())->first, key))) {
        auto at = m.emplace_hint(m.end(), std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
        if (!Codec<T>::read(src, at->second)) return note_map_key(src, at->first);
        continue;
      }
      if (late_keys.empty() && n != kUnknownLength && n > m.size()) {
        const std::size_t rest = n - m.size();
        const std::size_t cap = kMaxReserveBytes / sizeof(T);
        late_keys.reserve(rest < cap ? rest : cap);
        late_values.reserve(rest < cap ? rest : cap);
      }
      late_keys.emplace_back(key);
      late_values.emplace_back();
      if (!Codec<T>::read(src, late_values.back())) return note_map_key(src, late_keys.back());
    }
    if (!late_keys.empty()) place_late(m, late_keys, late_values);
    return true;
  }
  static bool before(const Map& m, const std::string& a, std::string_view b) {
    if constexpr (kByBytes) return std::string_view(a) < b;
    else return m.key_comp()(a, std::string(b));
  }
  // Each late key goes in its place (the last value of a repeated key wins, over an earlier one in the
  // map too), the map walked once from its first key.
  static void place_late(Map& m, std::vector<std::string>& keys, std::vector<T>& values) {
    if constexpr (!kByBytes) {  // another order: each key is searched for
      for (std::size_t i = 0; i < keys.size(); ++i) m.insert_or_assign(std::move(keys[i]), std::move(values[i]));
      return;
    }
    const std::vector<std::uint32_t> order = late_key_order(keys);
    auto at = m.begin();
    for (std::uint32_t i : order) {
      std::string& k = keys[i];
      while (at != m.end() && m.key_comp()(at->first, k)) ++at;
      if (at != m.end() && !m.key_comp()(k, at->first)) {
        at->second = std::move(values[i]);
        ++at;
        continue;
      }
      m.emplace_hint(at, std::move(k), std::move(values[i]));
    }
  }
  static bool note_map_key(Source& src, std::string_view key) {
    note_key(src, key);
    return false;
  }
  static void write(Emitter& out, const std::map<std::string, T, C, A>& m) {
    out.begin_object();
    for (const auto& [k, v] : m) {
      out.key(k);
      Codec<T>::write(out, v);
    }
    out.end_object();
  }
};

// Optional values: null gives none; anything else is read by the inner reader.
bool take_null(Source& src, bool& was_null);

template <class T>
struct Codec<std::optional<T>> {
  static bool read(Source& src, std::optional<T>& v) {
    if (src.peek() == Next::Null) [[unlikely]] {
      bool was_null = false;
      if (!take_null(src, was_null)) return false;
      v.reset();
      return true;
    }
    v.emplace();
    return Codec<T>::read(src, *v);
  }
  static void write(Emitter& out, const std::optional<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else out.null();
  }
};

// Boxed values (recursive types).
template <class T>
struct Codec<std::unique_ptr<T>> {
  static bool read(Source& src, std::unique_ptr<T>& v) {
    v = std::make_unique<T>();
    return Codec<T>::read(src, *v);
  }
  static void write(Emitter& out, const std::unique_ptr<T>& v) {
    if (v) Codec<T>::write(out, *v);
    else out.null();
  }
};

// ---- shapes ---------------------------------------------------------------------------------
#define QV_CODEC_SHAPE(T, K)                             \
  template <>                                            \
  struct ShapeOf<T> {                                    \
    static const Shape* get() {                          \
      static const Shape s{Shape::Kind::K, nullptr, nullptr}; \
      return &s;                                         \
    }                                                    \
  };
QV_CODEC_SHAPE(bool, Bool)
QV_CODEC_SHAPE(std::string, String)
QV_CODEC_SHAPE(std::uint8_t, U8)
QV_CODEC_SHAPE(std::uint16_t, U16)
QV_CODEC_SHAPE(std::uint32_t, U32)
QV_CODEC_SHAPE(std::uint64_t, U64)
QV_CODEC_SHAPE(Usize, Usize)
QV_CODEC_SHAPE(std::int8_t, I8)
QV_CODEC_SHAPE(std::int16_t, I16)
QV_CODEC_SHAPE(std::int32_t, I32)
QV_CODEC_SHAPE(std::int64_t, I64)
QV_CODEC_SHAPE(float, F32)
QV_CODEC_SHAPE(double, F64)
QV_CODEC_SHAPE(json::Value, Json)
#undef QV_CODEC_SHAPE
template <class T, class A>
struct ShapeOf<std::vector<T, A>> {
  static const Shape* get() {
    static const Shape s{Shape::Kind::List, &ShapeOf<T>::get, nullptr, nullptr,
                         [](const void* obj) { return static_cast<const std::vector<T, A>*>(obj)->size(); },
                         [](const void* obj, std::size_t i) -> const void* {
                           return &(*static_cast<const std::vector<T, A>*>(obj))[i];
                         }};
    return &s;
  }
};
template <class T, class C, class A>
struct ShapeOf<std::map<std::string, T, C, A>> {
  static const Shape* get() {
    static const Shape s{Shape::Kind::Map, &ShapeOf<T>::get, nullptr};
    return &s;
  }
};
template <class T>
struct ShapeOf<std::optional<T>> {
  static const Shape* get() {
    static const Shape s{Shape::Kind::Optional, &ShapeOf<T>::get, nullptr, [](const void* obj) -> const void* {
      const auto& o = *static_cast<const std::optional<T>*>(obj);
      return o ? &*o : nullptr;
    }};
    return &s;
  }
};
template <class T>
struct ShapeOf<std::unique_ptr<T>> : ShapeOf<T> {};
template <Described T>
struct ShapeOf<T> {
  static const Shape* get() {
    static const Shape s{Shape::Kind::Described, nullptr, &desc_of<T>};
    return &s;
  }
};

template <class T>
bool read_thunk(Source& src, void* obj) {
  return Codec<T>::read(src, *static_cast<T*>(obj));
}
template <class T>
void write_thunk(Emitter& out, const void* obj) {
  Codec<T>::write(out, *static_cast<const T*>(obj));
}

// ---- builders -----------------------------------------------------------------------------
namespace detail {

template <class>
struct member_traits;
template <class C, class V>
struct member_traits<V C::*> {
  using cls = C;
  using type = V;
};
template <class>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

// equality_comparable that also looks inside containers (whose operator== is unconstrained).
template <class V>
struct deep_eq : std::bool_constant<std::equality_comparable<V>> {};
template <class T, class A>
struct deep_eq<std::vector<T, A>> : deep_eq<T> {};
template <class T>
struct deep_eq<std::optional<T>> : deep_eq<T> {};
template <class K, class T, class C, class A>
struct deep_eq<std::map<K, T, C, A>> : deep_eq<T> {};

// An optional member whose null is a value of the inner type.
template <class V>
bool read_null_value(Source& src, void* member) {
  auto& m = *static_cast<V*>(member);
  m.emplace();
  return Codec<typename V::value_type>::read(src, *m);
}
template <class V>
bool value_omitted(const void* member, Omit o, const void* initial) {
  const V& v = *static_cast<const V*>(member);
  switch (o) {
    case Omit::Never:
      return false;
    case Omit::IfNone:
      if constexpr (is_optional<V>) return !v.has_value();
      else return false;
    case Omit::IfEmpty:
      if constexpr (is_optional<V>) {
        if (!v.has_value()) return true;
        if constexpr (requires { v->empty(); }) return v->empty();
        else return false;
      } else if constexpr (requires { v.empty(); }) {
        return v.empty();
      } else {
        return false;
      }
    case Omit::IfFalse:
      if constexpr (std::is_same_v<V, bool>) return !v;
      else if constexpr (std::is_same_v<V, std::optional<bool>>) return !v.value_or(false);
      else return false;
    case Omit::IfDefault:
      if constexpr (deep_eq<V>::value) {
        return initial != nullptr && v == *static_cast<const V*>(initial);
      } else {
        return false;
      }
    case Omit::IfNoneOrInitial:
      if constexpr (is_optional<V>) {
        if (!v.has_value()) return true;
        if constexpr (deep_eq<typename V::value_type>::value) return *v == typename V::value_type{};
        else return false;
      } else {
        return false;
      }
  }
  return false;
}

// What a field's description holds besides its names, gathered by the builders' templates and
// turned into a FieldDesc out of line (so that each field costs the template a few stores).
struct FieldParts {
  std::size_t offset;
  bool optional;
  ReadFn read;
  WriteFn write;
  bool (*omitted)(const void* member, Omit, const void* initial);
  DescFn type;
  const Shape* (*shape)();
};
void add_field(TypeDesc& d, std::string_view key, FieldOpts o, const FieldParts& parts);
void set_write_order(TypeDesc& d, std::initializer_list<std::string_view> keys);
void set_walk_order(TypeDesc& d, std::initializer_list<std::string_view> keys);

// The same for a variant of a union or an enumeration.
struct VariantParts {
  std::size_t alt;
  bool unit;
  DescFn body;
  const Shape* (*shape)();
  void* (*emplace)(void* obj);
  const void* (*get)(const void* obj);
  ReadFn read;
  WriteFn write;
};
void add_variant(TypeDesc& d, const VariantName& n, const VariantParts& parts);

template <class... A>
std::variant<A...>* as_std_variant(std::variant<A...>* p) {
  return p;
}
template <class... A>
const std::variant<A...>* as_std_variant(const std::variant<A...>* p) {
  return p;
}
}  // namespace detail

// A record: a struct read from an object (by key) or an array (by position).
template <class T>
class Record {
 public:
  explicit Record(std::string_view name) {
    static_assert(std::is_default_constructible_v<T>, "a described record has a default value");
    auto initial = std::make_shared<const T>();
    initial_ = initial.get();
    d_.initial = std::move(initial);
    d_.kind = DescKind::Record;
    d_.name = std::string(name);
    d_.expecting = "struct " + d_.name;
  }
  // The record of one variant of a union: "struct variant Union::Variant".
  static Record variant_of(std::string_view union_name, std::string_view variant_name) {
    Record r(std::string(union_name) + "::" + std::string(variant_name));
    r.d_.expecting = "struct variant " + r.d_.name;
    return r;
  }
  template <auto M>
  Record& field(std::string_view key, FieldOpts o = {}) {
    using V = typename detail::member_traits<decltype(M)>::type;
    static_assert(std::is_base_of_v<typename detail::member_traits<decltype(M)>::cls, T> ||
                      std::is_same_v<typename detail::member_traits<decltype(M)>::cls, T>,
                  "field of another type");
    const typename detail::member_traits<decltype(M)>::cls& owner = *initial_;  // M may belong to a base of T
    detail::FieldParts parts{};
    parts.offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(owner.*M)) -
                                            reinterpret_cast<const char*>(initial_));
    parts.optional = detail::is_optional<V>;
    if constexpr (detail::is_optional<V>) {
      parts.read = o.null_is_value ? &detail::read_null_value<V> : &read_thunk<V>;
      parts.type = &desc_of<typename V::value_type>;
    } else {
      parts.read = &read_thunk<V>;
      parts.type = &desc_of<V>;
    }
    parts.write = &write_thunk<V>;
    parts.omitted = &detail::value_omitted<V>;
    parts.shape = &ShapeOf<V>::get;
    detail::add_field(d_, key, o, parts);
    return *this;
  }
  Record& lenient() {
    d_.strict = false;
    return *this;
  }
  // Writes the fields in this order (every field named once) instead of their declaration order.
  Record& write_order(std::initializer_list<std::string_view> keys) {
    detail::set_write_order(d_, keys);
    return *this;
  }
  // Walkers over the record's members visit these fields first, in this order, then the rest in
  // declaration order (the order in which a block's bindings are checked and reported).
  Record& walk_order(std::initializer_list<std::string_view> keys) {
    detail::set_walk_order(d_, keys);
    return *this;
  }
  Record& strict() {
    d_.strict = true;
    return *this;
  }
  Record& doc(std::string_view text) {
    d_.doc = std::string(text);
    return *this;
  }
  Record& edition(std::uint32_t n) {
    d_.edition = n;
    return *this;
  }
  // Hand-written reader or writer of the record's own (hooks): replace the engine's for this type.
  Record& reader(ReadFn fn) {
    d_.custom_read = fn;
    return *this;
  }
  Record& writer(WriteFn fn) {
    d_.custom_write = fn;
    return *this;
  }
  // A check run after a successful read; it returns false and sets the message to fail it.
  template <bool (*F)(const T&, std::string&)>
  Record& check() {
    d_.check = [](const void* obj, std::string& msg) { return F(*static_cast<const T*>(obj), msg); };
    return *this;
  }
  TypeDesc build() {
    d_.finish();
    return std::move(d_);
  }

 private:
  TypeDesc d_;
  const T* initial_ = nullptr;  // held by d_.initial
};

// An enumeration of names: a C++ enum whose values are 0..N-1 in the order of `names`.
// Read from a name, or from an object with one key (the name) whose value is null.
template <class E>
class Enumeration {
 public:
  Enumeration(std::string_view name, std::initializer_list<VariantName> names) { init(name, names); }
  // The same with the names held elsewhere (a table the enumeration's own code keeps).
  Enumeration(std::string_view name, const std::vector<VariantName>& names) { init(name, names); }
  Enumeration& doc(std::string_view text) {
    d_.doc = std::string(text);
    return *this;
  }
  // Read from buffered content, an unsigned integer also names the value by its index
  // ("invalid value: integer `N`, expected variant index 0 <= i < COUNT" beyond the last).
  Enumeration& index_in_content() {
    d_.index_in_content = true;
    return *this;
  }
  TypeDesc build() {
    d_.finish();
    return std::move(d_);
  }

 private:
  template <class Names>
  void init(std::string_view name, const Names& names) {
    d_.kind = DescKind::Enum;
    d_.name = std::string(name);
    d_.expecting = "enum " + d_.name;
    d_.style = TagStyle::External;
    for (const auto& n : names) {
      detail::VariantParts parts{};
      parts.unit = true;
      parts.alt = d_.variants.size();
      detail::add_variant(d_, n, parts);
    }
    d_.index_of = [](const void* obj) { return static_cast<std::size_t>(*static_cast<const E*>(obj)); };
    d_.set_index = [](void* obj, std::size_t i) { *static_cast<E*>(obj) = static_cast<E>(i); };
  }
  TypeDesc d_;
};

// A union over a std::variant (or a type deriving from one).
template <class U>
class Union {
  using Var = std::remove_pointer_t<decltype(detail::as_std_variant(static_cast<U*>(nullptr)))>;

 public:
  explicit Union(std::string_view name) {
    d_.kind = DescKind::Union;
    d_.name = std::string(name);
    d_.index_of = [](const void* obj) { return detail::as_std_variant(static_cast<const U*>(obj))->index(); };
  }
  // {"type": "list", ...fields} or ["list", ...fields]; the tag may stand anywhere.
  Union& internally_tagged(std::string_view tag_key) {
    d_.style = TagStyle::Internal;
    d_.tag_key = std::string(tag_key);
    d_.expecting = "internally tagged enum " + d_.name;
    return *this;
  }
  // "name" for a unit variant, {"name": content} otherwise.
  Union& externally_tagged() {
    d_.style = TagStyle::External;
    d_.expecting = "enum " + d_.name;
    return *this;
  }
  // {"by": "name", "value": content} or ["name", content].
  Union& adjacently_tagged(std::string_view tag_key, std::string_view content_key) {
    d_.style = TagStyle::Adjacent;
    d_.tag_key = std::string(tag_key);
    d_.content_key = std::string(content_key);
    d_.expecting = "adjacently tagged enum " + d_.name;
    return *this;
  }
  // The value is buffered and the variants are tried in the order they are added.
  Union& untagged() {
    d_.style = TagStyle::Untagged;
    d_.expecting = "untagged enum " + d_.name;
    return *this;
  }
  // A variant carrying the alternative at index I (its own description gives its fields).
  template <std::size_t I>
  Union& variant(VariantName n) {
    using Alt = std::variant_alternative_t<I, Var>;
    detail::VariantParts parts{};
    parts.alt = I;
    parts.body = &desc_of<Alt>;
    parts.shape = &ShapeOf<Alt>::get;
    parts.emplace = [](void* obj) -> void* {
      return &detail::as_std_variant(static_cast<U*>(obj))->template emplace<I>();
    };
    parts.get = [](const void* obj) -> const void* {
      return &std::get<I>(*detail::as_std_variant(static_cast<const U*>(obj)));
    };
    parts.read = [](Source& src, void* obj) {
      auto& alt = detail::as_std_variant(static_cast<U*>(obj))->template emplace<I>();
      return Codec<Alt>::read(src, alt);
    };
    parts.write = [](Emitter& out, const void* obj) {
      Codec<Alt>::write(out, std::get<I>(*detail::as_std_variant(static_cast<const U*>(obj))));
    };
    detail::add_variant(d_, n, parts);
    return *this;
  }
  // The same, naming the alternative by its type (which must occur once in the variant).
  template <class Alt>
  Union& variant(VariantName n) {
    return variant<index_of_alt<Alt>()>(n);
  }
  // A variant that carries nothing (its alternative is default-constructed).
  template <std::size_t I>
  Union& unit(VariantName n) {
    detail::VariantParts parts{};
    parts.unit = true;
    parts.alt = I;
    parts.emplace = [](void* obj) -> void* {
      return &detail::as_std_variant(static_cast<U*>(obj))->template emplace<I>();
    };
    detail::add_variant(d_, n, parts);
    return *this;
  }
  template <class Alt>
  Union& unit(VariantName n) {
    return unit<index_of_alt<Alt>()>(n);
  }
  Union& doc(std::string_view text) {
    d_.doc = std::string(text);
    return *this;
  }
  // A reader of the union's own (a hook): replaces the engine's reader for this type.
  Union& reader(ReadFn fn) {
    d_.custom_read = fn;
    return *this;
  }
  // A writer of the union's own: replaces the engine's writer for this type.
  Union& writer(WriteFn fn) {
    d_.custom_write = fn;
    return *this;
  }
  TypeDesc build() {
    d_.finish();
    return std::move(d_);
  }

 private:
  template <class Alt, std::size_t I = 0>
  static constexpr std::size_t index_of_alt() {
    static_assert(I < std::variant_size_v<Var>, "type is not an alternative of the union");
    if constexpr (std::is_same_v<std::variant_alternative_t<I, Var>, Alt>) return I;
    else return index_of_alt<Alt, I + 1>();
  }
  TypeDesc d_;
};

}  // namespace qv::codec
