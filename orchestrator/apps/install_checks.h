#pragma once
// The checks of an install request from a shell before anything of it is published: the manifest
// is the one the user approved, the definition and every asset match it file by file (sizes and
// digests), and the OAuth connections match the manifest and the definition's permissions. They
// write nothing. Publishing errors that mean the release cannot be stored are renamed for shells.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/describe.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/device_installs.h"
#include "contract/declarations/store.h"
#include "contract/error/core_error.h"
#include "orchestrator/apps/install_guards.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::apps {

inline constexpr std::size_t kManifestMaxBytes = 1048576;
inline constexpr std::size_t kInstallDefinitionMaxBytes = 1048576;
inline constexpr std::uint64_t kInstallAssetsMaxBytes = 10485760;

using decl::DeviceInstallRequest;  // contract/declarations, written by the core

Result<void, CoreError> check_install_manifest(const DeviceInstallRequest& request);
Result<std::vector<StoreConnection>, CoreError> check_install_connections(const DeviceInstallRequest& request);
CoreError map_install_publish_error(std::string_view definition_text, bool update, CoreError error);

// The connections of a request read as records; the failure is the reader's text.
Result<std::vector<StoreConnection>, std::string> read_store_connections(const json::Value& value);

}  // namespace qv::apps
