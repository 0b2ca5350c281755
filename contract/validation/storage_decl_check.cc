#include "contract/validation/storage_decl_check.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/error/text_checks.h"
#include "contract/validation/check_context.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::validation {
namespace {

using def::JsonValueType;
using def::StorageEntryDecl;
using def::StorageValueSchema;

bool valid_entry_id(std::string_view id) {
  if (id.empty() || id.size() > 32 || !(id[0] >= 'a' && id[0] <= 'z')) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// The types a schema allows, seen in place: the one type, or the listed ones.
struct Types {
  const JsonValueType* first = nullptr;
  std::size_t size = 0;
  const JsonValueType* begin() const { return first; }
  const JsonValueType* end() const { return first + size; }
  bool empty() const { return size == 0; }
};

Types types_of(const def::StorageSchemaType& type) {
  if (const auto* one = std::get_if<JsonValueType>(&type)) return Types{one, 1};
  const auto& many = std::get<std::vector<JsonValueType>>(type);
  return Types{many.data(), many.size()};
}

bool has_type(const Types& types, JsonValueType t) { return std::find(types.begin(), types.end(), t) != types.end(); }

bool single_type(const StorageValueSchema& s, JsonValueType t) {
  const auto* one = std::get_if<JsonValueType>(&s.type);
  return one != nullptr && *one == t;
}

bool string_list(const StorageValueSchema& s) {
  return single_type(s, JsonValueType::Array) && s.items && single_type(**s.items, JsonValueType::String);
}

bool scalar(JsonValueType t) {
  return t == JsonValueType::String || t == JsonValueType::Number || t == JsonValueType::Integer ||
         t == JsonValueType::Boolean;
}

// A pair of types, one of them null and the other one accepted by `other`.
template <class F>
bool nullable(const StorageValueSchema& s, F other) {
  const auto* many = std::get_if<std::vector<JsonValueType>>(&s.type);
  if (many == nullptr || many->size() != 2) return false;
  const JsonValueType a = (*many)[0];
  const JsonValueType b = (*many)[1];
  return (a == JsonValueType::Null && b != JsonValueType::Null && other(b)) ||
         (b == JsonValueType::Null && a != JsonValueType::Null && other(a));
}

bool settings_shape(const StorageValueSchema& s) {
  if (const auto* one = std::get_if<JsonValueType>(&s.type); one != nullptr && scalar(*one)) return true;
  return string_list(s) || nullable(s, scalar);
}

bool choices_shape(const StorageValueSchema& s) {
  return single_type(s, JsonValueType::String) || string_list(s) ||
         nullable(s, [](JsonValueType t) { return t == JsonValueType::String; });
}

bool reads_as_choice(const json::Value& v) {
  def::StorageChoice choice;
  return codec::from_value(v, choice).ok();
}

// A literal other than null must be choices: every element of an array, or the value itself.
bool literal_choices_ok(const def::StorageChoices& choices) {
  if (const auto* list = std::get_if<std::vector<json::Value>>(&choices)) {
    return std::all_of(list->begin(), list->end(), reads_as_choice);
  }
  const json::Value* literal = std::get<def::Binding>(choices).literal();
  if (literal == nullptr || literal->is_null()) return true;
  if (literal->is_array()) {
    auto items = literal->items();
    return std::all_of(items.begin(), items.end(), reads_as_choice);
  }
  return reads_as_choice(*literal);
}


// Splits at "/".
std::vector<std::string_view> segments(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t slash; (slash = text.find('/', start)) != std::string_view::npos; start = slash + 1) {
    out.push_back(text.substr(start, slash - start));
  }
  out.push_back(text.substr(start));
  return out;
}

constexpr std::string_view kPlaceholder = kWorkspacePlaceholder;

// The keys of all entries in a trie of segments. Each node knows the range, in depth-first order,
// of the entries whose keys end in its subtree, so that "every entry at or below this node" is a
// slice of one array.
class KeyTrie {
 public:
  explicit KeyTrie(const std::vector<std::vector<std::string_view>>& keys) : nodes_(1) {
    std::vector<std::vector<std::size_t>> ending(1);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::size_t node = 0;
      for (std::string_view segment : keys[i]) {
        auto it = nodes_[node].children.find(segment);
        if (it == nodes_[node].children.end()) {
          const std::size_t next = nodes_.size();
          nodes_[node].children.emplace(segment, next);
          nodes_.emplace_back();
          ending.emplace_back();
          node = next;
        } else {
          node = it->second;
        }
      }
      ending[node].push_back(i);
    }
    // Depth-first numbering with an explicit stack: a node's range opens before its children.
    std::vector<std::pair<std::size_t, bool>> stack{{0, false}};
    while (!stack.empty()) {
      auto [node, closing] = stack.back();
      stack.pop_back();
      if (closing) {
        nodes_[node].hi = order_.size();
        continue;
      }
      nodes_[node].lo = order_.size();
      order_.insert(order_.end(), ending[node].begin(), ending[node].end());
      stack.emplace_back(node, true);
      for (const auto& [segment, child] : nodes_[node].children) stack.emplace_back(child, false);
    }
  }

