// The generic engine: reads and writes every described type, for every source.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>
#include <memory>
#include <unordered_map>

#include "contract/codec/codec.h"
#include "platform/json/error.h"
#include "platform/json/value.h"

namespace qv::codec {

// ---- errors -------------------------------------------------------------------------------

std::string ReadError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string ReadError::path_text() const {
  std::string out;
  bool any_known = false;
  for (const auto& seg : path) {
    switch (seg.kind) {
      case PathSegment::Kind::Key:
        if (!out.empty()) out += '.';
        out += seg.key;
        any_known = true;
        break;
      case PathSegment::Kind::Index:
        out += '[';
        out += std::to_string(seg.index);
        out += ']';
        any_known = true;
        break;
      case PathSegment::Kind::Unknown:
        if (!out.empty()) out += '.';
        out += '?';
        break;
    }
  }
  return any_known ? out : std::string();
}

std::string ReadError::rendered() const {
  std::string p = path_text();
  if (p.empty()) return text();
  return p + ": " + text();
}

bool Source::text_enum_open(std::string_view&) { return fail("internal: not a text source"); }
bool Source::text_enum_close() { return fail("internal: not a text source"); }
bool Source::fail_at_next(std::string_view message) { return fail(std::string(message)); }
bool Source::locate() { return false; }
void Source::position(std::uint32_t& line, std::uint32_t& column) const {
  line = 0;
  column = 0;
}

bool Source::fail(std::string message) {
  if (quiet_) return false;
  ReadError& e = *error_;
  e.message = std::move(message);
  e.kind = ErrorKind::Data;
  e.path.clear();
  position(e.line, e.column);
  return false;
}

void note_index(Source& src, std::uint64_t index) {
  if (src.quiet()) return;
  PathSegment s;
  s.kind = PathSegment::Kind::Index;
  s.index = index;
  auto& p = src.error().path;
  p.insert(p.begin(), std::move(s));
}

void note_key(Source& src, std::string_view key) {
  if (src.quiet()) return;
  PathSegment s;
  s.kind = PathSegment::Kind::Key;
  s.key = std::string(key);
  auto& p = src.error().path;
  p.insert(p.begin(), std::move(s));
}

std::string describe_found(const Token& t) {
  switch (t.kind) {
    case Next::Null:
      return "null";
    case Next::Bool:
      return json::describe_bool(t.b);
    case Next::U64:
      return json::describe_uint(t.u);
    case Next::I64:
      return json::describe_int(t.i);
    case Next::F64:
      return json::describe_double(t.f);
    case Next::String:
      return json::describe_string(t.s);
    case Next::Seq:
      return "sequence";
    case Next::Map:
      return "map";
    default:
      return "value";
  }
}

bool fail_invalid_type(Source& src, const Token& found, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail(json::invalid_type(describe_found(found), expected));
}

bool fail_invalid_value(Source& src, const Token& found, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail(json::invalid_value(describe_found(found), expected));
}

bool fail_invalid_length(Source& src, std::uint64_t n, std::string_view expected) {
  if (src.quiet()) return false;
  return src.fail("invalid length " + std::to_string(n) + ", expected " + std::string(expected));
}

bool fail_invalid_type_next(Source& src, std::string_view expected) {
  Token t;
  if (!src.scalar(t)) return false;
  return fail_invalid_type(src, t, expected);
}

template <class W>
static inline bool same_word(const char* p, const char* q) {
  W x, y;
  std::memcpy(&x, p, sizeof(W));
  std::memcpy(&y, q, sizeof(W));
  return x == y;
}

// Short keys, compared inline: the length, then whole words; a tail shorter than a word is covered
// by one more word that overlaps the previous one.
[[gnu::always_inline]] static inline bool same(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      if (!same_word<std::uint64_t>(p + i, q + i)) return false;
    }
    return n % 8 == 0 || same_word<std::uint64_t>(p + n - 8, q + n - 8);
  }
  if (n >= 4) return same_word<std::uint32_t>(p, q) && same_word<std::uint32_t>(p + n - 4, q + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != q[i]) return false;
  }
  return true;
}

static Token map_token() {
  Token t;
  t.kind = Next::Map;
  return t;
}

static std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : std::to_string(n) + " elements in sequence";
}

std::string name_list(const std::vector<std::string_view>& names) {
  std::string out;
  if (names.size() == 1) {
    out = "`" + std::string(names[0]) + "`";
  } else if (names.size() == 2) {
    out = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else if (names.size() > 2) {
    out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += '`';
      out += names[i];
      out += '`';
    }
  }
  return out;
}

// ---- descriptions -------------------------------------------------------------------------

namespace detail {
void add_field(TypeDesc& d, std::string_view key, FieldOpts o, const FieldParts& parts) {
  FieldDesc f;
  f.key = std::string(key);
  if (o.presence == Presence::Auto) o.presence = parts.optional ? Presence::Optional : Presence::Required;
  f.presence = o.presence;
  f.omit = o.omit;
  f.offset = parts.offset;
  f.read = parts.read;
  f.write = parts.write;
  f.omitted = parts.omitted;
  f.type = parts.type;
  f.shape = parts.shape;
  for (auto a : o.aliases) f.aliases.emplace_back(a);
  f.doc = std::string(o.doc);
  d.fields.push_back(std::move(f));
}
void add_variant(TypeDesc& d, const VariantName& n, const VariantParts& parts) {
  VariantDesc v;
  v.alt = parts.alt;
  v.unit = parts.unit;
  v.body = parts.body;
  v.emplace = parts.emplace;
  v.get = parts.get;
  v.read = parts.read;
  v.write = parts.write;
  v.name = std::string(n.name);
  for (auto a : n.aliases) v.aliases.emplace_back(a);
  v.doc = std::string(n.doc);
  d.variants.push_back(std::move(v));
}
}  // namespace detail

