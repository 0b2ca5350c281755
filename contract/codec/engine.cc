// The generic engine: reads and writes every described record, enumeration and union, for every
// source.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/codec/name_table.h"
#include "contract/codec/nested_read.h"
#include "contract/codec/same_key.h"
#include "contract/codec/tree_source.h"
#include "platform/json/error.h"
#include "platform/json/value.h"

namespace qv::codec {

using detail::same;

static Token map_token() {
  Token t;
  t.kind = Next::Map;
  return t;
}

static std::string elements_in_sequence(std::size_t n) {
  return n == 1 ? std::string("1 element in sequence") : std::to_string(n) + " elements in sequence";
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

// S is the source's own class when it is known (a tree), so that stepping through the members is
// inline; the fields' readers still see a Source.
template <class S>
static bool read_record_map(S& src, const TypeDesc& d, void* obj) {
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
    const std::uint64_t head = detail::name_head(key);
    int fi = (hint < d.fields.size() && detail::slot_holds(d.field_keys[hint], d.fields, &FieldDesc::key, key, head))
                 ? static_cast<int>(hint)
                 : detail::find_name(d.field_table, d.fields, &FieldDesc::key, key, head);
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
  if (k == Next::Map) {
    // Every source but text is a tree.
    if (src.flavor() != Flavor::Text) return read_record_map(static_cast<detail::TreeSource&>(src), d, obj);
    return read_record_map(src, d, obj);
  }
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
    int vi = detail::find_variant_inline(d, t.s);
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
      int vi = detail::find_variant_inline(d, name);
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
    int vi = detail::find_variant_inline(d, key);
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
    vi = detail::find_variant_inline(d, t.s);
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
      if (src.unique_keys()) break;  // each key once: the rest cannot repeat the tag
    }
    if (once && tag && tag->is_string()) {
      vi = detail::find_variant_inline(d, tag->as_string());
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
    vi = detail::find_variant_inline(d, t.s);
    if (vi < 0) return fail_unknown_variant(src, d, t.s);
    return true;
  }
  if (k == Next::Map) {
    std::string_view name;
    if (src.flavor() == Flavor::Text) {
      if (!src.text_enum_open(name)) return false;
      vi = detail::find_variant_inline(d, name);
      if (vi < 0) return fail_unknown_variant(src, d, name);
      return read_unit_payload(src) && src.text_enum_close();
    }
    std::size_t n = 0;
    if (!src.enter_map(n)) return false;
    if (n != 1) return fail_invalid_value(src, map_token(), "map with a single key");
    if (src.map_next(name) != 1) return false;
    vi = detail::find_variant_inline(d, name);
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
  if (c.is_object()) return !c.empty() && detail::find_field_inline(*body, c.members()[0].key()) < 0;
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
  // An open-addressed table of the records' keys (views into their own names) and the variants
  // each names; a slot whose bits are 0 is free.
  struct Slot {
    std::string_view key;
    std::uint64_t bits = 0;
  };
  std::vector<Slot> slots;
  std::size_t mask = 0;
  // What variant_refuses() looks at, per variant, so that it is asked without walking the
  // descriptions again.
  struct Refusal {
    enum class First : std::uint8_t { Nothing, Any, Text, Record };
    bool never = true;          // not an engine-read strict record: never refuses
    First first = First::Any;   // the record's first field: an array's first element is checked as...
    const TypeDesc* first_record = nullptr;  // First::Record: an engine-read strict record
    bool first_record_text = false;          // ... whose own first field is a text
  };
  std::vector<Refusal> refusals;

  Slot& slot_for(std::string_view key) {
    for (std::size_t at = detail::name_hash(key) & mask;; at = (at + 1) & mask) {
      Slot& s = slots[at];
      if (s.bits == 0 || same(s.key, key)) return s;
    }
  }
  // The variants that name `key` among their fields (0: none).
  std::uint64_t named_by(std::string_view key) const {
    for (std::size_t at = detail::name_hash(key) & mask;; at = (at + 1) & mask) {
      const Slot& s = slots[at];
      if (s.bits == 0) return 0;
      if (same(s.key, key)) return s.bits;
    }
  }
};

static const KeyDispatch* build_key_dispatch(const TypeDesc& d);
static KeyDispatch::Refusal refusal_of(const VariantDesc& v);

static const KeyDispatch* key_dispatch(const TypeDesc& d) {
  if (d.variants.size() < 4 || d.variants.size() > 64) return nullptr;
  if (const KeyDispatch* ready = d.dispatch_ready.get()) return ready;
  return build_key_dispatch(d);
}

// The first use (of each description, or at once by several threads).
static const KeyDispatch* build_key_dispatch(const TypeDesc& d) {
  std::shared_ptr<const KeyDispatch> have = std::atomic_load_explicit(&d.dispatch, std::memory_order_acquire);
  if (have) {
    d.dispatch_ready.set(have.get());
    return have.get();
  }
  auto made = std::make_shared<KeyDispatch>();
  std::size_t names = 0;
  for (const auto& v : d.variants) {
    const TypeDesc* body = v.unit || !v.body ? nullptr : v.body();
    if (body == nullptr || body->kind != DescKind::Record) continue;
    for (const auto& f : body->fields) names += 1 + f.aliases.size();
  }
  std::size_t size = 16;
  while (size < names * 2) size *= 2;  // at most half full: every probe ends at a free slot
  made->slots.resize(size);
  made->mask = size - 1;
  made->refusals.reserve(d.variants.size());
  for (const auto& v : d.variants) made->refusals.push_back(refusal_of(v));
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
      auto put = [&](std::string_view key) {
        KeyDispatch::Slot& s = made->slot_for(key);
        s.key = key;
        s.bits |= bit;
      };
      put(f.key);
      for (const auto& a : f.aliases) put(a);
    }
  }
  std::shared_ptr<const KeyDispatch> mine = std::move(made);
  std::shared_ptr<const KeyDispatch> expected;
  if (std::atomic_compare_exchange_strong(&d.dispatch, &expected, mine)) {
    d.dispatch_ready.set(mine.get());
    return mine.get();
  }
  d.dispatch_ready.set(expected.get());
  return expected.get();  // built meanwhile by another reader; kept by the description
}

