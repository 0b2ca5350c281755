/*
 * Decides whether a value may be written to a storage entry, and hashes a value into its content
 * revision. validate_storage_value takes md entries by string type and raw byte size. For other
 * kinds it runs check_storage_value, a recursive walk of value and schema together that stops at
 * the first mismatch, and then measures the size. The json size limit and the json revision both
 * work on canonical_text, so they concern the same bytes. One EnumIndexes is passed through the
 * whole walk, so a schema met again for another array element reuses its index.
 */
#include "contract/validation/storage_value.h"

#include <unordered_map>
#include <vector>

#include "contract/error/byte_size.h"
#include "contract/error/catalogue_gen.h"
#include "contract/error/text_checks.h"
#include "contract/validation/json_equality.h"
#include "platform/digest/sha256.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"
#include "platform/text/white_space.h"

namespace qv::validation {
namespace {

using def::JsonValueType;
using def::StorageValueSchema;

constexpr std::string_view kWhole = "값 전체";

std::vector<JsonValueType> declared_types(const def::StorageSchemaType& type) {
  if (const auto* one = std::get_if<JsonValueType>(&type)) return {*one};
  return std::get<std::vector<JsonValueType>>(type);
}

// There is no default label, so compilers that warn about switches can point out a newly added
// type; a value outside the enumerators fits nothing.
bool type_accepts(JsonValueType t, const json::Value& v) {
  switch (t) {
    case JsonValueType::Null: return v.is_null();
    case JsonValueType::Boolean: return v.is_bool();
    case JsonValueType::String: return v.is_string();
    case JsonValueType::Array: return v.is_array();
    case JsonValueType::Object: return v.is_object();
    case JsonValueType::Integer: return v.is_integer();
    case JsonValueType::Number: return v.is_number();
  }
  return false;
}

// The name goes in unescaped, as the label is message text and not a pointer to resolve: "값 전체"
// and "a" give "값 전체/a".
std::string child_label(std::string_view parent, std::string_view name) {
  std::string out(parent);
  out += '/';
  out += name;
  return out;
}

// True when some element equals one before it; hashed, so linear in the array's size.
bool has_repeats(std::span<const json::Value> items) {
  // A multimap, because different values may share a hash and each must stay findable. The
  // pointers aim into `items`, which outlives the map.
  std::unordered_multimap<std::size_t, const json::Value*> seen;
  seen.reserve(items.size());
  for (const json::Value& item : items) {
    const std::size_t h = json_value_hash(item);
    auto [first, last] = seen.equal_range(h);
    for (auto it = first; it != last; ++it) {
      if (json_values_equal(*it->second, item)) return true;
    }
    // Added only after the comparison, so an element never meets itself. For [1,2,1] the third
    // element finds the first and the answer is true.
    seen.emplace(h, &item);
  }
  return false;
}

// Per call: the enum lists of the schemas met so far, indexed by hash, so that checking many values
// against a long list costs the values plus the list, not their product.
class EnumIndexes {
 public:
  // Needs `s.enum_` to be set, which check() tests first. An empty list accepts nothing.
  bool listed(const StorageValueSchema& s, const json::Value& v) {
    const std::vector<json::Value>& allowed = *s.enum_;
    // Up to 8 allowed values are compared directly, without hashing; from 9 on the index is used.
    if (allowed.size() <= 8) {
      for (const json::Value& a : allowed) {
        if (json_values_equal(a, v)) return true;
      }
      return false;
    }
    // Keyed by the schema's address, so the schema must neither move nor change while this object
    // lives. `added` is true only at the first meeting, which is when the index gets filled.
    auto [it, added] = indexes_.try_emplace(&s);
    if (added) {
      it->second.reserve(allowed.size());
      for (const json::Value& a : allowed) it->second.emplace(json_value_hash(a), &a);
    }
    auto [first, last] = it->second.equal_range(json_value_hash(v));
    for (auto e = first; e != last; ++e) {
      if (json_values_equal(*e->second, v)) return true;
    }
    return false;
  }