template <class Item>
static std::string names_of(const std::vector<Item>& items, std::string Item::*main) {
  // Each item's names (main + aliases) sorted among themselves, items in declaration order.
  std::vector<std::string> all;
  for (const auto& it : items) {
    std::vector<std::string> mine{it.*main};
    mine.insert(mine.end(), it.aliases.begin(), it.aliases.end());
    if (mine.size() > 1) std::sort(mine.begin(), mine.end());
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::vector<std::string_view> views(all.begin(), all.end());
  return name_list(views);
}

// Names are short: their length and outer bytes spread them well enough.
static inline std::size_t name_hash(std::string_view s) {
  if (s.empty()) return 0;
  return s.size() * 0x9E3779B1u ^ (static_cast<unsigned char>(s[0]) * 0x85EBCA77u) ^
         (static_cast<unsigned char>(s[s.size() - 1]) * 0xC2B2AE3Du) ^
         (static_cast<unsigned char>(s[s.size() / 2]) * 0x27D4EB2Fu);
}

static constexpr std::size_t kTableFrom = 6;  // fewer names are searched in order

template <class Item>
static int probe(const std::vector<std::int16_t>& table, const std::vector<Item>& items, std::string Item::*main,
                 std::string_view name) {
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = name_hash(name) & mask;; at = (at + 1) & mask) {
    const std::int16_t slot = table[at];
    if (slot < 0) return -1;
    const std::size_t item = static_cast<std::size_t>(slot) >> 5;  // the item; the low bits: which name
    const std::size_t which = static_cast<std::size_t>(slot) & 31;
    const auto& it = items[item];
    if (same(which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[which - 1]), name))
      return static_cast<int>(item);
  }
}

