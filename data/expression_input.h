#pragma once
// The expression input document: the values an app expression reads, bound as the variables
// $state, $data, $data_meta, $storage, $storage_meta and, when present, $apps, $event, $item and
// $modifiers. Values are held in the evaluator's value model, converted once per computation and
// shared by every evaluation of it.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "platform/json/value.h"
#include "platform/jsonata/jsonata.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::data {

// An ordered map from text key to JSON value (window state, sources, storage, metadata).
using JsonMap = std::map<std::string, json::Value>;

// The modifier keys held while an event fired.
struct EventModifiers {
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  bool meta = false;
  bool operator==(const EventModifiers&) const = default;
};

// {"shift", "alt", "ctrl", "meta"} in this order.
json::Value event_modifiers_json(const EventModifiers& modifiers);

const codec::TypeDesc& qv_describe(const EventModifiers*);

struct ExpressionInput {
  jsonata::Value state;         // always an object
  jsonata::Value data;          // always an object
  jsonata::Value data_meta;     // always an object (empty until set)
  jsonata::Value storage;       // always an object
  jsonata::Value storage_meta;  // always an object
  std::optional<jsonata::Value> apps;
  std::optional<jsonata::Value> event;
  std::optional<jsonata::Value> item;
  std::optional<jsonata::Value> modifiers;
};

// An input whose source metadata is an empty object and whose apps and modifiers are absent.
ExpressionInput build_expr_input(const JsonMap& state, const JsonMap& sources, const JsonMap& storage,
                                 const JsonMap& storage_meta, const json::Value* event = nullptr,
                                 const json::Value* item = nullptr);

ExpressionInput set_expr_input_source_meta(ExpressionInput input, const JsonMap& source_meta);

// The app list as JSON objects of nine members each; absent when no list is given.
ExpressionInput set_expr_input_apps(ExpressionInput input, const std::vector<decl::InstalledAppValue>* apps);

ExpressionInput set_expr_input_modifiers(ExpressionInput input, const EventModifiers& modifiers);

// The JSON form of the app list.
json::Value installed_apps_json(const std::vector<decl::InstalledAppValue>& apps);

// A map as an evaluator object, members in the map's key order.
jsonata::Value map_to_expression_value(const JsonMap& map);

}  // namespace qv::data
