#include "contract/validation/definition_check.h"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "contract/definition/block_walk.h"
#include "contract/validation/action_checks.h"
#include "contract/validation/definition_slots.h"
#include "contract/validation/expression_refs.h"
#include "contract/validation/source_reads.h"
#include "contract/validation/block_scan.h"
#include "contract/validation/check_context.h"
#include "contract/validation/references.h"
#include "contract/validation/section_checks.h"
#include "contract/validation/text_rules.h"
#include "platform/jsonata/jsonata.h"
#include "platform/text/white_space.h"
#include "contract/validation/gate_editions.h"

namespace qv::validation {

namespace editions = gate_editions;
namespace {

// Two entries of one name and kind conflict when the when chain of one is a prefix of the other's.
// A chain is fixed by its innermost when block (the chain of that block's child plus itself), so chain A
// is a prefix of chain B exactly when A is empty or A's innermost when lies in B. Per name, the earlier
// entries are kept as: whether one had no when, their innermost whens, and every when of their chains;
// each entry is then judged with one lookup per when around it.
void check_repeated_names(CheckContext& cx, const BlockScanState& s) {
  std::unordered_set<std::string_view> when_paths(s.when_paths.begin(), s.when_paths.end());
  struct Seen {
    bool any = false;
    bool outside_every_when = false;
    std::unordered_set<std::string_view> innermost;
    std::unordered_set<std::string_view> chain_members;
  };
  std::unordered_map<std::string, Seen> by_name;
  for (const BlockNameEntry& e : s.names) {
    std::vector<std::string_view> chain;
    std::string_view p = e.path;
    for (std::size_t i = 1; i < p.size(); ++i) {
      if (p[i] != '/') continue;
      std::string_view w = p.substr(0, i);
      std::string_view rest = p.substr(i);
      if (rest.substr(0, 6) == "/child" && (rest.size() == 6 || rest[6] == '/') && when_paths.count(w)) chain.push_back(w);
    }
    std::string key = std::string(1, e.kind == BlockNameEntry::Kind::Anchor ? 'a' : 'c') + e.name;
    Seen& seen = by_name[key];
    bool conflict = false;
    if (seen.any) {
      if (seen.outside_every_when || chain.empty()) conflict = true;
      for (std::size_t i = 0; !conflict && i < chain.size(); ++i) conflict = seen.innermost.count(chain[i]) != 0;
      if (!conflict && !chain.empty()) conflict = seen.chain_members.count(chain.back()) != 0;
    }
    if (conflict) {
      if (e.kind == BlockNameEntry::Kind::Anchor) cx.add(e.path + ": anchor id가 비었거나 중복됩니다: " + e.name);
      else cx.add(e.path, "canvas 표면 이름이 비었거나 중복됩니다");
    }
    seen.any = true;
    if (chain.empty()) seen.outside_every_when = true;
    else seen.innermost.insert(chain.back());
    for (std::string_view w : chain) seen.chain_members.insert(w);
  }
}

// The first "$data" outside string literals that is neither a longer name nor "$data." followed by a
// lower-case letter; false when there is none.
bool has_loose_data_read(std::string_view text) {
  char quote = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      continue;
    }
    if (text.compare(i, 5, "$data") != 0) continue;
    std::size_t after = i + 5;
    if (after < text.size()) {
      char n = text[after];
      bool longer = (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z') || (n >= '0' && n <= '9') || n == '_';
      if (longer) continue;
      if (n == '.' && after + 1 < text.size() && text[after + 1] >= 'a' && text[after + 1] <= 'z') continue;
    }
    return true;
  }
  return false;
}

// The syntax error of each expression text, or none, found once per distinct text (the same text
// stands in many places of a definition): an open-addressed table of the texts seen.
class SyntaxMemo {
 public:
  const std::string* error_of(std::string_view text) {
    if (2 * (texts_.size() + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = text_hash(text) & mask;
    for (; slots_[at] != kFree; at = (at + 1) & mask) {
      const Text& t = texts_[slots_[at]];
      if (t.text == text) return t.error < 0 ? nullptr : &errors_[static_cast<std::size_t>(t.error)];
    }
    slots_[at] = texts_.size();
    Text t{text, -1};
    if (auto checked = jsonata::check_syntax(text); !checked) {
      t.error = static_cast<std::ptrdiff_t>(errors_.size());
      errors_.push_back(checked.error().message);
    }
    texts_.push_back(t);
    return t.error < 0 ? nullptr : &errors_.back();
  }

 private:
  static constexpr std::size_t kFree = static_cast<std::size_t>(-1);
  struct Text {
    std::string_view text;
    std::ptrdiff_t error;  // index into errors_, or -1
  };
  void grow() {
    std::size_t n = slots_.empty() ? 256 : 2 * slots_.size();
    slots_.assign(n, kFree);
    const std::size_t mask = n - 1;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      std::size_t at = text_hash(texts_[i].text) & mask;
      while (slots_[at] != kFree) at = (at + 1) & mask;
      slots_[at] = i;
    }
  }
  std::vector<std::size_t> slots_;
  std::vector<Text> texts_;
  std::vector<std::string> errors_;
};

void check_expressions(CheckContext& cx, const std::vector<ActionEntry>& actions, const SlotExpressions& slots) {
  const def::AppDefinition& d = cx.definition();
  // The same text stands in many places of a definition; each is compiled once (the syntax error,
  // or none, by text).
  SyntaxMemo syntax;
  NameSet source_ids;
  source_ids.reserve(d.sources.size());
  for (const auto& [id, source] : d.sources) source_ids.insert(id);
  bool any = false;
  each_expression(d, actions, slots, [&](std::string_view path, std::string_view expression) {
    any = true;
    const std::string* error = syntax.error_of(expression);
    const std::string_view at = path;
    if (error != nullptr) {
      cx.add(std::string(at) + ": 식을 읽을 수 없습니다: " + *error);
      return;
    }
    // What the text names, seen as views into it: a line is built only for a name that is missing.
    // Every name of these kinds starts with "$data" or "$storage": the scans start at the first one,
    // and a text without it needs none.
    const std::size_t data_at = expression.find("$data");
    const std::size_t storage_at = expression.find("$storage");
    const std::string_view data = data_at == std::string_view::npos ? std::string_view() : expression.substr(data_at);
    const std::string_view storage =
        storage_at == std::string_view::npos ? std::string_view() : expression.substr(storage_at);
    each_prefixed_ref(data, "$data.", [&](std::string_view name) {
      if (!source_ids.contains(name)) cx.add(std::string(at) + ": 식이 없는 원천을 읽습니다: $data." + std::string(name));
    });
    each_prefixed_ref(data, "$data_meta.", [&](std::string_view name) {
      if (!source_ids.contains(name)) cx.add(std::string(at) + ": 식이 없는 원천 메타데이터를 읽습니다: $data_meta." + std::string(name));
    });
    each_prefixed_ref(storage, "$storage.", [&](std::string_view name) {
      const def::StorageEntryDecl* entry = cx.storage_entry(name);
      if (entry == nullptr) cx.add(std::string(at) + ": 식이 없는 저장 항목을 읽습니다: $storage." + std::string(name));
      else if (entry->collection) cx.add(std::string(at) + ": 문서 모음은 $storage 식에 포함되지 않습니다: $storage." + std::string(name));
    });
    each_prefixed_ref(storage, "$storage_meta.", [&](std::string_view field) {
      if (field != "bucket_id") cx.add(std::string(at) + ": $storage_meta에 없는 필드입니다: " + std::string(field));
    });
    if (at.substr(0, 9) == "/sources/") {
      for (std::string_view variable : {"$data_meta", "$event", "$item"}) {
        if (expression_mentions_variable(expression, variable)) {
          cx.add(at, "원천의 값 자리 식은 $state, $storage, $data만 볼 수 있습니다($data_meta, $event, $item 불가)");
          break;
        }
      }
      if (has_loose_data_read(expression)) cx.add(at, "원천의 값 자리 식에서 다른 원천은 $data.이름 꼴로만 읽을 수 있습니다");
    }
  });
  SourceOrder order = order_sources(d);
  if (!order.cycle.empty()) {
    std::string line = "/sources/" + pointer_token(order.cycle.front()) + ": 원천 참조가 순환합니다: ";
    for (std::size_t i = 0; i < order.cycle.size(); ++i) {
      if (i) line += " -> ";
      line += order.cycle[i];
    }
    cx.add(std::move(line));
  }
  if (any && cx.blocks() < editions::kExpressions) cx.add("식(expr)은 블록 세트 4판이라 requires.blocks가 4 이상이어야 합니다");
}

}  // namespace

void check_root(CheckContext& cx) {
  const def::AppDefinition& d = cx.definition();
  if (!is_lower_dash_name(d.id)) cx.add("앱 id가 올바르지 않습니다: " + d.id);
  if (text::trim_unicode_white_space(d.name).empty()) cx.add("앱 이름이 비어 있습니다");
  for (const auto& [key, expr] : d.state_migrate) {
    if (!cx.state_declared(key)) cx.add("state_migrate: 선언되지 않은 상태 키를 가리킵니다: " + key);
    if (auto checked = jsonata::check_syntax(expr); !checked) {
      cx.add("state_migrate." + key + ": JSONata 식을 읽을 수 없습니다: " + checked.error().message);
    }
  }
  if (!d.assets.empty()) {
    require_module_version(cx, "assets", 1, "/assets");
    std::unordered_set<std::string_view> seen;
    for (const def::AssetDep& a : d.assets) {
      bool ok = is_lower_dash_name(a.id) && a.version != 0;
      if (ok && !seen.insert(a.id).second) ok = false;
      if (!ok) cx.add("자산 id 또는 판이 올바르지 않거나 중복됩니다: " + a.id);
    }
  }
}

void check_ui_trees(CheckContext& cx, const std::vector<ActionEntry>& actions) {
  const def::AppDefinition& d = cx.definition();
  BlockScanState scan;
  def::walk_ui_trees(d, [&](const std::string& path, const def::Block& block) { definition_block_scan(cx, scan, path, block); });
  check_repeated_names(cx, scan);
  if (scan.web_views >= 2) {
    cx.add("web_view는 정의에 하나까지 둘 수 있습니다(지금 " + std::to_string(scan.web_views) + "개)");
  }
  // The action lists and the value slots are checked in one walk of the slots; the value slots' lines
  // are kept aside and follow every line of the action lists, as when walked one after the other.
  // The same walk keeps the slots' expressions for the expression check.
  std::vector<std::string> binding_lines;
  SlotExpressions expressions;
  each_slot(
      d,
      [&](const std::string& path, const def::Actions& a) {
        check_actions(cx, a, path);
        std::string_view suffix;
        if (const def::Binding* b = single_action_binding(a, suffix)) {
          if (const auto* e = std::get_if<def::ExprRef>(b)) {
            expressions.add_action(path, suffix, e->expr);
          }
        }
      },
      [&](std::string_view path, const def::Binding& b) {
        std::swap(cx.report().messages, binding_lines);
        check_binding(cx, b, path);
        std::swap(cx.report().messages, binding_lines);
        if (const auto* e = std::get_if<def::ExprRef>(&b)) expressions.add_value(path, e->expr);
      });
  std::vector<std::string>& lines = cx.report().messages;
  lines.insert(lines.end(), std::make_move_iterator(binding_lines.begin()), std::make_move_iterator(binding_lines.end()));
  check_expressions(cx, actions, expressions);
}

DefinitionCheckReport validate_app_definition(const def::AppDefinition& definition) {
  return validate_app_definition(definition, collect_actions(definition));
}

DefinitionCheckReport validate_app_definition(const def::AppDefinition& definition,
                                              const std::vector<ActionEntry>& actions) {
  DefinitionCheckReport report;
  CheckContext cx(definition, report);
  validate_app_definition(cx, actions);
  return report;
}

void validate_app_definition(CheckContext& cx, const std::vector<ActionEntry>& actions) {
  check_root(cx);
  check_permissions_and_opens(cx);
  check_storage_and_agent(cx);
  check_shortcuts_and_messages(cx);
  bool worker_step = false;
  for (const ActionEntry& e : actions) {
    if (const auto* list = std::get_if<std::vector<def::Action>>(e.actions)) {
      for (const def::Action& step : *list) worker_step = worker_step || std::holds_alternative<def::WorkerAction>(step);
    }
  }
  check_worker(cx, worker_step);
  check_sources_and_streams(cx);
  check_client(cx);
  check_ui_trees(cx, actions);
}

}  // namespace qv::validation