template <class Item>
static std::vector<std::int16_t> name_table(const std::vector<Item>& items, std::string Item::*main) {
  std::size_t names = 0;
  for (const auto& it : items) names += 1 + it.aliases.size();
  std::vector<std::int16_t> table;
  if (names < kTableFrom || items.size() > 1000) return table;
  for (const auto& it : items)
    if (it.aliases.size() > 30) return table;
  std::size_t size = 16;
  while (size < names * 2) size *= 2;
  table.assign(size, -1);
  auto put = [&](std::size_t item, std::size_t which) {
    const auto& it = items[item];
    std::string_view name = which == 0 ? std::string_view(it.*main) : std::string_view(it.aliases[which - 1]);
    if (probe(table, items, main, name) >= 0) return;  // an earlier name wins
    const std::size_t mask = size - 1;
    std::size_t at = name_hash(name) & mask;
    while (table[at] >= 0) at = (at + 1) & mask;
    table[at] = static_cast<std::int16_t>(item << 5 | which);
  };
  for (std::size_t i = 0; i < items.size(); ++i) put(i, 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    for (std::size_t a = 0; a < items[i].aliases.size(); ++a) put(i, a + 1);
  return table;
}

void TypeDesc::finish() {
  if (kind == DescKind::Record) {
    length_text = expecting + (fields.size() == 1 ? " with 1 element"
                                                  : " with " + std::to_string(fields.size()) + " elements");
    field_list = names_of(fields, &FieldDesc::key);
  }
  variant_list = names_of(variants, &VariantDesc::name);
  field_table = name_table(fields, &FieldDesc::key);
  required_mask = 0;
  for (std::size_t i = 0; i < fields.size() && i < 64; ++i)
    if (fields[i].presence == Presence::Required) required_mask |= std::uint64_t{1} << i;
  variant_table = name_table(variants, &VariantDesc::name);
}

// The index of the entry named `key` (first by main name, then by alias), or -1.
template <class Entry, class Table>
static int find_named(const Table& table, const std::vector<Entry>& entries, std::string Entry::*name,
                      std::string_view key) {
  if (!table.empty()) return probe(table, entries, name, key);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (same(entries[i].*name, key)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (const auto& a : entries[i].aliases)
      if (a == key) return static_cast<int>(i);
  }
  return -1;
}

int TypeDesc::find_field(std::string_view key) const { return find_named(field_table, fields, &FieldDesc::key, key); }

int TypeDesc::find_variant(std::string_view name) const {
  return find_named(variant_table, variants, &VariantDesc::name, name);
}

static bool fail_unknown_field(Source& src, const TypeDesc& d, std::string_view key) {
  if (src.quiet()) return false;
  std::string m = "unknown field `" + std::string(key) + "`, ";
  m += d.fields.empty() ? "there are no fields" : "expected " + d.field_list;
  return src.fail(std::move(m));
}

static bool fail_unknown_variant(Source& src, const TypeDesc& d, std::string_view name) {
  if (src.quiet()) return false;
  std::string m = "unknown variant `" + std::string(name) + "`, ";
  m += d.variants.empty() ? "there are no variants" : "expected " + d.variant_list;
  return src.fail(std::move(m));
}

static bool fail_missing(Source& src, std::string_view key) {
  if (src.quiet()) return false;
  return src.fail("missing field `" + std::string(key) + "`");
}

static bool fail_duplicate(Source& src, std::string_view key) {
  if (src.quiet()) return false;
  src.settle();
  return src.fail("duplicate field `" + std::string(key) + "`");
}

// ---- records ------------------------------------------------------------------------------

namespace {
// Which fields were given; no allocation up to 64 fields.
class Seen {
 public:
  explicit Seen(std::size_t n) {
    if (n > 64) big_ = std::make_unique<bool[]>(n);
  }
  bool test(std::size_t i) const { return big_ ? big_[i] : (small_ >> i) & 1u; }
  // Whether every required field of `d` was given (false: look field by field).
  bool covers(const TypeDesc& d) const { return !big_ && (d.required_mask & ~small_) == 0 && d.fields.size() <= 64; }
  void set(std::size_t i) {
    if (big_) big_[i] = true;
    else small_ |= std::uint64_t{1} << i;
  }

 private:
  std::uint64_t small_ = 0;
  std::unique_ptr<bool[]> big_;
};
}  // namespace

static bool run_check_hook(Source& src, const TypeDesc& d, void* obj);
static inline bool run_check(Source& src, const TypeDesc& d, void* obj) {
  if (!d.check) return true;
  return run_check_hook(src, d, obj);
}

static bool run_check_hook(Source& src, const TypeDesc& d, void* obj) {
  std::string msg;
  if (d.check(obj, msg)) return true;
  return src.fail(std::move(msg));
}

static bool read_record_map(Source& src, const TypeDesc& d, void* obj) {
  std::size_t n = 0;
  if (!src.enter_map(n)) return false;
  Seen seen(d.fields.size());
  std::size_t hint = 0;
  for (;;) {
    std::string_view key;
    int more = src.map_next(key);
    if (more < 0) return false;
    if (more == 0) break;
    // Keys usually come in declaration order: try the field after the last one first.
    int fi = (hint < d.fields.size() && same(d.fields[hint].key, key)) ? static_cast<int>(hint) : d.find_field(key);
    if (fi >= 0) hint = static_cast<std::size_t>(fi) + 1;
    if (fi < 0) {
      if (d.strict) {
        std::string k(key);
        fail_unknown_field(src, d, k);
        note_key(src, k);
        return false;
      }
      if (!src.skip()) {
        note_key(src, key);  // a dropped value still has its key as its place
        return false;
      }
      continue;
    }
    const FieldDesc& f = d.fields[static_cast<std::size_t>(fi)];
    if (seen.test(static_cast<std::size_t>(fi))) return fail_duplicate(src, f.key);
    seen.set(static_cast<std::size_t>(fi));
    if (!f.read(src, static_cast<char*>(obj) + f.offset)) {
      note_key(src, f.key);
      return false;
    }
  }
  if (!seen.covers(d)) {
    for (std::size_t i = 0; i < d.fields.size(); ++i) {
      if (!seen.test(i) && d.fields[i].presence == Presence::Required) return fail_missing(src, d.fields[i].key);
    }
  }
  return run_check(src, d, obj);
}

static bool read_record_seq(Source& src, const TypeDesc& d, void* obj) {
  std::size_t n = 0;
  if (!src.enter_seq(n)) return false;
  const std::size_t count = d.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    int more = src.seq_next();
    if (more < 0) {
      note_index(src, i);
      return false;
    }
    if (more == 0) {
      for (std::size_t j = i; j < count; ++j) {
        if (d.fields[j].presence == Presence::Defaulted) continue;
        return fail_invalid_length(src, j, d.length_text);
      }
      return run_check(src, d, obj);
    }
    if (!d.fields[i].read(src, static_cast<char*>(obj) + d.fields[i].offset)) {
      note_index(src, i);
      return false;
    }
  }
  if (!src.seq_end_exact(count)) return false;
  return run_check(src, d, obj);
}

static bool read_record(Source& src, const TypeDesc& d, void* obj) {
  Next k = src.peek();
  if (k == Next::Map) return read_record_map(src, d, obj);
  if (k == Next::Seq) return read_record_seq(src, d, obj);
  return fail_invalid_type_next(src, d.expecting);
}

// ---- names: enumerations and externally tagged unions -------------------------------------

static void select_variant(const TypeDesc& d, const VariantDesc& v, void* obj) {
  if (d.kind == DescKind::Enum) d.set_index(obj, v.alt);
  else v.emplace(obj);
}

// The null (or, for owned content, empty object) that a unit variant carries in the object form.
static bool read_unit_payload(Source& src) {
  Next k = src.peek();
  if (k == Next::Null) {
    Token t;
    return src.scalar(t);
  }
  if (k == Next::Map && src.flavor() == Flavor::Content) {
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    if (n == 0) {
      std::string_view key;
      return src.map_next(key) == 0;
    }
    // Not empty: report it as a map, as it was met.
    return fail_invalid_type(src, map_token(), "unit");
  }
  return fail_invalid_type_next(src, "unit");
}

static bool read_variant_payload(Source& src, const TypeDesc& d, const VariantDesc& v, void* obj) {
  if (v.unit) {
    if (!read_unit_payload(src)) return false;
    select_variant(d, v, obj);
    return true;
  }
  return v.read(src, obj);
}

