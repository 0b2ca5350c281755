// The entry points that read a parsed value or buffered content, and the nested reads of values
// held whole.

#include <string>
#include <unordered_map>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/codec/nested_read.h"
#include "contract/codec/tree_source.h"

namespace qv::codec {

using detail::TreeSource;

namespace detail {

// A copy of `v` whose objects hold each key once: the first position, the last value.
Value dedup(const Value& v) {
  // Recursion reaches every level: a key repeated deep inside an array element is folded as well.
  if (v.is_array()) {
    Value out = Value::array();
    out.reserve(v.size());
    for (const auto& e : v.items()) out.push_back(dedup(e));
    return out;
  }
  if (!v.is_object()) return v;
  Value out = Value::object();
  auto members = v.members();
  out.reserve(members.size());
  // Small objects go through `set` one member at a time, which avoids building the index below. A
  // repeated key has each of its values copied here, while the indexed path copies just the last.
  if (members.size() <= 8) {
    for (const auto& m : members) out.set(m.key(), dedup(m.value));
    return out;
  }
  // The map and `keys` hold views into the keys of `v`, which stays alive for the whole call.
  std::unordered_map<std::string_view, std::size_t> at;
  std::vector<std::size_t> order;
  std::vector<const Value*> last;
  for (const auto& m : members) {
    // `order.size()` is the slot a new key gets, and `order` and `last` grow together. For keys a,
    // b, a the slots are a=0 and b=1, and the third member only replaces `last[0]`.
    auto [it, fresh] = at.try_emplace(m.key(), order.size());
    if (fresh) {
      order.push_back(order.size());
      last.push_back(&m.value);
    } else {
      last[it->second] = &m.value;
    }
  }
  // An unordered_map iterates in no useful order, so each key is first put back at its slot;
  // appending by slot then restores the order of first appearance.
  std::vector<std::string_view> keys(last.size());
  for (const auto& [k, i] : at) keys[i] = k;
  for (std::size_t i = 0; i < last.size(); ++i) out.append_member(keys[i], dedup(*last[i]));
  return out;
}

}  // namespace detail

ReadResult read_value_with(const json::Value& v, ReadFn fn, void* out) {
  ReadError err;
  TreeSource src(Flavor::Value, v, err);
  // `any_value` can then copy a value without `dedup`. Nested reads that pass the flag on need it,
  // since their flavor is no longer `Value`.
  src.set_unique_keys(true);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

ReadResult read_content_with(const Content& c, ReadFn fn, void* out) {
  ReadError err;
  TreeSource src(Flavor::ContentRef, c, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

ReadResult read_content_owned_with(Content&& c, ReadFn fn, void* out) {
  ReadError err;
  // The source keeps only a pointer to its root, so `held` must be declared before `src` and
  // outlive it.
  Content held(std::move(c));
  TreeSource src(Flavor::Content, held, err);
  if (!fn(src, out)) return Err(std::move(err));
  return Ok();
}

bool try_read_content_with(const Content& c, ReadFn fn, void* out) {
  ReadError unused;
  TreeSource src(Flavor::ContentRef, c, unused);
  src.set_quiet(true);
  return fn(src, out);
}

Content content_from_value(const json::Value& v) { return v; }

// A value held whole has no path of its own: from text, its failures take the path of the place
// where the text reader held it (the caller's segments), not the segments inside it.
static bool held_failed(Source& src) {
  // Returning false lets callers write `read(...) || held_failed(src)`: the path is cleared on
  // failure and the result is still false.
  if (src.flavor() == Flavor::Text && !src.quiet()) src.error().path.clear();
  return false;
}

bool read_content_ref(Source& src, const Content& c, ReadFn read, void* obj) {
  TreeSource inner(Flavor::ContentRef, c, src.error());
  inner.set_quiet(src.quiet());
  return read(inner, obj) || held_failed(src);
}

bool read_content_in_place(Source& src, const Content& c, ReadFn read, void* obj) {
  TreeSource inner(Flavor::ContentRef, c, src.error());
  inner.set_quiet(src.quiet());
  // Unlike `read_content_ref`, this passes on the promise of unique keys, so `any_value` inside
  // need not deduplicate again.
  inner.set_unique_keys(src.unique_keys());
  return read(inner, obj) || held_failed(src);
}

bool read_content_owned(Source& src, Content&& c, ReadFn read, void* obj) {
  Content held(std::move(c));
  TreeSource inner(Flavor::Content, held, src.error());
  inner.set_quiet(src.quiet());
  return read(inner, obj) || held_failed(src);
}

bool read_member_beside_rest(Source& src, std::string_view type_name, std::string_view member, ReadFn read_member,
                             void* member_obj, ReadFn read_rest, void* rest_obj) {
  if (src.peek() != Next::Map) return fail_invalid_type_next(src, type_name);
  std::size_t length = 0;
  if (!src.enter_map(length)) return false;
  bool member_seen = false;
  Content held = Content::object();
  for (;;) {
    std::string_view key;
    const int more = src.map_next(key);
    if (more < 0) return false;
    if (more == 0) break;
    if (key == member) {
      if (member_seen) {
        src.settle();
        return src.fail("duplicate field `" + std::string(member) + "`");
      }
      member_seen = true;
      if (!read_member(src, member_obj)) {
        note_key(src, member);
        return false;
      }
      continue;
    }
    // `key` is only a view, so it is copied before `buffer` moves the source on; the copy also
    // names the member on failure.
    std::string name(key);
    Content value;
    if (!src.buffer(value)) {
      note_key(src, name);
      return false;
    }
    // Repeated keys are appended as they come, which leaves it to `read_rest` to refuse them.
    held.append_member(std::move(name), std::move(value));
  }
  if (!member_seen) return src.fail("missing field `" + std::string(member) + "`");
  return read_content_owned(src, std::move(held), read_rest, rest_obj);
}

bool read_content_without_tag(Source& src, const Content& whole, std::string_view tag_key, ReadFn read, void* obj) {
  // The view hides the tag at the root only. With `tag_key` "kind", {"kind":"store","origin":{}}
  // reads as a map of length 1 holding "origin". The source stores `tag_key` as a view, so its
  // text must outlive this read.
  TreeSource inner(Flavor::Content, whole, tag_key, src.error());
  inner.set_quiet(src.quiet());
  inner.set_unique_keys(src.unique_keys());
  return read(inner, obj);
}

}  // namespace qv::codec
