#pragma once
// The bodies a shell sends to its registry server to install a store release the user approved
// (POST "/app-installs") and to remove an app (DELETE "/apps/{app_id}"): written by the core, read by
// the server.

#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/store.h"
#include "platform/json/value.h"

namespace qv::decl {

// Members in this order; "connections" left out when none, "expected_current_version" always there
// (null for a first installation), "replace" only when true.
struct DeviceInstallRequest {
  std::string definition_json;            // the release's "app.json" exactly as the store sent it
  std::vector<AssetUpload> asset_uploads;
  std::string manifest_base64;            // the manifest's bytes, standard Base64 with padding
  std::string approved_digest;            // SHA-256 of the manifest the user approved
  StoreOrigin origin;
  std::optional<json::Value> connections;  // present (null included) when the key was given
  std::optional<codec::NonZeroU32> expected_current_version;  // the key must be there; null, or never 0
  bool replace = false;
  bool operator==(const DeviceInstallRequest&) const = default;
};

// The current version the shell saw (never 0), and whether an app that was not installed from the
// store may go too ("allow_custom" only when true).
struct DeviceRemoveRequest {
  codec::NonZeroU32 expected_current_version;
  bool allow_custom = false;
  bool operator==(const DeviceRemoveRequest&) const = default;
};

const codec::TypeDesc& qv_describe(const DeviceInstallRequest*);
const codec::TypeDesc& qv_describe(const DeviceRemoveRequest*);

}  // namespace qv::decl