static bool fail_unit_given(Source& src, const VariantDesc& v) {
  const TypeDesc* body = v.body ? v.body() : nullptr;
  bool record = body && body->kind == DescKind::Record && body->expecting.starts_with("struct variant ");
  return src.fail(json::invalid_type("unit variant", record ? "struct variant" : "newtype variant"));
}

static bool read_tag(Source& src, const TypeDesc& d, int& vi);

static bool read_external(Source& src, const TypeDesc& d, void* obj) {
  Next k = src.peek();
  if (k == Next::U64 && d.index_in_content && src.from_content()) {
    int vi = -1;
    if (!read_tag(src, d, vi)) return false;
    select_variant(d, d.variants[static_cast<std::size_t>(vi)], obj);
    return true;
  }
  if (k == Next::String) {
    Token t;
    if (!src.scalar(t)) return false;
    int vi = d.find_variant(t.s);
    if (vi < 0) return fail_unknown_variant(src, d, t.s);
    const VariantDesc& v = d.variants[static_cast<std::size_t>(vi)];
    if (!v.unit) return fail_unit_given(src, v);
    select_variant(d, v, obj);
    return true;
  }
  if (k == Next::Map) {
    if (src.flavor() == Flavor::Text) {
      std::string_view name;
      if (!src.text_enum_open(name)) return false;
      int vi = d.find_variant(name);
      if (vi < 0) return fail_unknown_variant(src, d, name);
      if (!read_variant_payload(src, d, d.variants[static_cast<std::size_t>(vi)], obj)) {
        note_key(src, d.variants[static_cast<std::size_t>(vi)].name);  // the variant's name is a path segment
        return false;
      }
      return src.text_enum_close();
    }
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    if (n != 1) return fail_invalid_value(src, map_token(), "map with a single key");
    std::string_view key;
    if (src.map_next(key) != 1) return false;
    int vi = d.find_variant(key);
    if (vi < 0) return fail_unknown_variant(src, d, key);
    if (!read_variant_payload(src, d, d.variants[static_cast<std::size_t>(vi)], obj)) {
        note_key(src, d.variants[static_cast<std::size_t>(vi)].name);  // the variant's name is a path segment
        return false;
      }
    return src.map_next(key) == 0;
  }
  if (src.flavor() == Flavor::Text) return src.fail_at_next(json::msg::kExpectedValue);
  return fail_invalid_type_next(src, "string or map");
}

// ---- tagged unions ------------------------------------------------------------------------

// The value of a tag: a name, or (from buffered content) the variant's index.
static bool read_tag(Source& src, const TypeDesc& d, int& vi) {
  Next k = src.peek();
  if (k == Next::String) {
    Token t;
    if (!src.scalar(t)) return false;
    vi = d.find_variant(t.s);
    if (vi < 0) return fail_unknown_variant(src, d, t.s);
    return true;
  }
  if (k == Next::U64 && src.from_content()) {
    Token t;
    if (!src.scalar(t)) return false;
    if (t.u < d.variants.size()) {
      vi = static_cast<int>(t.u);
      return true;
    }
    return fail_invalid_value(src, t, "variant index 0 <= i < " + std::to_string(d.variants.size()));
  }
  return fail_invalid_type_next(src, "variant identifier");
}

bool read_content_owned(Source& src, Content&& c, ReadFn read, void* obj);

static bool read_body(Source& src, const VariantDesc& v, const TypeDesc& d, Content&& body, void* obj) {
  if (v.unit) {
    if (body.is_array() && !body.empty()) {
      std::size_t n = body.size();
      if (!fail_invalid_length(src, n, elements_in_sequence(0))) return src.locate();
    }
    select_variant(d, v, obj);
    return true;
  }
  if (!read_content_owned(src, std::move(body), v.read, obj)) return src.locate();
  return true;
}

// Reads `whole` (borrowed) as buffered content with the union's tag hidden: the tag member of an
// object, or the first element of an array.
bool read_content_without_tag(Source& src, const Content& whole, std::string_view tag_key, ReadFn read, void* obj);

// The variant of a tagged value read in place, as read_body reads it from the buffered body.
static bool read_body_in_place(Source& src, const VariantDesc& v, const TypeDesc& d, const Content& whole, void* obj) {
  if (v.unit) {
    if (whole.is_array() && whole.size() > 1) {
      if (!fail_invalid_length(src, whole.size() - 1, elements_in_sequence(0))) return src.locate();
    }
    select_variant(d, v, obj);
    return true;
  }
  if (!read_content_without_tag(src, whole, d.tag_key, v.read, obj)) return src.locate();
  return true;
}