static bool engine_strict_record(const TypeDesc* body) {
  return body != nullptr && body->kind == DescKind::Record && body->strict && !body->custom_read;
}

static KeyDispatch::Refusal refusal_of(const VariantDesc& v) {
  using First = KeyDispatch::Refusal::First;
  KeyDispatch::Refusal r;
  const TypeDesc* body = v.unit || !v.body ? nullptr : v.body();
  if (!engine_strict_record(body)) return r;
  r.never = false;
  if (body->fields.empty()) {
    r.first = First::Nothing;
    return r;
  }
  const Shape* shape = body->fields[0].shape ? body->fields[0].shape() : nullptr;
  if (shape == nullptr) return r;
  if (shape->kind == Shape::Kind::String) {
    r.first = First::Text;
  } else if (shape->kind == Shape::Kind::Described) {
    const TypeDesc* inner = shape->desc();
    if (!engine_strict_record(inner)) return r;
    r.first = First::Record;
    r.first_record = inner;
    const Shape* inner_first = inner->fields.empty() || !inner->fields[0].shape ? nullptr : inner->fields[0].shape();
    r.first_record_text = inner_first != nullptr && inner_first->kind == Shape::Kind::String;
  }
  return r;
}

bool untagged_variant_refuses(const TypeDesc& d, std::size_t i, const Content& c) {
  const KeyDispatch* kd = key_dispatch(d);
  if (kd == nullptr) return variant_refuses(d.variants[i], c);
  using First = KeyDispatch::Refusal::First;
  const KeyDispatch::Refusal& r = kd->refusals[i];
  if (r.never) return false;
  if (c.is_object()) return !c.empty() && (kd->named_by(c.members()[0].key()) & (std::uint64_t{1} << i)) == 0;
  if (!c.is_array()) return true;
  if (c.empty()) return false;
  const Content& e = c.items()[0];
  switch (r.first) {
    case First::Nothing:
    case First::Any:
      return false;
    case First::Text:
      return !e.is_string();
    case First::Record:
      if (e.is_object()) return !e.empty() && detail::find_field_inline(*r.first_record, e.members()[0].key()) < 0;
      if (e.is_array()) return !e.empty() && r.first_record_text && !e.items()[0].is_string();
      return true;
  }
  return false;
}

std::uint64_t untagged_candidates(const TypeDesc& d, std::string_view first_key) {
  const KeyDispatch* kd = key_dispatch(d);
  if (kd == nullptr) return ~std::uint64_t{0};
  return kd->always | kd->named_by(first_key);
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
      std::uint64_t tries = kd->always | kd->named_by(c.members()[0].key());
      for (; tries != 0; tries &= tries - 1) {
        const VariantDesc& v = d.variants[static_cast<std::size_t>(__builtin_ctzll(tries))];
        if (try_variant(src, v, c, in_place != nullptr, obj)) return true;
      }
      return src.fail("data did not match any variant of untagged enum " + d.name);
    }
  }
  for (std::size_t i = 0; i < d.variants.size(); ++i) {
    const VariantDesc& v = d.variants[i];
    if (v.unit) {
      if (c.is_null()) {
        v.emplace(obj);
        return true;
      }
      continue;
    }
    if (untagged_variant_refuses(d, i, c)) continue;
    if (try_variant(src, v, c, in_place != nullptr, obj)) return true;
  }
  return src.fail("data did not match any variant of untagged enum " + d.name);
}

// The engine's own readers, kept out of read_described so that a hand-written reader (value slots,
// action slots, blocks: most calls) is reached without the engine's frame being set up.
[[gnu::noinline]] static bool read_by_engine(Source& src, const TypeDesc& d, void* obj) {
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

bool read_described(Source& src, const TypeDesc& d, void* obj) {
  if (d.custom_read) return d.custom_read(src, obj);
  return read_by_engine(src, d, obj);
}

// ---- writers ------------------------------------------------------------------------------

static void write_fields(Emitter& out, const TypeDesc& d, const void* obj) {
  const char* record = static_cast<const char*>(obj);
  const char* initial = static_cast<const char*>(d.initial.get());
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const FieldDesc& f = d.written_field(i);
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

}  // namespace qv::codec
