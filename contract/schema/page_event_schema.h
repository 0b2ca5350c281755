#pragma once
// The JSON Schema of the events the core sends to the page (the union tagged by "event"), generated once
// per process from the events' descriptions and served as compact JSON text. The page's build turns it
// into its event types.

#include <string>

namespace qv::schema {

// The root schema of the page events ("title" "PageEvent", every type it reaches under "$defs"), keys in
// the schema key order.
const std::string& page_event_schema_text();

}  // namespace qv::schema