// A tree (a parsed value or buffered content) is not copied: the members or elements around the tag
// are passed over and the variant reads the same value in place, its tag hidden. Text is buffered.
static bool read_internal(Source& src, const TypeDesc& d, void* obj) {
  Next k = src.peek();
  int vi = -1;
  Content body;
  const Content* whole = src.peek_in_place();
  if (whole && k == Next::Map) {
    // The usual case read straight from the tree: one tag, naming a variant. Anything else goes
    // the member-by-member way below, which gives the texts.
    const Content* tag = nullptr;
    bool once = true;
    for (const auto& m : whole->members()) {
      if (!same(m.key(), d.tag_key)) continue;
      if (tag) {
        once = false;
        break;
      }
      tag = &m.value;
    }
    if (once && tag && tag->is_string()) {
      vi = d.find_variant(tag->as_string());
      if (vi >= 0) {
        src.take_in_place();
        return read_body_in_place(src, d.variants[static_cast<std::size_t>(vi)], d, *whole, obj);
      }
    }
  }
  if (k == Next::Map) {
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    if (!whole) {
      body = json::Value::object();
      if (n != kUnknownLength && n > 1) body.reserve(n - 1);
    }
    for (;;) {
      std::string_view key;
      int more = src.map_next(key);
      if (more < 0) return false;
      if (more == 0) break;
      if (same(key, d.tag_key)) {
        if (vi >= 0) return fail_duplicate(src, d.tag_key);
        if (!read_tag(src, d, vi)) {
          note_key(src, d.tag_key);
          return false;
        }
        continue;
      }
      if (whole) {
        if (!src.skip()) return false;
        continue;
      }
      std::string k2(key);
      Content v;
      if (!src.buffer(v)) {
        note_key(src, k2);
        return false;
      }
      body.append_member(k2, std::move(v));
    }
    if (vi < 0) return fail_missing(src, d.tag_key);
  } else if (k == Next::Seq) {
    std::size_t n = 0;
    if (!src.enter_seq(n)) return false;
    int more = src.seq_next();
    if (more < 0) return false;
    if (more == 0) return fail_missing(src, d.tag_key);
    if (!read_tag(src, d, vi)) {
      note_index(src, 0);
      return false;
    }
    if (!whole) body = json::Value::array();
    for (std::uint64_t i = 1;; ++i) {
      more = src.seq_next();
      if (more < 0) return false;
      if (more == 0) break;
      if (whole) {
        if (!src.skip()) return false;
        continue;
      }
      Content v;
      if (!src.buffer(v)) {
        note_index(src, i);
        return false;
      }
      body.push_back(std::move(v));
    }
  } else {
    return fail_invalid_type_next(src, d.expecting);
  }
  const VariantDesc& v = d.variants[static_cast<std::size_t>(vi)];
  if (whole) return read_body_in_place(src, v, d, *whole, obj);
  return read_body(src, v, d, std::move(body), obj);
}

// The tag of an adjacently tagged union in its object form: a name, or a one-key object naming it.
static bool read_adjacent_name(Source& src, const TypeDesc& d, int& vi) {
  Next k = src.peek();
  if (k == Next::String) {
    Token t;
    if (!src.scalar(t)) return false;
    vi = d.find_variant(t.s);
    if (vi < 0) return fail_unknown_variant(src, d, t.s);
    return true;
  }
  if (k == Next::Map) {
    std::string_view name;
    if (src.flavor() == Flavor::Text) {
      if (!src.text_enum_open(name)) return false;
      vi = d.find_variant(name);
      if (vi < 0) return fail_unknown_variant(src, d, name);
      return read_unit_payload(src) && src.text_enum_close();
    }
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    if (n != 1) return fail_invalid_value(src, map_token(), "map with a single key");
    if (src.map_next(name) != 1) return false;
    vi = d.find_variant(name);
    if (vi < 0) return fail_unknown_variant(src, d, name);
    return read_unit_payload(src) && src.map_next(name) == 0;
  }
  if (src.flavor() == Flavor::Text) return src.fail_at_next(json::msg::kExpectedValue);
  return fail_invalid_type_next(src, "string or map");
}

static bool read_adjacent_payload(Source& src, const TypeDesc& d, const VariantDesc& v, void* obj) {
  if (v.unit) {
    Next k = src.peek();
    if (k != Next::Null) return fail_invalid_type_next(src, "unit");
    Token t;
    if (!src.scalar(t)) return false;
    select_variant(d, v, obj);
    return true;
  }
  return v.read(src, obj);
}

static bool fail_adjacent_key(Source& src, const TypeDesc& d, std::string_view key) {
  if (src.quiet()) return false;
  Token t;
  t.kind = Next::String;
  t.s = key;
  return src.fail(json::invalid_value(describe_found(t), "\"" + d.tag_key + "\" or \"" + d.content_key + "\""));
}

static bool read_adjacent(Source& src, const TypeDesc& d, void* obj) {
  Next k = src.peek();
  int vi = -1;
  if (k == Next::Map) {
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    std::string_view key;
    int more = src.map_next(key);
    if (more < 0) return false;
    if (more == 0) return fail_missing(src, d.tag_key);
    if (key == d.tag_key) {
      if (!read_adjacent_name(src, d, vi)) return false;
      const VariantDesc& v = d.variants[static_cast<std::size_t>(vi)];
      more = src.map_next(key);
      if (more < 0) return false;
      if (more == 0) {
        if (v.unit) {
          select_variant(d, v, obj);
          return true;
        }
        return fail_missing(src, d.content_key);
      }
      if (key == d.tag_key) return fail_duplicate(src, d.tag_key);
      if (key != d.content_key) return fail_adjacent_key(src, d, key);
      if (!read_adjacent_payload(src, d, v, obj)) {
        note_key(src, d.content_key);
        return false;
      }
    } else if (key == d.content_key) {
      Content held;
      if (!src.buffer(held)) return false;
      more = src.map_next(key);
      if (more < 0) return false;
      if (more == 0) return fail_missing(src, d.tag_key);
      if (key == d.content_key) return fail_duplicate(src, d.content_key);
      if (key != d.tag_key) return fail_adjacent_key(src, d, key);
      if (!read_adjacent_name(src, d, vi)) return false;
      const VariantDesc& v = d.variants[static_cast<std::size_t>(vi)];
      bool ok;
      if (!v.unit) {
        ok = read_content_owned(src, std::move(held), v.read, obj);
      } else if (held.is_null()) {
        select_variant(d, v, obj);
        ok = true;
      } else {
        ok = src.quiet() ? false : src.fail(json::invalid_type(json::describe(held), "unit"));
      }
      if (!ok) return src.locate();
    } else {
      return fail_adjacent_key(src, d, key);
    }
    more = src.map_next(key);
    if (more < 0) return false;
    if (more == 0) return true;
    if (key == d.tag_key) return fail_duplicate(src, d.tag_key);
    if (key == d.content_key) return fail_duplicate(src, d.content_key);
    return fail_adjacent_key(src, d, key);
  }
  if (k == Next::Seq) {
    std::size_t n = 0;
    if (!src.enter_seq(n)) return false;
    int more = src.seq_next();
    if (more < 0) return false;
    if (more == 0) return fail_invalid_length(src, 0, d.expecting);
    if (!read_tag(src, d, vi)) return false;
    more = src.seq_next();
    if (more < 0) return false;
    if (more == 0) return fail_invalid_length(src, 1, d.expecting);
    if (!read_adjacent_payload(src, d, d.variants[static_cast<std::size_t>(vi)], obj)) return false;
    return src.seq_end_exact(2);
  }
  return fail_invalid_type_next(src, d.expecting);
}

