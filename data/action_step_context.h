#pragma once
// A window's data at the time of an event, as the action steps and event bindings read it.

#include <optional>
#include <vector>

#include "contract/declarations/store.h"
#include "data/expression_input.h"
#include "platform/json/value.h"

namespace qv::data {

struct ActionStepContext {
  JsonMap state;
  JsonMap sources;
  JsonMap source_meta;
  JsonMap storage;
  JsonMap storage_meta;
  json::Value event;                 // always given
  std::optional<json::Value> item;   // absent outside item events
  std::optional<std::vector<decl::InstalledAppValue>> apps;
  std::optional<EventModifiers> modifiers;
};

}  // namespace qv::data
