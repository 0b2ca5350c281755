#pragma once
// The records of an account transfer, shared by the server and the core: the bundle that an export builds
// and an import applies, one stored value of it, and the import's reply. The core reads a bundle from one
// server and hands it on unchanged to another.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/assets.h"
#include "contract/definition/app_definition.h"
#include "contract/layout/layout_records.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

struct TransferValue {
  std::string app_id;
  std::string key;  // as stored, any workspace id filled in
  def::StorageKind kind = def::StorageKind::Json;
  json::Value content;  // for "md" a JSON string
  std::optional<std::string> workspace_id;
  bool operator==(const TransferValue&) const = default;
};

struct TransferBundle {
  std::vector<decl::AssetUpload> assets;
  std::vector<def::AppDefinition> apps;
  // The shared change-set record; an export has no deletions, and empty lists are not written.
  layout::LayoutChanges layout;
  std::vector<TransferValue> values;
};

struct TransferResult {
  std::uint32_t imported = 0;
  std::vector<std::string> skipped;  // labels, in the order the import met them
  bool operator==(const TransferResult&) const = default;
};

const codec::TypeDesc& qv_describe(const TransferValue*);
const codec::TypeDesc& qv_describe(const TransferBundle*);
const codec::TypeDesc& qv_describe(const TransferResult*);

}  // namespace qv::registry
