#pragma once
// Sync bookkeeping: the layout entities changed locally and not yet confirmed by the linked server
// ("sync.json" beside the state files: core/state_files/sync_file.h).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "contract/codec/describe.h"
#include "contract/error/core_error.h"
#include "platform/base/result.h"

namespace qv::core {

struct SharedState;

enum class EntityKind : std::uint8_t { Workspace = 0, Desktop = 1, DesktopShortcut = 2, DesktopWallpaper = 3, Window = 4 };
const codec::TypeDesc& qv_describe(const EntityKind*);

struct EntityKey {
  EntityKind kind = EntityKind::Workspace;
  std::string id;
  friend bool operator==(const EntityKey&, const EntityKey&) = default;
  friend auto operator<=>(const EntityKey&, const EntityKey&) = default;  // kind, then id by bytes
};
const codec::TypeDesc& qv_describe(const EntityKey*);

struct SyncState {
  std::optional<std::string> device_id;
  std::map<EntityKey, std::uint64_t> pending;  // key -> sequence number of its latest recorded change
  std::uint64_t sequence = 0;
  bool merged = false;
  friend bool operator==(const SyncState&, const SyncState&) = default;

  void record(EntityKey key);  // the next sequence number
  bool is_pending(EntityKind kind, std::string_view id) const;
  void reset_for(const std::string& device_id);
};

// Records the key of every entity that differs between two shared states (changed, removed, added).
void collect_changed_entities(SyncState& sync, const SharedState& before, const SharedState& after);
// Records the key of every entity of a shared state.
void collect_entity_keys(SyncState& sync, const SharedState& shared);

}  // namespace qv::core
