#include "contract/schema/page_event_schema.h"

#include "contract/page_events/page_events.h"
#include "contract/schema/described_bodies.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "contract/schema/schema_ops.h"
#include "contract/storage/storage_records.h"
#include "platform/json/writer.h"

namespace qv::schema {

namespace {

// A storage change is written by a writer of its own: its kind, and the body under the key named like
// the kind ({"kind": "moved", "moved": {...}}), nothing else.
json::Value storage_change_body(Generator& g) {
  json::Value one_of = json::Value::array();
  for (const auto& v : codec::desc_of<storage::StorageChange>()->variants) {
    json::Value alt = json::Value::object({{"type", json::Value("object")}});
    add_property(alt, "kind", false, string_const(v.name));
    add_property(alt, v.name, false, g.embed(*v.shape()));
    alt.append_member("additionalProperties", json::Value(false));
    one_of.push_back(std::move(alt));
  }
  return json::Value::object({{"oneOf", std::move(one_of)}});
}

}  // namespace

const std::string& page_event_schema_text() {
  static const std::string text = [] {
    register_described_bodies();
    set_body_builder(*codec::desc_of<storage::StorageChange>(), &storage_change_body);
    Generator g;
    return json::to_string(ordered_schema_value(std::move(g).make_root(*codec::desc_of<page_events::PageEvent>())));
  }();
  return text;
}

}  // namespace qv::schema
