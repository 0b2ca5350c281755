/*
 * Builds one JSON Schema for a chosen set of core records. Names are first looked up in the
 * generated record table, then the hand-written schema bodies are registered, and only then does a
 * generator embed each record's description under a common root. The hand-written bodies cover
 * types whose JSON form depends on a tag, and they have to be kept in step with the writers of
 * those types. Registration changes state outside the generator, so it has to come before the
 * first embedding.
 */
#include "tools/qv_schema/core_records.h"

#include <utility>

#include "contract/core_request/core_record_table_gen.h"
#include "contract/data_view/data_view.h"
#include "contract/schema/described_bodies.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "contract/schema/page_event_schema.h"
#include "contract/schema/schema_ops.h"
#include "contract/shell_state/shell_state.h"
#include "platform/json/writer.h"

namespace qv::schema {

namespace {

// The snapshot's last transfer is left out when there is none, never written as null.
json::Value transfer_result_schema(Generator& g) { return g.embed_type(*codec::desc_of<registry::TransferResult>()); }

// A data view's values and sources are written by writers of their own, one form per state.
struct Member {
  std::string_view name;
  bool optional;
  json::Value schema;
};

// Builds one closed alternative of a tagged union: the tag is pinned to a constant and unlisted
// keys are refused. For "status", "loading" and no members, {"status":"loading","x":1} does not
// match. The members are taken by value so that their schemas can be moved out.
json::Value tagged_form(std::string_view tag, std::string_view value, std::vector<Member> members) {
  json::Value alt = json::Value::object({{"type", json::Value("object")}});
  add_property(alt, tag, false, string_const(value));
  for (auto& m : members) add_property(alt, m.name, m.optional, std::move(m.schema));
  alt.append_member("additionalProperties", json::Value(false));
  return alt;
}

json::Value text_schema() { return json::Value::object({{"type", json::Value("string")}}); }
json::Value flag_schema() { return json::Value::object({{"type", json::Value("boolean")}}); }
json::Value texts_schema() {
  return json::Value::object({{"type", json::Value("array")}, {"items", text_schema()}});
}

// The four forms differ in their "status" constant, so no status value fits two of them, as oneOf
// needs. In the ready form the schema of "value" is the literal true, which accepts any JSON
// value.
json::Value view_value_body(Generator& g) {
  json::Value one_of = json::Value::array();
  one_of.push_back(tagged_form("status", "ready",
                               {{"value", false, json::Value(true)},
                                {"more", true, g.embed_type(*codec::desc_of<runtime::PageMore>())}}));
  one_of.push_back(tagged_form("status", "loading", {}));
  one_of.push_back(tagged_form("status", "failed",
                               {{"message", false, text_schema()},
                                {"id", true, text_schema()},
                                {"retry", false, texts_schema()},
                                {"details", true, texts_schema()}}));
  one_of.push_back(tagged_form("status", "login_required", {{"permission", false, text_schema()}}));
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

// The generator goes unused because no form embeds another type; the parameter stays so that the
// function can be registered in the same way as view_value_body. The tag here is "state", not
// "status".
json::Value source_status_body(Generator&) {
  json::Value one_of = json::Value::array();
  one_of.push_back(tagged_form("state", "idle", {}));
  one_of.push_back(tagged_form("state", "loading", {{"has_value", false, flag_schema()}}));
  one_of.push_back(tagged_form("state", "ready", {{"updated_at", false, text_schema()}}));
  one_of.push_back(tagged_form("state", "failed",
                               {{"message", false, text_schema()},
                                {"has_value", false, flag_schema()},
                                {"id", true, text_schema()},
                                {"details", true, texts_schema()}}));
  one_of.push_back(tagged_form("state", "login_required", {{"permission", false, text_schema()}}));
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

// The initializer of a local static runs once, even when threads arrive together, so later calls
// cost nothing and do not register again.
void register_record_bodies() {
  static const bool done = [] {
    register_described_bodies();
    (void)page_event_schema_text();  // registers the bodies the events' records need
    set_body_builder(*codec::desc_of<runtime::ViewValue>(), &view_value_body);
    set_body_builder(*codec::desc_of<runtime::ViewSourceStatus>(), &source_status_body);
    set_field_schema(*codec::desc_of<core::StateSnapshot>(), "last_transfer", &transfer_result_schema);
    return true;
  }();
  (void)done;
}

}  // namespace

// A linear search that calls the entry's desc function only for the matching name.
const codec::TypeDesc* core_record(std::string_view name) {
  for (const auto& e : core_request::kCoreRecords)
    if (e.name == name) return e.desc();
  return nullptr;
}

// All names are resolved before anything is registered or generated, so a bad name returns early.
// `unknown` receives the first name that fails and is left untouched on success. An empty list
// gives a root with empty properties.
std::optional<std::string> core_records_schema_text(const std::vector<std::string>& names, std::string& unknown) {
  std::vector<std::pair<std::string, const codec::TypeDesc*>> found;
  for (const auto& name : names) {
    const codec::TypeDesc* d = core_record(name);
    if (!d) {
      unknown = name;
      return std::nullopt;
    }
    found.emplace_back(name, d);
  }
  register_record_bodies();
  // Only the address is passed on, to identify a root that has no type description of its own.
  // Being static, it has the same address on every call.
  static const int identity = 0;
  Generator g;
  // The generator is given up to this call and must not be used afterwards; the callback works
  // through the reference it receives.
  json::Value root = std::move(g).make_root_named(&identity, "CoreRecords", [&](Generator& gen) {
    json::Value props = json::Value::object();
    for (const auto& [name, d] : found) props.set(name, gen.embed_type(*d));
    return json::Value::object({{"type", json::Value("object")}, {"properties", std::move(props)}});
  });
  // Keys are put in order on the finished tree, just before it becomes text.
  return json::to_string(ordered_schema_value(root));
}

}  // namespace qv::schema
