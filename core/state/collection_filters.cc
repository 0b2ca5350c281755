/*
 * Copies a range out of a circular buffer and picks the writable connections from a permission
 * list.
 */
#include "core/state/collection_filters.h"

#include <algorithm>
#include <variant>

namespace qv::core {

std::vector<std::uint8_t> ring_bytes(const ByteRing& ring, std::size_t offset, std::size_t max) {
  std::vector<std::uint8_t> out;
  // Also keeps the subtraction below from wrapping and the modulo from dividing by zero.
  if (offset >= ring.length || ring.storage.empty()) return out;
  const std::size_t count = std::min(max, ring.length - offset);
  out.reserve(count);
  const std::size_t cap = ring.storage.size();
  // With capacity 8, start 6, offset 1 and count 3, this reads indexes 7, 0 and 1.
  std::size_t at = (ring.start + offset) % cap;
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(ring.storage[at]);
    if (++at == cap) at = 0;
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> readwrite_connection_permissions(
    const std::vector<def::PermissionDecl>& permissions) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : permissions)
    if (const auto* c = std::get_if<def::ConnectionPermission>(&p); c && c->access == def::FileAccess::Readwrite)
      out.emplace_back(c->id, c->connection);
  return out;
}

}  // namespace qv::core
