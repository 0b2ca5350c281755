#pragma once
// List builders over the core's collections beside the layout lists (record_choosers.h): each reads its
// input without changing it and returns a new list in input order (for a hash table, its iteration order).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/permission.h"

namespace qv::core {

// Listed ids that are keys of the map.
template <class V, class C>
std::vector<std::string> ids_present_in_map(const std::vector<std::string>& ids, const std::map<std::string, V, C>& map) {
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (map.find(id) != map.end()) out.push_back(id);
  return out;
}

// The source name of each of a window's data source entries (records with a text `source`).
template <class Entry>
std::vector<std::string> source_ids_of_items(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(e.source);
  return out;
}

// Keys of a table of handles (values with a text `owner`) whose owner is `owner`.
template <class Table>
std::vector<typename Table::key_type> owned_handle_keys(const Table& table, std::string_view owner) {
  std::vector<typename Table::key_type> out;
  for (const auto& [key, handle] : table)
    if (handle.owner == owner) out.push_back(key);
  return out;
}

// Every key of a table.
template <class Table>
std::vector<typename Table::key_type> map_keys(const Table& table) {
  std::vector<typename Table::key_type> out;
  out.reserve(table.size());
  for (const auto& entry : table) out.push_back(entry.first);
  return out;
}
template <class Table>
std::vector<typename Table::key_type> all_handle_keys(const Table& table) {
  return map_keys(table);
}

// A circular byte buffer: `length` bytes starting at `start` of `storage`, wrapping at its end.
struct ByteRing {
  std::vector<std::uint8_t> storage;
  std::size_t start = 0;
  std::size_t length = 0;
};
// At most `max` bytes that follow the oldest `offset` bytes; empty when `offset` reaches the length.
std::vector<std::uint8_t> ring_bytes(const ByteRing& ring, std::size_t offset, std::size_t max);

// (id, connection) of every "connection" permission with access "readwrite".
std::vector<std::pair<std::string, std::string>> readwrite_connection_permissions(
    const std::vector<def::PermissionDecl>& permissions);

}  // namespace qv::core
