/*
 * Compares an old and a new storage declaration and collects one message for each way the new one
 * cannot take over. Both are indexed by id. Ids found in both are compared field by field, then
 * each stored value is looked up in the two indexes and tested against its new entry's key, kind
 * and schema. Nothing stops at the first problem, so an empty result means that neither pass found
 * one.
 */
#include "contract/validation/storage_decl_change.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "contract/validation/storage_keys.h"
#include "contract/validation/storage_value.h"

namespace qv::validation {
namespace {

// Entries by id; with a repeated id the first entry is kept.
std::map<std::string_view, const def::StorageEntryDecl*> by_id(const def::StorageDecl& decl) {
  std::map<std::string_view, const def::StorageEntryDecl*> out;
  // The map borrows ids and entries from `decl`, which must outlive it unchanged.
  for (const def::StorageEntryDecl& e : decl.entries) out.emplace(e.id, &e);
  return out;
}

}  // namespace

std::set<def::JsonValueType> storage_schema_type_set(const def::StorageSchemaType& type) {
  if (const auto* one = std::get_if<def::JsonValueType>(&type)) return {*one};
  const auto& many = std::get<std::vector<def::JsonValueType>>(type);
  return {many.begin(), many.end()};
}

std::vector<std::string> check_storage_decl_change(const def::StorageDecl& old_decl, const def::StorageDecl& new_decl,
                                                   const std::vector<StoredStorageValue>& stored) {
  const auto old_entries = by_id(old_decl);
  const auto new_entries = by_id(new_decl);
  std::vector<std::string> out;
  for (const auto& [id, o] : old_entries) {  // ids in byte order
    auto it = new_entries.find(id);
    // Removing an entry is no problem by itself; the second loop reports it if a value is still
    // stored under the id.
    if (it == new_entries.end()) continue;
    const def::StorageEntryDecl* n = it->second;
    const std::string name(id);
    if (o->key != n->key) out.push_back("저장 항목의 key 틀을 바꿀 수 없습니다: " + name);
    if (o->kind != n->kind) out.push_back("저장 항목의 kind를 바꿀 수 없습니다: " + name);
    if (o->collection != n->collection) out.push_back("저장 항목의 collection 여부를 바꿀 수 없습니다: " + name);
    bool type_changed = false;
    // Gaining or losing a schema counts as a type change.
    if (o->schema.has_value() != n->schema.has_value()) {
      type_changed = true;
    } else if (o->schema) {
      const auto wider = storage_schema_type_set(n->schema->type);
      const auto narrow = storage_schema_type_set(o->schema->type);
      // Types may be added but not dropped: string to string or null passes, the reverse is
      // reported. std::includes needs sorted ranges, which the sets provide. Nested schemas are
      // not compared here.
      type_changed = !std::includes(wider.begin(), wider.end(), narrow.begin(), narrow.end());
    }
    if (type_changed) out.push_back("저장 항목의 JSON type을 바꿀 수 없습니다: " + name);
  }
  for (const StoredStorageValue& s : stored) {
    if (old_entries.count(s.entry_id) == 0) {
      out.push_back("저장값 " + s.entry_id + "에 이전 선언이 없습니다");
      continue;
    }
    auto it = new_entries.find(s.entry_id);
    if (it == new_entries.end()) {
      out.push_back("저장값이 있는 항목을 제거할 수 없습니다: " + s.entry_id);
      continue;
    }
    const def::StorageEntryDecl& n = *it->second;
    // For a collection a document below the key fits too: with key "notes", "notes/a" passes only
    // through the second test.
    if (!storage_key_matches_template(n.key, s.key) && !(n.collection && storage_collection_key_matches(n.key, s.key))) {
      out.push_back("저장값의 key가 새 선언과 맞지 않습니다: " + s.entry_id);
    }
    // The value is checked only under a matching kind. A key mismatch above does not skip this, so
    // one value can give two messages.
    if (s.kind == n.kind) {
      if (auto r = validate_storage_value(n, s.value); !r) {
        out.push_back("새 선언이 기존 저장값 " + s.entry_id + "과 호환되지 않습니다: " + r.error().message);
      }
    } else {
      out.push_back("저장값의 kind가 새 선언과 맞지 않습니다: " + s.entry_id);
    }
  }
  return out;
}

}  // namespace qv::validation