// Whether an engine-read strict record refuses `c` at its first step: anything but an object or
// an array, an object whose first key is none of its fields, an array whose first element its first
// field refuses.
static bool record_refuses(const TypeDesc* body, const Content& c, int depth);

static bool field_refuses(const FieldDesc& f, const Content& e, int depth) {
  const Shape* shape = f.shape ? f.shape() : nullptr;
  if (shape == nullptr) return false;
  if (shape->kind == Shape::Kind::String) return !e.is_string();
  if (shape->kind == Shape::Kind::Described && depth > 0) return record_refuses(shape->desc(), e, depth - 1);
  return false;
}

static bool record_refuses(const TypeDesc* body, const Content& c, int depth) {
  if (body == nullptr || body->kind != DescKind::Record || !body->strict || body->custom_read) return false;
  if (c.is_object()) return !c.empty() && body->find_field(c.members()[0].key()) < 0;
  if (c.is_array()) return !c.empty() && !body->fields.empty() && field_refuses(body->fields[0], c.items()[0], depth);
  return true;
}

bool variant_refuses(const VariantDesc& v, const Content& c) {
  if (v.unit || !v.body) return false;
  return record_refuses(v.body(), c, 1);
}

// Which variants of an untagged union an object may read as, by its first key: a variant carrying
// an engine-read strict record only when the key is one of its fields, every other one always.
// Built on first use (the variants' descriptions may not all exist while the union's is built).
struct KeyDispatch {
  std::uint64_t always = 0;
  std::unordered_map<std::string_view, std::uint64_t> by_key;  // views into the records' own keys
};

