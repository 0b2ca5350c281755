#pragma once
// The store-update exchange between the local server and a shell: the request pushed to the shell
// as a "store.update_requested" device event, the shell's answer posted back, and what the agent's
// tool reports of it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contract/declarations/store.h"
#include "contract/error/core_error.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::decl {

// "store_url" only when given, "replace" only when true; "expires_at" comes last.
struct StoreUpdateRequest {
  std::string request_id;
  std::string app_id;
  std::optional<std::string> store_url;
  bool replace = false;
  std::string expires_at;  // RFC 3339, UTC, milliseconds, "Z"
  bool operator==(const StoreUpdateRequest&) const = default;
};

struct StoreUpdateInstalled {
  StoreOrigin origin;
  std::uint32_t version = 0;
  bool operator==(const StoreUpdateInstalled&) const = default;
};

struct StoreUpdateUnchanged {
  StoreOrigin origin;
  std::uint32_t version = 0;
  bool operator==(const StoreUpdateUnchanged&) const = default;
};

struct StoreUpdateConsentRequired {
  std::string consent_request_id;
  bool operator==(const StoreUpdateConsentRequired&) const = default;
};

struct StoreUpdateFailed {
  CoreError error;
  bool operator==(const StoreUpdateFailed&) const = default;
};

// Internally tagged by "status": "installed", "unchanged", "consent_required", "error".
struct StoreUpdateResult
    : std::variant<StoreUpdateInstalled, StoreUpdateUnchanged, StoreUpdateConsentRequired, StoreUpdateFailed> {
  using Variant = std::variant<StoreUpdateInstalled, StoreUpdateUnchanged, StoreUpdateConsentRequired, StoreUpdateFailed>;
  using Variant::Variant;
  using Variant::operator=;
};

// The body a shell posts to "/store-updates/{request_id}".
struct StoreUpdateResponse {
  std::string request_id;
  StoreUpdateResult result;
  bool operator==(const StoreUpdateResponse&) const = default;
};

enum class StoreUpdateStatus : std::uint8_t { Installed, Unchanged, ConsentRequired };

// The tool's result; the three last members only when present.
struct UpdateAppFromStoreResult {
  std::string request_id;
  std::string device_id;
  std::string app_id;
  StoreUpdateStatus status = StoreUpdateStatus::Installed;
  std::optional<StoreOrigin> origin;
  std::optional<std::uint32_t> version;
  std::optional<std::string> consent_request_id;
  bool operator==(const UpdateAppFromStoreResult&) const = default;
};

const codec::TypeDesc& qv_describe(const StoreUpdateRequest*);
const codec::TypeDesc& qv_describe(const StoreUpdateInstalled*);
const codec::TypeDesc& qv_describe(const StoreUpdateUnchanged*);
const codec::TypeDesc& qv_describe(const StoreUpdateConsentRequired*);
const codec::TypeDesc& qv_describe(const StoreUpdateFailed*);
const codec::TypeDesc& qv_describe(const StoreUpdateResult*);
const codec::TypeDesc& qv_describe(const StoreUpdateResponse*);
const codec::TypeDesc& qv_describe(const StoreUpdateStatus*);
const codec::TypeDesc& qv_describe(const UpdateAppFromStoreResult*);

}  // namespace qv::decl
