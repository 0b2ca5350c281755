#include "contract/definition/definition_parse.h"

#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

constexpr std::string_view kQuotedChat = "\"chat\"";
constexpr std::string_view kQuotedAgentSession = "\"agent_session\"";

// Whether one of the names in quotes, or a backslash followed by "u", starts at `i`.
bool names_at(const char* p, std::size_t n, std::size_t i) {
  auto word_at = [&](std::string_view word) {
    return n - i >= word.size() && std::memcmp(p + i, word.data(), word.size()) == 0;
  };
  return (p[i] == '\\' && i + 1 < n && p[i + 1] == 'u') || word_at(kQuotedChat) || word_at(kQuotedAgentSession);
}

}  // namespace

// One pass over the text, sixteen places at a time: a place is looked at closer only where a backslash
// stands, or the bytes after the quote match the first and last letter of a name.
bool text_may_name_removed_blocks(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#ifdef __SSE2__
  static_assert(kQuotedAgentSession.size() == 15 && kQuotedChat.size() == 6);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i c = _mm_set1_epi8('c');
  const __m128i t = _mm_set1_epi8('t');
  const __m128i a = _mm_set1_epi8('a');
  const __m128i last_n = _mm_set1_epi8('n');
  for (; i + 16 + kQuotedAgentSession.size() <= n; i += 16) {
    auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)); };
    const __m128i second = at(1);
    const __m128i hits = _mm_or_si128(
        _mm_cmpeq_epi8(at(0), backslash),
        _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(second, c), _mm_cmpeq_epi8(at(4), t)),
                     _mm_and_si128(_mm_cmpeq_epi8(second, a), _mm_cmpeq_epi8(at(13), last_n))));
    for (unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0; mask &= mask - 1) {
      if (names_at(p, n, i + static_cast<std::size_t>(__builtin_ctz(mask)))) return true;
    }
  }
#endif
  for (; i < n; ++i) {
    if (names_at(p, n, i)) return true;
  }
  return false;
}

namespace {

// The removed module, named in "requires" or in a permission.
Result<void, CoreError> check_removed_modules(const json::Value& root) {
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
  return Ok();
}

}  // namespace

// Features that were removed, looked up in the raw document before it is read.
Result<void, CoreError> check_removed_features(const json::Value& root) {
  if (!root.is_object()) return Ok();
  QV_TRY(check_removed_modules(root));
  if (const json::Value* ui = root.find("ui")) return check_no_removed_chat_feature(*ui);
  return Ok();
}

// The walk of "ui" visits every value of the UI trees (about a tenth of the typed read's time on a
// large definition); most texts show at once that it cannot find anything.
Result<void, CoreError> check_removed_features(const json::Value& root, std::string_view text) {
  if (!root.is_object()) return Ok();
  QV_TRY(check_removed_modules(root));
  const json::Value* ui = root.find("ui");
  if (ui == nullptr || !text_may_name_removed_blocks(text)) return Ok();
  return check_no_removed_chat_feature(*ui);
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
  QV_TRY(check_removed_features(*parsed, text));
  QV_TRY(check_store_source_ids(*parsed));
  auto definition = deserialize_app_definition(*parsed);
  if (!definition) return Err(app_definition_format_invalid(definition.error()));
  QV_TRY(check_input_rules(*definition));
  return std::move(*definition);
}

}  // namespace qv::def