static const KeyDispatch* key_dispatch(const TypeDesc& d) {
  if (d.variants.size() < 4 || d.variants.size() > 64) return nullptr;
  std::shared_ptr<const KeyDispatch> have = std::atomic_load_explicit(&d.dispatch, std::memory_order_acquire);
  if (have) return have.get();
  auto made = std::make_shared<KeyDispatch>();
  for (std::size_t i = 0; i < d.variants.size(); ++i) {
    const VariantDesc& v = d.variants[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (v.unit) continue;  // a unit reads null only, never an object
    const TypeDesc* body = v.body ? v.body() : nullptr;
    if (body == nullptr || body->kind != DescKind::Record || !body->strict || body->custom_read) {
      made->always |= bit;
      continue;
    }
    for (const auto& f : body->fields) {
      made->by_key[f.key] |= bit;
      for (const auto& a : f.aliases) made->by_key[a] |= bit;
    }
  }
  std::shared_ptr<const KeyDispatch> mine = std::move(made);
  std::shared_ptr<const KeyDispatch> expected;
  if (std::atomic_compare_exchange_strong(&d.dispatch, &expected, mine)) return mine.get();
  return expected.get();  // built meanwhile by another reader; kept by the description
}

static bool try_variant(Source& src, const VariantDesc& v, const Content& c, bool in_place, void* obj) {
  bool was_quiet = src.quiet();
  src.set_quiet(true);
  bool ok = in_place ? read_content_in_place(src, c, v.read, obj) : read_content_ref(src, c, v.read, obj);
  src.set_quiet(was_quiet);
  return ok;
}

static bool read_untagged(Source& src, const TypeDesc& d, void* obj) {
  Content held;
  const Content* in_place = src.take_in_place();  // a tree is read in place, text is buffered
  if (!in_place && !src.buffer(held)) return false;
  const Content& c = in_place ? *in_place : held;
  if (c.is_object() && !c.empty()) {
    if (const KeyDispatch* kd = key_dispatch(d)) {
      std::uint64_t tries = kd->always;
      auto it = kd->by_key.find(c.members()[0].key());
      if (it != kd->by_key.end()) tries |= it->second;
      for (; tries != 0; tries &= tries - 1) {
        const VariantDesc& v = d.variants[static_cast<std::size_t>(__builtin_ctzll(tries))];
        if (try_variant(src, v, c, in_place != nullptr, obj)) return true;
      }
      return src.fail("data did not match any variant of untagged enum " + d.name);
    }
  }
  for (const auto& v : d.variants) {
    if (v.unit) {
      if (c.is_null()) {
        v.emplace(obj);
        return true;
      }
      continue;
    }
    if (variant_refuses(v, c)) continue;
    if (try_variant(src, v, c, in_place != nullptr, obj)) return true;
  }
  return src.fail("data did not match any variant of untagged enum " + d.name);
}

bool read_described(Source& src, const TypeDesc& d, void* obj) {
  if (d.custom_read) return d.custom_read(src, obj);
  switch (d.kind) {
    case DescKind::Record:
      return read_record(src, d, obj);
    case DescKind::Enum:
      return read_external(src, d, obj);
    case DescKind::Union:
      switch (d.style) {
        case TagStyle::Internal:
          return read_internal(src, d, obj);
        case TagStyle::External:
          return read_external(src, d, obj);
        case TagStyle::Adjacent:
          return read_adjacent(src, d, obj);
        case TagStyle::Untagged:
          return read_untagged(src, d, obj);
      }
  }
  return false;
}

// ---- writers ------------------------------------------------------------------------------

static void write_fields(Emitter& out, const TypeDesc& d, const void* obj) {
  const char* record = static_cast<const char*>(obj);
  const char* initial = static_cast<const char*>(d.initial.get());
  for (const auto& f : d.fields) {
    if (f.omit != Omit::Never && f.omitted(record + f.offset, f.omit, initial ? initial + f.offset : nullptr)) continue;
    out.key(f.key);
    f.write(out, record + f.offset);
  }
}

static const VariantDesc* current_variant(const TypeDesc& d, const void* obj) {
  std::size_t alt = d.index_of(obj);
  for (const auto& v : d.variants)
    if (v.alt == alt) return &v;
  return nullptr;
}

// The members an internally tagged variant writes beside its tag: a record's fields, or, for a
// body that is itself an internally tagged union, that union's own tag and its variant's members.
static void write_internal_members(Emitter& out, const TypeDesc* body, const void* obj) {
  if (body == nullptr) return;
  if (body->kind == DescKind::Record) {
    write_fields(out, *body, obj);
    return;
  }
  if (body->kind != DescKind::Union || body->style != TagStyle::Internal || body->custom_write) return;
  const VariantDesc* inner = current_variant(*body, obj);
  if (!inner) return;
  out.key(body->tag_key);
  out.string(inner->name);
  if (!inner->unit && inner->body) write_internal_members(out, inner->body(), inner->get(obj));
}

void write_described(Emitter& out, const TypeDesc& d, const void* obj) {
  if (d.custom_write) return d.custom_write(out, obj);
  if (d.kind == DescKind::Record) {
    out.begin_object();
    write_fields(out, d, obj);
    out.end_object();
    return;
  }
  const VariantDesc* v = current_variant(d, obj);
  if (!v) {
    out.null();
    return;
  }
  if (d.kind == DescKind::Enum) {
    out.string(v->name);
    return;
  }
  switch (d.style) {
    case TagStyle::Internal: {
      out.begin_object();
      out.key(d.tag_key);
      out.string(v->name);
      if (!v->unit && v->body) write_internal_members(out, v->body(), v->get(obj));
      out.end_object();
      return;
    }
    case TagStyle::External:
      if (v->unit) {
        out.string(v->name);
      } else {
        out.begin_object();
        out.key(v->name);
        v->write(out, obj);
        out.end_object();
      }
      return;
    case TagStyle::Adjacent:
      out.begin_object();
      out.key(d.tag_key);
      out.string(v->name);
      if (!v->unit) {
        out.key(d.content_key);
        v->write(out, obj);
      }
      out.end_object();
      return;
    case TagStyle::Untagged:
      if (v->unit) out.null();
      else v->write(out, obj);
      return;
  }
}

// ---- scalar codecs ------------------------------------------------------------------------

// Query strings carry every value as text.
static bool query_text(Source& src, const Token& t) { return src.flavor() == Flavor::Query && t.kind == Next::String; }

bool Codec<bool>::read(Source& src, bool& v) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    if (t.s == "true" || t.s == "false") {
      v = t.s == "true";
      return true;
    }
    return src.fail("provided string was not `true` or `false`");
  }
  if (t.kind != Next::Bool) return fail_invalid_type(src, t, "a boolean");
  v = t.b;
  return true;
}
void Codec<bool>::write(Emitter& out, const bool& v) { out.boolean(v); }

int Source::string_or_token(std::string& out, Token& t) {
  if (!scalar(t)) return -1;
  if (t.kind != Next::String) return 0;
  take_string(out);
  return 1;
}

bool Codec<std::string>::read(Source& src, std::string& v) {
  Token t;
  int r = src.string_or_token(v, t);
  if (r > 0) return true;
  if (r < 0) return false;
  return fail_invalid_type(src, t, "a string");
}
void Codec<std::string>::write(Emitter& out, const std::string& v) { out.string(v); }

