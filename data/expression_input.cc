/*
 * Converts JSON maps, events, items, apps and modifier keys into the evaluator's values. The input
 * is built first with its object members filled, then passed through the setters, which take it by
 * value and return it changed. Callers move it through that chain to avoid copying. Apps and
 * modifiers become JSON through the codec before they are converted.
 */
#include "data/expression_input.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"

namespace qv::data {

jsonata::Value map_to_expression_value(const JsonMap& map) {
  jsonata::Value object(new jsonata::ObjectData());
  // Members are added through this reference, directly into the object that is returned.
  auto& members = object.as_object();
  members.members.reserve(map.size());
  // The keys of a map are distinct, so each one is new.
  for (const auto& [key, value] : map) members.append(key, jsonata::from_json(value));
  return object;
}

json::Value event_modifiers_json(const EventModifiers& m) {
  json::Value out;
  codec::to_value(m, out);
  return out;
}

// The parameter is unnamed and never read; its type alone selects this overload. The description
// is built once, and the order of the field calls is the member order of the JSON form.
const codec::TypeDesc& qv_describe(const EventModifiers*) {
  const codec::FieldOpts required{.presence = codec::Presence::Required};
  static const codec::TypeDesc d = codec::Record<EventModifiers>("EventModifiers")
                                       .field<&EventModifiers::shift>("shift", required)
                                       .field<&EventModifiers::alt>("alt", required)
                                       .field<&EventModifiers::ctrl>("ctrl", required)
                                       .field<&EventModifiers::meta>("meta", required)
                                       .build();
  return d;
}

json::Value installed_apps_json(const std::vector<decl::InstalledAppValue>& apps) {
  json::Value list = json::Value::array();
  list.reserve(apps.size());
  for (const auto& app : apps) {
    // A fresh value for each app, since the previous one was moved into the list.
    json::Value item;
    codec::to_value(app, item);
    list.push_back(std::move(item));
  }
  return list;
}

ExpressionInput build_expr_input(const JsonMap& state, const JsonMap& sources, const JsonMap& storage,
                                 const JsonMap& storage_meta, const json::Value* event, const json::Value* item) {
  ExpressionInput input;
  input.state = map_to_expression_value(state);
  input.data = map_to_expression_value(sources);
  // Keeps the metadata an object even when the source metadata setter is never called.
  input.data_meta = jsonata::Value(new jsonata::ObjectData());
  input.storage = map_to_expression_value(storage);
  input.storage_meta = map_to_expression_value(storage_meta);
  // A null pointer leaves the optional empty, and the variable is then not bound.
  if (event != nullptr) input.event = jsonata::from_json(*event);
  if (item != nullptr) input.item = jsonata::from_json(*item);
  return input;
}

ExpressionInput set_expr_input_source_meta(ExpressionInput input, const JsonMap& source_meta) {
  input.data_meta = map_to_expression_value(source_meta);
  return input;
}

// Null also clears a list set earlier. An empty list is different: it is stored as a present,
// empty array.
ExpressionInput set_expr_input_apps(ExpressionInput input, const std::vector<decl::InstalledAppValue>* apps) {
  if (apps == nullptr) {
    input.apps.reset();
  } else {
    input.apps = jsonata::from_json(installed_apps_json(*apps));
  }
  return input;
}

ExpressionInput set_expr_input_modifiers(ExpressionInput input, const EventModifiers& modifiers) {
  input.modifiers = jsonata::from_json(event_modifiers_json(modifiers));
  return input;
}

}  // namespace qv::data