  // Every entry whose key lies at or below `key` (segments matching, the placeholder on either side
  // matching any segment): appended to `out`.
  void at_or_below(const std::vector<std::string_view>& key, std::vector<std::size_t>& out) const {
    std::vector<std::size_t> frontier{0};
    std::vector<std::size_t> next;
    for (std::string_view segment : key) {
      next.clear();
      for (std::size_t node : frontier) {
        const auto& children = nodes_[node].children;
        if (segment == kPlaceholder) {
          for (const auto& [s, child] : children) next.push_back(child);
          continue;
        }
        if (auto it = children.find(segment); it != children.end()) next.push_back(it->second);
        if (auto it = children.find(kPlaceholder); it != children.end()) next.push_back(it->second);
      }
      frontier.swap(next);
      if (frontier.empty()) return;
    }
    for (std::size_t node : frontier) {
      out.insert(out.end(), order_.begin() + static_cast<std::ptrdiff_t>(nodes_[node].lo),
                 order_.begin() + static_cast<std::ptrdiff_t>(nodes_[node].hi));
    }
  }

 private:
  struct Node {
    std::unordered_map<std::string_view, std::size_t> children;
    std::size_t lo = 0;
    std::size_t hi = 0;
  };
  std::vector<Node> nodes_;
  std::vector<std::size_t> order_;
};

// Pairs (A before B) of a collection and another entry whose keys overlap: B at or below a
// collection A, or A at or below a collection B. Each collection asks the trie for the entries at or
// below its key, so the work follows the keys and the pairs found, not the number of entry pairs;
// the pairs are then reported in the order A, then B.
void append_overlaps(const std::vector<StorageEntryDecl>& entries, std::vector<std::string>& out) {
  std::vector<std::vector<std::string_view>> split(entries.size());
  bool any_collection = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    split[i] = segments(entries[i].key);
    any_collection = any_collection || entries[i].collection;
  }
  if (!any_collection) return;
  const KeyTrie trie(split);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::size_t> below;
  for (std::size_t c = 0; c < entries.size(); ++c) {
    if (!entries[c].collection) continue;
    below.clear();
    trie.at_or_below(split[c], below);
    for (std::size_t e : below) {
      if (e != c) pairs.emplace_back(std::min(c, e), std::max(c, e));
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const auto& [a, b] : pairs) {
    out.push_back("/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: " + entries[a].key + " / " + entries[b].key);
  }
}

}  // namespace

namespace {

// The first problem of a schema at `x` (the place of the entry or of an enclosing schema), which the
// nested schemas' checks extend and give back as they found it: a line is built only for a problem.
Result<void, std::string> schema_problem(const StorageValueSchema& s, std::string& x) {
  auto at = [&](std::string_view text) { return x + std::string(text); };
  const Types types = types_of(s.type);
  if (std::holds_alternative<std::vector<JsonValueType>>(s.type) && types.empty()) {
    return Err(at("/schema/type 배열은 하나 이상이어야 합니다"));
  }
  for (const JsonValueType* t = types.begin(); t != types.end(); ++t) {
    if (std::find(t + 1, types.end(), *t) != types.end()) return Err(at("/schema/type에 겹치는 형식이 있습니다"));
  }
  if ((s.properties || s.required || s.additional_properties) && !has_type(types, JsonValueType::Object)) {
    return Err(at("/schema의 object 키워드는 type에 object가 있어야 합니다"));
  }
  if ((s.items || s.unique_items) && !has_type(types, JsonValueType::Array)) {
    return Err(at("/schema의 array 키워드는 type에 array가 있어야 합니다"));
  }
  if (s.min_length && !has_type(types, JsonValueType::String)) {
    return Err(at("/schema/minLength는 type에 string이 있어야 합니다"));
  }
  if (s.enum_ && s.enum_->empty()) return Err(at("/schema/enum은 하나 이상의 값을 가져야 합니다"));
  const std::size_t base = x.size();
  auto nested = [&](const StorageValueSchema& inner, std::string_view below, std::string_view name) {
    x += below;
    x += name;
    Result<void, std::string> problem = schema_problem(inner, x);
    x.resize(base);
    return problem;
  };
  if (s.properties) {
    for (const auto& [name, property] : *s.properties) {  // a sorted map: names in byte order
      QV_TRY(nested(property, "/schema/properties/", name));
    }
  }
  if (s.required) {
    if (s.required->size() > 1) {
      std::unordered_set<std::string_view> seen;
      for (const std::string& name : *s.required) {
        if (!seen.insert(name).second) return Err(at("/schema/required 값이 겹칩니다"));
      }
    }
    if (s.properties) {
      for (const std::string& name : *s.required) {
        if (s.properties->count(name) == 0) {
          return Err(at("/schema/required가 선언되지 않은 property를 가리킵니다: ") + name);
        }
      }
    } else if (!s.required->empty()) {
      return Err(at("/schema/required에는 properties가 필요합니다"));
    }
  }
  if (s.additional_properties) {
    if (const auto* flag = std::get_if<bool>(&*s.additional_properties)) {
      if (*flag) return Err(at("/schema/additionalProperties는 false 또는 값 스키마여야 합니다"));
    } else {
      const auto& inner = std::get<def::Box<StorageValueSchema>>(*s.additional_properties);
      QV_TRY(nested(*inner, "/schema/additionalProperties", {}));
    }
  }
  if (s.items) {
    QV_TRY(nested(**s.items, "/schema/items", {}));
  }
  return Ok();
}

}  // namespace