// The decimal text of an integer, as a query string gives it.
template <class T>
static bool parse_int_text(Source& src, std::string_view s, T& v) {
  if (s.empty()) return src.fail("cannot parse integer from empty string");
  bool neg = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
    if (s.size() == 1) return src.fail("invalid digit found in string");
  }
  if (neg && !std::is_signed_v<T>) return src.fail("invalid digit found in string");
  using W = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
  W acc = 0;
  bool overflow = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return src.fail("invalid digit found in string");
    if (overflow) continue;
    W digit = static_cast<W>(c - '0');
    if (neg) {
      if (acc < (static_cast<W>(std::numeric_limits<T>::min()) + digit) / 10) overflow = true;
      else acc = acc * 10 - digit;
    } else {
      if (acc > (static_cast<W>(std::numeric_limits<T>::max()) - digit) / 10) overflow = true;
      else acc = acc * 10 + digit;
    }
  }
  if (overflow) return src.fail(neg ? "number too small to fit in target type" : "number too large to fit in target type");
  v = static_cast<T>(acc);
  return true;
}

template <class T>
static bool read_int(Source& src, T& v, std::string_view name) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) return parse_int_text(src, t.s, v);
  if (t.kind == Next::U64) {
    if (t.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      v = static_cast<T>(t.u);
      return true;
    }
    return fail_invalid_value(src, t, name);
  }
  if (t.kind == Next::I64) {
    if constexpr (std::is_signed_v<T>) {
      if (t.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        v = static_cast<T>(t.i);
        return true;
      }
    }
    return fail_invalid_value(src, t, name);
  }
  return fail_invalid_type(src, t, name);
}

#define QV_CODEC_INT(T, NAME, WRITE)                                                        \
  bool Codec<T>::read(Source& src, T& v) { return read_int<T>(src, v, NAME); }           \
  void Codec<T>::write(Emitter& out, const T& v) { out.WRITE(v); }
QV_CODEC_INT(std::uint8_t, "u8", u64)
QV_CODEC_INT(std::uint16_t, "u16", u64)
QV_CODEC_INT(std::uint32_t, "u32", u64)
QV_CODEC_INT(std::uint64_t, "u64", u64)
QV_CODEC_INT(std::int8_t, "i8", i64)
QV_CODEC_INT(std::int16_t, "i16", i64)
QV_CODEC_INT(std::int32_t, "i32", i64)
QV_CODEC_INT(std::int64_t, "i64", i64)
#undef QV_CODEC_INT

bool Codec<Usize>::read(Source& src, Usize& v) { return read_int<std::uint64_t>(src, v.value, "usize"); }

template <class T>
static bool read_float(Source& src, T& v, std::string_view name) {
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    std::string text(t.s);
    char* end = nullptr;
    double d = text.empty() ? 0 : std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || std::isspace(static_cast<unsigned char>(text[0])))
      return src.fail("invalid float literal");
    v = static_cast<T>(d);
    return true;
  }
  switch (t.kind) {
    case Next::U64:
      v = static_cast<T>(t.u);
      return true;
    case Next::I64:
      v = static_cast<T>(t.i);
      return true;
    case Next::F64:
      v = static_cast<T>(t.f);
      return true;
    default:
      return fail_invalid_type(src, t, name);
  }
}
bool Codec<double>::read(Source& src, double& v) { return read_float(src, v, "f64"); }
void Codec<double>::write(Emitter& out, const double& v) { out.f64(v); }
bool Codec<float>::read(Source& src, float& v) { return read_float(src, v, "f32"); }
void Codec<float>::write(Emitter& out, const float& v) { out.f64(static_cast<double>(v)); }

bool Codec<json::Value>::read(Source& src, json::Value& v) { return src.any_value(v); }
void Codec<json::Value>::write(Emitter& out, const json::Value& v) { out.value(v); }

bool Codec<NonZeroU32>::read(Source& src, NonZeroU32& v) {
  static constexpr std::string_view kExpecting = "a nonzero u32";
  Token t;
  if (!src.scalar(t)) return false;
  if (query_text(src, t)) {
    std::uint32_t n = 0;
    if (!parse_int_text(src, t.s, n)) return false;
    if (n == 0) return src.fail("number would be zero for non-zero type");
    v.value = n;
    return true;
  }
  if (t.kind == Next::U64) {
    if (t.u != 0 && t.u <= 0xFFFFFFFFu) {
      v.value = static_cast<std::uint32_t>(t.u);
      return true;
    }
    return fail_invalid_value(src, t, kExpecting);
  }
  if (t.kind == Next::I64) return fail_invalid_value(src, t, kExpecting);
  return fail_invalid_type(src, t, kExpecting);
}

bool enter_tuple(Source& src, std::size_t, std::string_view expecting) {
  if (src.peek() != Next::Seq) return fail_invalid_type_next(src, expecting);
  std::size_t n = 0;
  return src.enter_seq(n);
}

bool tuple_next(Source& src, std::size_t index, std::string_view expecting) {
  int more = src.seq_next();
  if (more < 0) {
    note_index(src, index);
    return false;
  }
  if (more == 0) return fail_invalid_length(src, index, expecting);
  return true;
}

bool enter_list(Source& src, std::size_t& length) {
  if (src.peek() != Next::Seq) return fail_invalid_type_next(src, "a sequence");
  return src.enter_seq(length);
}

bool enter_text_map(Source& src, std::size_t& length) {
  if (src.peek() != Next::Map) return fail_invalid_type_next(src, "a map");
  return src.enter_map(length);
}

bool take_null(Source& src, bool& was_null) {
  was_null = false;
  if (src.peek() != Next::Null) return true;
  Token t;
  if (!src.scalar(t)) return false;
  was_null = true;
  return true;
}

}  // namespace qv::codec