 private:
  std::unordered_map<const StorageValueSchema*, std::unordered_multimap<std::size_t, const json::Value*>> indexes_;
};

// Tests run from cheap to deep: type, enum, length, then members or elements. With "a" declared as
// an array of integers, {"a":["x"]} goes down twice and ends in "값 전체/a/0는 정수 형식이어야 합니다."
Result<void, std::string> check(const StorageValueSchema& s, const json::Value& v, std::string_view label,
                                EnumIndexes& enums) {
  const std::vector<JsonValueType> types = declared_types(s.type);
  bool fits = false;
  // One accepting type is enough; an empty type list fits no value.
  for (JsonValueType t : types) fits = fits || type_accepts(t, v);
  if (!fits) {
    std::string names;
    for (std::size_t i = 0; i < types.size(); ++i) {
      if (i != 0) names += " 또는 ";
      names += json_value_type_name(types[i]);
    }
    return Err(std::string(label) + "는 " + names + " 형식이어야 합니다.");
  }
  if (s.enum_ && !enums.listed(s, v)) return Err(std::string(label) + "의 값이 허용 목록에 없습니다.");
  // Skipped for a value that fits another declared type, such as null under [String, Null]. A
  // minimum of 3 accepts a count of 3 and refuses 2.
  if (v.is_string() && s.min_length && text::count_chars(v.as_string()) < *s.min_length) {
    return Err(std::string(label) + "의 글이 " + std::to_string(*s.min_length) + "자보다 짧습니다.");
  }
  if (v.is_object()) {
    // Runs before the member loop, so a missing field is reported ahead of an undeclared one.
    if (s.required) {
      for (const std::string& name : *s.required) {
        if (!v.contains(name)) return Err(std::string(label) + "에 필수 필드가 없습니다: " + name + ".");
      }
    }
    for (const json::Member& m : v.members()) {
      const StorageValueSchema* member_schema = nullptr;
      if (s.properties) {
        auto it = s.properties->find(std::string(m.key()));
        if (it != s.properties->end()) member_schema = &it->second;
      }
      // Reached only for names that `properties` lacks. Just the schema alternative supplies
      // something to check against; otherwise member_schema stays null and the member is refused
      // below.
      if (member_schema == nullptr && s.additional_properties) {
        if (const auto* nested = std::get_if<def::Box<StorageValueSchema>>(&*s.additional_properties)) {
          member_schema = &**nested;
        }
      }
      if (member_schema == nullptr) {
        return Err(std::string(label) + "에 선언되지 않은 필드가 있습니다: " + std::string(m.key()) + ".");
      }
      QV_TRY(check(*member_schema, m.value, child_label(label, m.key()), enums));
    }
  }
  if (v.is_array()) {
    auto items = v.items();
    if (s.items) {
      for (std::size_t i = 0; i < items.size(); ++i) {
        QV_TRY(check(**s.items, items[i], child_label(label, std::to_string(i)), enums));
      }
    }
    // Comes after the element checks, so a misfit element is reported before a repeat. When
    // unique_items is absent, repeats are allowed.
    if (s.unique_items.value_or(false) && has_repeats(items)) {
      return Err(std::string(label) + "에 중복 항목이 있습니다.");
    }
  }
  return Ok();
}

std::string canonical_text(const json::Value& value) { return json::to_string(canonical_json_value(value)); }

}  // namespace

std::string_view json_value_type_name(JsonValueType type) {
  switch (type) {
    case JsonValueType::Object: return "객체";
    case JsonValueType::Array: return "목록";
    case JsonValueType::String: return "글";
    case JsonValueType::Number: return "숫자";
    case JsonValueType::Integer: return "정수";
    case JsonValueType::Boolean: return "참거짓";
    case JsonValueType::Null: return "비어 있음";
  }
  return "";
}

Result<void, std::string> check_storage_value(const StorageValueSchema& schema, const json::Value& value,
                                              std::optional<std::string_view> label) {
  // Lives for this one call, since it holds pointers into `schema`.
  EnumIndexes enums;
  return check(schema, value, label.value_or(kWhole), enums);
}

Result<void, CoreError> validate_storage_value(const def::StorageEntryDecl& entry, const json::Value& value) {
  const std::string limit = format_byte_size(kStorageValueLimit);
  if (entry.kind == def::StorageKind::Md) {
    if (!value.is_string()) return Err(err_storage_write_md_not_string(entry.key));
    // Counts bytes, not characters, and a text of exactly 1048576 bytes still passes.
    if (value.as_string().size() > kStorageValueLimit) return Err(err_storage_write_md_too_large(entry.key, limit));
    return Ok();
  }
  // Must precede the dereference of `entry.schema` below.
  if (!entry.schema) return Err(err_storage_write_schema_missing(entry.key));
  if (auto fits = check_storage_value(*entry.schema, value); !fits) {
    // A label of nothing but white space would leave the message without a subject, so the key
    // stands in. The key goes into the details either way, which keeps the entry identifiable when
    // the label is shown.
    const std::string_view subject = text::trim_unicode_white_space(entry.label).empty() ? std::string_view(entry.key)
                                                                           : std::string_view(entry.label);
    return Err(core_error_with_details(err_storage_write_schema_mismatch(subject, fits.error()),
                                       {"저장 항목 키: " + entry.key}));
  }
  // The JSON writer writes every value (a non-finite number becomes null), so making the text
  // cannot fail here.
  if (canonical_text(value).size() > kStorageValueLimit) return Err(err_storage_write_json_too_large(entry.key, limit));
  return Ok();
}

// `md` must match the entry's kind, because the same string hashes differently: as md the text a
// is one byte, as json it is written with its quotes, three bytes. Neither schema nor size is
// checked here.
Result<std::string, std::string> storage_value_revision(bool md, const json::Value& value) {
  if (md) {
    if (!value.is_string()) return Err(std::string("md revision에는 문자열이 필요합니다"));
    return digest::sha256_hex(value.as_string());
  }
  return digest::sha256_hex(canonical_text(value));
}

}  // namespace qv::validation
