#include "contract/validation/storage_decl_check.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "contract/codec/codec.h"
#include "contract/error/text_checks.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"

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

std::size_t scalar_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<JsonValueType> types_of(const def::StorageSchemaType& type) {
  if (const auto* one = std::get_if<JsonValueType>(&type)) return {*one};
  return std::get<std::vector<JsonValueType>>(type);
}

bool has_type(const std::vector<JsonValueType>& types, JsonValueType t) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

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

constexpr std::string_view kPlaceholder = "{workspace_id}";

// `b` lies at or below `a` (storage_prefixes_overlap on split templates).
bool at_or_below(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  if (b.size() < a.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != kPlaceholder && b[i] != kPlaceholder && a[i] != b[i]) return false;
  }
  return true;
}

// Entries bucketed by the first segment of their key; the placeholder as first segment goes to a
// list of its own (it can match any first segment).
struct Buckets {
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_first;
  std::vector<std::size_t> placeholder_first;
  std::vector<std::size_t> all;

  void add(std::size_t i, std::string_view first) {
    all.push_back(i);
    if (first == kPlaceholder) placeholder_first.push_back(i);
    else by_first[first].push_back(i);
  }
  // The entries after `a` whose first segment can match `first`, in declaration order.
  void after(std::size_t a, std::string_view first, std::vector<std::size_t>& out) const {
    out.clear();
    if (first == kPlaceholder) {
      out.assign(std::upper_bound(all.begin(), all.end(), a), all.end());
      return;
    }
    static const std::vector<std::size_t> kNone;
    auto it = by_first.find(first);
    const std::vector<std::size_t>& same = it == by_first.end() ? kNone : it->second;
    std::merge(std::upper_bound(same.begin(), same.end(), a), same.end(),
               std::upper_bound(placeholder_first.begin(), placeholder_first.end(), a), placeholder_first.end(),
               std::back_inserter(out));
  }
};

// Pairs (A before B) where a collection and another entry overlap, in the order A, then B. Only
// pairs with a collection can overlap here (two fixed entries with equal keys were reported
// already), and only entries whose first segments can match are compared, so unrelated keys cost
// nothing.
void append_overlaps(const std::vector<StorageEntryDecl>& entries, std::vector<std::string>& out) {
  std::vector<std::vector<std::string_view>> split(entries.size());
  Buckets everything;
  Buckets collections;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    split[i] = segments(entries[i].key);
    everything.add(i, split[i][0]);
    if (entries[i].collection) collections.add(i, split[i][0]);
  }
  if (collections.all.empty()) return;
  std::vector<std::size_t> candidates;
  for (std::size_t a = 0; a < entries.size(); ++a) {
    const StorageEntryDecl& ea = entries[a];
    (ea.collection ? everything : collections).after(a, split[a][0], candidates);
    for (std::size_t b : candidates) {
      const StorageEntryDecl& eb = entries[b];
      bool overlap = false;
      if (ea.collection) {
        overlap = at_or_below(split[a], split[b]) || (eb.collection && at_or_below(split[b], split[a]));
      } else {
        overlap = at_or_below(split[b], split[a]);
      }
      if (overlap) out.push_back("/storage/entries: 저장 키와 문서 모음 prefix가 겹칩니다: " + ea.key + " / " + eb.key);
    }
  }
}


}  // namespace

std::optional<std::string> check_storage_schema(const StorageValueSchema& s, std::string_view prefix) {
  const std::string x(prefix);
  const std::vector<JsonValueType> types = types_of(s.type);
  if (std::holds_alternative<std::vector<JsonValueType>>(s.type) && types.empty()) {
    return x + "/schema/type 배열은 하나 이상이어야 합니다";
  }
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (std::find(types.begin() + static_cast<std::ptrdiff_t>(i) + 1, types.end(), types[i]) != types.end()) {
      return x + "/schema/type에 겹치는 형식이 있습니다";
    }
  }
  if ((s.properties || s.required || s.additional_properties) && !has_type(types, JsonValueType::Object)) {
    return x + "/schema의 object 키워드는 type에 object가 있어야 합니다";
  }
  if ((s.items || s.unique_items) && !has_type(types, JsonValueType::Array)) {
    return x + "/schema의 array 키워드는 type에 array가 있어야 합니다";
  }
  if (s.min_length && !has_type(types, JsonValueType::String)) {
    return x + "/schema/minLength는 type에 string이 있어야 합니다";
  }
  if (s.enum_ && s.enum_->empty()) return x + "/schema/enum은 하나 이상의 값을 가져야 합니다";
  if (s.properties) {
    for (const auto& [name, property] : *s.properties) {  // a sorted map: names in byte order
      if (auto problem = check_storage_schema(property, x + "/schema/properties/" + name)) return problem;
    }
  }
  if (s.required) {
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : *s.required) {
      if (!seen.insert(name).second) return x + "/schema/required 값이 겹칩니다";
    }
    if (s.properties) {
      for (const std::string& name : *s.required) {
        if (s.properties->count(name) == 0) {
          return x + "/schema/required가 선언되지 않은 property를 가리킵니다: " + name;
        }
      }
    } else if (!s.required->empty()) {
      return x + "/schema/required에는 properties가 필요합니다";
    }
  }
  if (s.additional_properties) {
    if (const auto* flag = std::get_if<bool>(&*s.additional_properties)) {
      if (*flag) return x + "/schema/additionalProperties는 false 또는 값 스키마여야 합니다";
    } else {
      const auto& nested = std::get<def::Box<StorageValueSchema>>(*s.additional_properties);
      if (auto problem = check_storage_schema(*nested, x + "/schema/additionalProperties")) return problem;
    }
  }
  if (s.items) {
    if (auto problem = check_storage_schema(**s.items, x + "/schema/items")) return problem;
  }
  return std::nullopt;
}

std::vector<std::string> validate_storage_decl(const def::StorageDecl& decl) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> ids;
  std::unordered_set<std::string_view> keys;
  for (std::size_t n = 0; n < decl.entries.size(); ++n) {
    const StorageEntryDecl& e = decl.entries[n];
    const std::string p = "/storage/entries/" + std::to_string(n);
    const bool md = e.kind == def::StorageKind::Md;
    if (!valid_entry_id(e.id)) out.push_back(p + "/id는 소문자로 시작하고 소문자, 숫자, _만 써야 합니다: " + e.id);
    if (!ids.insert(e.id).second) out.push_back(p + "/id가 겹칩니다: " + e.id);
    if (!valid_storage_key_template(e.key)) out.push_back(p + "/key가 올바르지 않습니다: " + e.key);
    if (!keys.insert(e.key).second) out.push_back(p + "/key가 겹칩니다: " + e.key);
    if (trim_white_space(e.label).empty()) out.push_back(p + "/label이 비어 있습니다");
    if (e.description) {
      const std::string& d = *e.description;
      if (trim_white_space(d).empty() || d.find('\n') != std::string::npos || d.find('\r') != std::string::npos ||
          scalar_count(d) > 120) {
        out.push_back(p + "/description은 공백이 아닌 한 줄 120자 이하여야 합니다");
      }
    }
    if (md) {
      if (e.schema) out.push_back(p + "/schema는 md 항목에 둘 수 없습니다");
      if (auto r = validate_storage_value(e, e.default_); !r) out.push_back(p + "/default: " + r.error().message);
    } else if (!e.schema) {
      out.push_back(p + "/schema는 json 항목에 필요합니다");
    } else if (auto problem = check_storage_schema(*e.schema, p)) {
      out.push_back(std::move(*problem));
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
