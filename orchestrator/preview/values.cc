/*
 * Settles each value slot of an app definition and writes its entry in the report. Expressions are
 * not evaluated here: their results must already be stored under the slot's pointer. Other
 * bindings are answered from the window state, the definition or the literal itself. A slot
 * without an answer becomes a failed entry, so the remaining slots are still reported.
 */
#include "orchestrator/preview/values.h"

#include "contract/error/catalogue_gen.h"

namespace qv::preview {
namespace {

BindingResult missing(std::string_view pointer) {
  BindingResult r = BindingResult::failed(err_data_preview_binding_result_missing(pointer));
  // Details left unset are omitted from the entry.
  r.details.reset();
  return r;
}

// With a locale state of "lang" whose value is "ko", this reads messages["ko"][key]. The language
// comes from the definition's own state, not from the window state, and no other language is tried
// when a lookup finds nothing.
BindingResult message_text(const def::AppDefinition& definition, const std::string& key, std::string_view pointer) {
  if (!definition.locale || !definition.messages) return missing(pointer);
  auto lang = definition.state.find(definition.locale->state);
  if (lang == definition.state.end() || !lang->second.is_string()) return missing(pointer);
  auto dict = definition.messages->find(std::string(lang->second.as_string()));
  if (dict == definition.messages->end()) return missing(pointer);
  auto text = dict->second.find(key);
  if (text == dict->second.end()) return missing(pointer);
  return BindingResult::ready(json::Value(text->second));
}

BindingResult slot_result(const def::Binding& binding, std::string_view pointer, const ExpressionResults& results,
                          const data::JsonMap& window_state, const def::AppDefinition& definition) {
  switch (binding.kind()) {
    case def::Binding::Kind::State: {
      auto it = window_state.find(std::get<def::StateRef>(binding).state);
      // An unknown state key is a ready null, not a failure.
      return BindingResult::ready(it == window_state.end() ? json::Value() : it->second);
    }
    case def::Binding::Kind::Expr: {
      auto it = results.find(pointer);
      return it == results.end() ? missing(pointer) : it->second;
    }
    case def::Binding::Kind::Client: {
      if (!definition.client) return BindingResult::ready(json::Value());
      auto it = definition.client->outputs.find(std::get<def::ClientRef>(binding).client);
      // The declared default stands in for the client's output.
      return BindingResult::ready(it == definition.client->outputs.end() ? json::Value() : it->second.default_);
    }
    case def::Binding::Kind::Item:
    // An item has no value outside its list, so it reads as null.
    case def::Binding::Kind::ParentItem: return BindingResult::ready(json::Value());
    case def::Binding::Kind::Message: {
      const def::MessageKey& key = std::get<def::MessageRef>(binding).message;
      if (!key.is_fixed()) return BindingResult::ready(json::Value());
      return message_text(definition, std::get<std::string>(key), pointer);
    }
    case def::Binding::Kind::Literal: return BindingResult::ready(*binding.literal());
  }
  return missing(pointer);
}

}  // namespace

std::string block_of(const BlockList& blocks, std::string_view pointer) {
  const std::string* best = nullptr;
  std::size_t best_len = 0;
  for (const auto& [p, type] : blocks) {
    // The slash test keeps /ui/children/1 from claiming /ui/children/10/src, where the next
    // character is 0.
    const bool holds = pointer == p || (pointer.size() > p.size() && pointer.substr(0, p.size()) == p && pointer[p.size()] == '/');
    // The longest match is the innermost block; of two equal pointers the later one wins.
    if (holds && (best == nullptr || p.size() >= best_len)) {
      best = &type;
      best_len = p.size();
    }
  }
  return best ? *best : std::string("unknown");
}

std::string field_of(std::string_view pointer) {
  const std::size_t slash = pointer.rfind('/');
  std::string_view last = slash == std::string_view::npos ? pointer : pointer.substr(slash + 1);
  // ~1 is decoded in a first pass and ~0 in a second. x~01 passes the first unchanged and becomes
  // x~1; the reverse order would turn it into x/.
  std::string step;
  for (std::size_t i = 0; i < last.size(); ++i) {
    if (last[i] == '~' && i + 1 < last.size() && last[i + 1] == '1') {
      step += '/';
      ++i;
    } else {
      step += last[i];
    }
  }
  std::string out;
  for (std::size_t i = 0; i < step.size(); ++i) {
    if (step[i] == '~' && i + 1 < step.size() && step[i + 1] == '0') {
      out += '~';
      ++i;
    } else {
      out += step[i];
    }
  }
  return out;
}

json::Value collect_binding_entries(const std::vector<std::pair<std::string, const def::Binding*>>& slots,
                                    const ExpressionResults& results, const data::JsonMap& window_state,
                                    const def::AppDefinition& definition, const BlockList& blocks,
                                    std::uint64_t max_chars) {
  json::Value out = json::Value::array();
  for (const auto& [pointer, binding] : slots) {
    BindingResult r = slot_result(*binding, pointer, results, window_state, definition);
    out.push_back(write_binding_entry(pointer, block_of(blocks, pointer), field_of(pointer), std::move(r), max_chars));
  }
  return out;
}

}  // namespace qv::preview
