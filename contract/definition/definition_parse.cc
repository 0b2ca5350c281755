#include "contract/definition/definition_parse.h"

#include <cstring>

#include "contract/codec/codec.h"
#include "contract/definition/input_rules.h"
#include "contract/error/catalogue_gen.h"
#include "platform/json/reader.h"

namespace qv::def {
namespace {

// Comparisons against fixed names, of a length known here, so they compile to a few word compares.
template <std::size_t N>
bool is_key(std::string_view key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

template <std::size_t N>
bool is_string(const json::Value* v, const char (&text)[N]) {
  return v != nullptr && v->is_string() && is_key(v->as_string(), text);
}

// Fails on the first chat block with the removed local fields, or removed agent session block, anywhere
// under the value, depth first in document order; the members "buttons", "value" and "items" are not
// scanned.
// A parsed value holds each key once, so its members are looked at in one pass, not by key.
Result<void, CoreError> check_no_removed_chat_feature(const json::Value& v) {
  if (v.is_array()) {
    for (const json::Value& e : v.items()) {
      if (e.is_array() || e.is_object()) {
        QV_TRY(check_no_removed_chat_feature(e));
      }
    }
    return Ok();
  }
  if (!v.is_object()) return Ok();
  auto members = v.members();
  const json::Value* type = nullptr;
  for (const json::Member& m : members) {
    if (is_key(m.key(), "type")) {
      type = &m.value;
      break;
    }
  }
  if (is_string(type, "chat")) {
    for (const json::Member& m : members) {
      std::string_view key = m.key();
      if (is_key(key, "permission") || is_key(key, "root") || is_key(key, "agents") || is_key(key, "selected") ||
          is_key(key, "on_select")) {
        return Err(err_app_definition_removed_chat_local_fields());
      }
    }
  }
  if (is_string(type, "agent_session")) return Err(err_app_definition_removed_agent_session_block());
  for (const json::Member& m : members) {
    const json::Value& value = m.value;
    if (!(value.is_array() || value.is_object())) continue;
    std::string_view key = m.key();
    if (is_key(key, "buttons") || is_key(key, "value") || is_key(key, "items")) continue;
    QV_TRY(check_no_removed_chat_feature(value));
  }
  return Ok();
}

}  // namespace

// Features that were removed, looked up in the raw document before it is read.
Result<void, CoreError> check_removed_features(const json::Value& root) {
  if (!root.is_object()) return Ok();
  const json::Value* req = root.find("requires");
  const json::Value* modules = req != nullptr && req->is_object() ? req->find("modules") : nullptr;
  if (modules != nullptr && modules->is_object() && modules->contains("local_agent")) {
    return Err(err_app_definition_removed_local_agent_module());
  }
  if (const json::Value* permissions = root.find("permissions"); permissions != nullptr && permissions->is_array()) {
    for (const json::Value& p : permissions->items()) {
      if (p.is_object() && is_string(p.find("module"), "local_agent")) {
        return Err(err_app_definition_removed_local_agent_permission());
      }
    }
  }
  if (const json::Value* ui = root.find("ui")) return check_no_removed_chat_feature(*ui);
  return Ok();
}

// A store source of an app's details without its "id", looked up in the raw document.
Result<void, CoreError> check_store_source_ids(const json::Value& root) {
  const json::Value* sources = root.is_object() ? root.find("sources") : nullptr;
  if (sources == nullptr || !sources->is_object()) return Ok();
  for (const json::Member& m : sources->members()) {
    const json::Value& s = m.value;
    if (s.is_object() && is_string(s.find("kind"), "store") && is_string(s.find("store"), "app") && !s.contains("id")) {
      return Err(err_app_store_source_id_missing(m.key()));
    }
  }
  return Ok();
}

CoreError app_definition_json_invalid(std::string_view cause) { return err_app_definition_json_invalid(cause); }

CoreError app_definition_format_invalid(std::string_view cause) { return err_app_definition_format_invalid(cause); }

Result<AppDefinition, std::string> deserialize_app_definition(const json::Value& value) {
  auto r = codec::from_value<AppDefinition>(value);
  if (!r) return Err(r.error().text());
  return std::move(*r);
}

DefinitionResult parse_app_definition(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return Err(app_definition_json_invalid(parsed.error().text()));
  QV_TRY(check_removed_features(*parsed));
  QV_TRY(check_store_source_ids(*parsed));
  auto definition = deserialize_app_definition(*parsed);
  if (!definition) return Err(app_definition_format_invalid(definition.error()));
  QV_TRY(check_input_rules(*definition));
  return std::move(*definition);
}

}  // namespace qv::def
