/*
 * Makes the app definition's schema, as a reference inside a caller's generator or as a root kept
 * for the process, registering the hand-written bodies before either.
 */
#include "contract/schema/app_schema.h"

#include "contract/definition/app_definition.h"
#include "contract/schema/described_bodies.h"
#include "contract/schema/generator.h"
#include "contract/schema/key_order.h"
#include "platform/json/writer.h"

namespace qv::schema {

json::Value app_schema(Generator& g) {
  register_described_bodies();
  return g.embed_type(*codec::desc_of<def::AppDefinition>()); }

const json::Value& app_definition_schema() {
  static const json::Value schema = [] {
    register_described_bodies();
    Generator g;
    // Keys are ordered here, so the text below is a plain writing of this value.
    return ordered_schema_value(std::move(g).make_root(*codec::desc_of<def::AppDefinition>()));
  }();
  return schema;
}

const std::string& app_definition_schema_text() {
  static const std::string text = json::to_string(app_definition_schema());
  return text;
}

}  // namespace qv::schema
