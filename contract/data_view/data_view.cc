/*
 * Turns the view structs into JSON and works out what changed between two views. The two tagged
 * types, source status and binding value, are emitted by hand-written functions because their keys
 * depend on the tag; the other types are described field by field or name by name. A whole view is
 * encoded through the DataView description, whether as a JSON value or as text. The change
 * function compares the three maps entry by entry with the types' own equality, so its result is
 * again a DataView and encodes the same way.
 */
#include "contract/data_view/data_view.h"

#include "contract/codec/codec.h"
#include "contract/codec/emitter.h"
#include "contract/validation/json_equality.h"

namespace qv::runtime {

using codec::Emitter;
using codec::Enumeration;
using codec::Omit;
using codec::Record;
using codec::TypeDesc;

namespace {

void write_texts(Emitter& e, const std::vector<std::string>& texts) {
  e.begin_array();
  for (const auto& t : texts) e.string(t);
  e.end_array();
}

// The codec passes the object as an untyped pointer and the cast is unchecked, so this writer may
// only be registered for ViewSourceStatus. Each case writes only the fields that belong to its
// kind, so a leftover value in another field never reaches the page.
void write_status(Emitter& e, const void* obj) {
  const auto& s = *static_cast<const ViewSourceStatus*>(obj);
  e.begin_object();
  e.key("state");
  switch (s.kind) {
    case ViewSourceStatus::Kind::Idle: e.string("idle"); break;
    case ViewSourceStatus::Kind::Loading:
      e.string("loading");
      e.key("has_value");
      e.boolean(s.has_value);
      break;
    case ViewSourceStatus::Kind::Ready:
      e.string("ready");
      e.key("updated_at");
      e.string(s.updated_at);
      break;
    case ViewSourceStatus::Kind::Failed:
      e.string("failed");
      e.key("message");
      e.string(s.message);
      e.key("has_value");
      e.boolean(s.has_value);
      // A missing id and an empty details list leave out their keys, while has_value is written
      // even when false.
      if (s.id) {
        e.key("id");
        e.string(*s.id);
      }
      if (!s.details.empty()) {
        e.key("details");
        write_texts(e, s.details);
      }
      break;
    case ViewSourceStatus::Kind::LoginRequired:
      e.string("login_required");
      e.key("permission");
      e.string(s.permission);
      break;
  }
  e.end_object();
}

void write_value(Emitter& e, const void* obj) {
  const auto& v = *static_cast<const ViewValue*>(obj);
  e.begin_object();
  e.key("status");
  switch (v.status) {
    case ViewValue::Status::Ready:
      e.string("ready");
      e.key("value");
      e.value(v.value);
      // The paging state has its own description, so it is first encoded into a JSON value and
      // then emitted whole. Without paging the key is left out.
      if (v.more) {
        e.key("more");
        json::Value more;
        codec::to_value(*v.more, more);
        e.value(more);
      }
      break;
    case ViewValue::Status::Loading: e.string("loading"); break;
    case ViewValue::Status::Failed:
      e.string("failed");
      e.key("message");
      e.string(v.message);
      if (v.id) {
        e.key("id");
        e.string(*v.id);
      }
      // The retry list is written even when empty, as []. The details list is optional instead:
      // none drops the key, but a present empty list is written as [].
      e.key("retry");
      write_texts(e, v.retry);
      if (v.details) {
        e.key("details");
        write_texts(e, *v.details);
      }
      break;
    case ViewValue::Status::LoginRequired:
      e.string("login_required");
      e.key("permission");
      e.string(v.permission);
      break;
  }
  e.end_object();
}

// Walks only the new map, so a key that exists just in the old one is not noticed. With before
// {a:1, b:2, c:3} and now {b:2, c:4, d:5} the result is {c:4, d:5}.
template <class V>
std::map<std::string, V> changed_entries(const std::map<std::string, V>& before, const std::map<std::string, V>& now) {
  std::map<std::string, V> out;
  for (const auto& [key, value] : now) {
    auto it = before.find(key);
    if (it == before.end() || !(it->second == value)) out.emplace(key, value);
  }
  return out;
}

}  // namespace

const TypeDesc& qv_describe(const ViewSourceStatus*) {
  static const TypeDesc d = Record<ViewSourceStatus>("SourceStatus").writer(&write_status).build();
  return d;
}

const TypeDesc& qv_describe(const SourceState*) {
  // The names follow the order of the enumerators; a new state needs its name at the same
  // position.
  static const TypeDesc d =
      Enumeration<SourceState>("SourceState", {"idle", "loading", "ready", "failed", "login_required"}).build();
  return d;
}

const TypeDesc& qv_describe(const SourceMeta*) {
  static const TypeDesc d = Record<SourceMeta>("SourceMeta")
                                .field<&SourceMeta::state>("state")
                                .field<&SourceMeta::updated_at>("updated_at")
                                .field<&SourceMeta::updated_time>("updated_time")
                                .field<&SourceMeta::stale>("stale")
                                .field<&SourceMeta::message>("message")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const PageMore::State*) {
  static const TypeDesc d = Enumeration<PageMore::State>("PageMoreState", {"ready", "loading", "failed"}).build();
  return d;
}

const TypeDesc& qv_describe(const PageMore*) {
  static const TypeDesc d = Record<PageMore>("PageMore")
                                .field<&PageMore::source>("source")
                                .field<&PageMore::state>("state")
                                .field<&PageMore::message>("message", {.omit = Omit::IfNone})
                                .field<&PageMore::id>("id", {.omit = Omit::IfNone})
                                .field<&PageMore::retry>("retry")
                                .build();
  return d;
}

const TypeDesc& qv_describe(const ViewValue*) {
  static const TypeDesc d = Record<ViewValue>("ViewValue").writer(&write_value).build();
  return d;
}

const TypeDesc& qv_describe(const DataView*) {
  static const TypeDesc d = Record<DataView>("DataView")
                                .field<&DataView::sources>("sources")
                                .field<&DataView::source_meta>("source_meta", {.omit = Omit::IfEmpty})
                                .field<&DataView::values>("values")
                                .build();
  return d;
}

json::Value data_view_json(const DataView& view) {
  json::Value out;
  codec::to_value(view, out);
  return out;
}

std::string data_view_text(const DataView& view) { return codec::to_text(view); }

// Written out by hand because the JSON value needs its own comparison. A field added to ViewValue
// must be added here too, or a change in it alone would never appear in a view change. Fields are
// compared whatever the status is.
bool ViewValue::operator==(const ViewValue& other) const {
  return status == other.status && validation::json_values_equal(value, other.value) && more == other.more &&
         message == other.message && id == other.id && retry == other.retry && details == other.details &&
         permission == other.permission;
}

// The maps are compared independently, so a source whose metadata alone changed appears in
// source_meta but not in sources. If the only difference is a removed entry, all three results are
// empty and the answer is none.
std::optional<DataView> data_view_change(const DataView& before, const DataView& now) {
  DataView change;
  change.sources = changed_entries(before.sources, now.sources);
  change.source_meta = changed_entries(before.source_meta, now.source_meta);
  change.values = changed_entries(before.values, now.values);
  if (change.empty()) return std::nullopt;
  return change;
}

}  // namespace qv::runtime
