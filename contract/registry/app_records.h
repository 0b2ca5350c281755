#pragma once
// The registry's app records: an app, one stored version of it with its definition, the pair of both
// that the registry answers for an upload, the upload's body, and its answer to an installation. The app records skip
// keys they do not declare; `origin` and `installed_version` are left out when absent.

#include <cstdint>
#include <optional>
#include <string>

#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

struct App {
  std::string id;
  std::string name;
  std::uint32_t current_version = 0;
  std::string created_at;
  std::string updated_at;
  std::optional<decl::StoreOrigin> origin;
  std::optional<std::uint32_t> installed_version;
  bool operator==(const App&) const = default;
};

struct AppVersion {
  std::string app_id;
  std::uint32_t version = 0;
  def::AppDefinition definition;
  std::string created_at;
  bool operator==(const AppVersion&) const = default;
};

struct RegistryApp {
  App app;
  AppVersion version;
  bool operator==(const RegistryApp&) const = default;
};

// The body of an upload (POST "/api/device/apps"): the definition document as one JSON text.
struct DeviceUploadRequest {
  std::string definition_json;
  bool operator==(const DeviceUploadRequest&) const = default;
};

// The registry's answer to an installation: the installed app, and whether it was there already.
struct DeviceInstallReply {
  RegistryApp app;
  bool unchanged = false;
  bool operator==(const DeviceInstallReply&) const = default;
};

const codec::TypeDesc& qv_describe(const App*);
const codec::TypeDesc& qv_describe(const AppVersion*);
const codec::TypeDesc& qv_describe(const RegistryApp*);
const codec::TypeDesc& qv_describe(const DeviceUploadRequest*);
const codec::TypeDesc& qv_describe(const DeviceInstallReply*);

}  // namespace qv::registry