Result<void, std::string> check_storage_schema(const StorageValueSchema& s, std::string_view prefix) {
  std::string x(prefix);
  return schema_problem(s, x);
}

std::vector<std::string> validate_storage_decl(const def::StorageDecl& decl) {
  std::vector<std::string> out;
  NameSet ids;
  NameSet keys;
  ids.reserve(decl.entries.size());
  keys.reserve(decl.entries.size());
  // true when `name` was not in `set` yet
  auto first_time = [](NameSet& set, std::string_view name) {
    if (set.contains(name)) return false;
    set.insert(name);
    return true;
  };
  // Each entry's place, built in one buffer (the schema check extends it and gives it back as it was).
  std::string p = "/storage/entries/";
  const std::size_t base = p.size();
  for (std::size_t n = 0; n < decl.entries.size(); ++n) {
    const StorageEntryDecl& e = decl.entries[n];
    p.resize(base);
    p += std::to_string(n);
    const bool md = e.kind == def::StorageKind::Md;
    if (!valid_entry_id(e.id)) out.push_back(p + "/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: " + e.id);
    if (!first_time(ids, e.id)) out.push_back(p + "/id가 겹칩니다: " + e.id);
    if (!valid_storage_key_template(e.key)) out.push_back(p + "/key가 올바르지 않습니다: " + e.key);
    if (!first_time(keys, e.key)) out.push_back(p + "/key가 겹칩니다: " + e.key);
    if (text::trim_unicode_white_space(e.label).empty()) out.push_back(p + "/label이 비어 있습니다");
    if (e.description) {
      const std::string& d = *e.description;
      if (text::trim_unicode_white_space(d).empty() || d.find('\n') != std::string::npos || d.find('\r') != std::string::npos ||
          text::count_chars(d) > 120) {
        out.push_back(p + "/description은 공백이 아닌 한 줄 120자 이하여야 합니다");
      }
    }
    if (md) {
      if (e.schema) out.push_back(p + "/schema는 md 항목에 둘 수 없습니다");
      if (auto r = validate_storage_value(e, e.default_); !r) out.push_back(p + "/default: " + r.error().message);
    } else if (!e.schema) {
      out.push_back(p + "/schema는 json 항목에 필요합니다");
    } else if (auto schema = schema_problem(*e.schema, p); !schema) {
      out.push_back(std::move(schema).error());
    } else if (auto r = validate_storage_value(e, e.default_); !r) {
      out.push_back(r.error().message);
    }
    if (md && e.agent_context.value_or(false)) out.push_back(p + "/agent_context는 json 항목에서만 쓸 수 있습니다");
    if (!md && e.presentation == def::StoragePresentation::Settings && e.schema && !settings_shape(*e.schema)) {
      out.push_back(p +
                    "/schema는 설정 화면에서 지원하지 않는 모양입니다. 이 항목은 presentation을 hidden으로 선언해야 "
                    "합니다");
    }
    if (e.choices) {
      if (md || e.presentation == def::StoragePresentation::Hidden || !e.schema || !choices_shape(*e.schema)) {
        out.push_back(p + "/choices는 설정 JSON의 string, nullable string, 또는 string 배열 항목에서만 쓸 수 있습니다");
      }
      if (!literal_choices_ok(*e.choices)) {
        out.push_back(p + "/choices 리터럴은 문자열 또는 value/label 객체로 된 선택지여야 합니다");
      }
    }
    if (e.collection) {
      const bool empty_default = e.default_.is_string() && e.default_.as_string().empty();
      if (!md || e.presentation != def::StoragePresentation::Hidden || !empty_default || e.schema || e.choices ||
          e.agent_context) {
        out.push_back(p +
                      ": collection은 kind=md, presentation=hidden, default=빈 문자열이어야 하며 schema, choices, "
                      "agent_context를 둘 수 없습니다");
      }
    }
  }
  append_overlaps(decl.entries, out);
  return out;
}

}  // namespace qv::validation
