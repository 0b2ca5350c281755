#pragma once
// The two steps of a publication that installs a release from a store: whether the release may
// replace what the registry holds under the app id, and the OAuth connections the release adds to
// the installing account.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/error/core_error.h"
#include "orchestrator/apps/records/registry_records.h"
#include "platform/base/result.h"
#include "platform/sql/connection.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::apps {

enum class StoreConnectionKind : std::uint8_t { Oauth };

// An OAuth connection a store release declares.
struct StoreConnection {
  std::string name;
  StoreConnectionKind kind = StoreConnectionKind::Oauth;
  std::string base_url;
  std::optional<std::string> issuer;
  std::optional<std::string> resource;
  std::optional<std::string> scopes;
  std::vector<std::string> paths;
  bool writable = false;
  std::string description;
  bool operator==(const StoreConnection&) const = default;
};
const codec::TypeDesc& qv_describe(const StoreConnectionKind*);
const codec::TypeDesc& qv_describe(const StoreConnection*);

// The first fault of a connection's settings: a name, an HTTPS base URL, paths that begin with "/".
Result<void, CoreError> check_store_connection(const StoreConnection& connection);

// What an installation from a store adds to a publication.
struct InstallContext {
  decl::StoreOrigin origin;
  std::string account_id;
  std::vector<StoreConnection> connections;
  std::optional<std::uint32_t> expected_current_version;
  bool replace = false;
};

// The registry's live row of the app being installed over.
struct LiveApp {
  std::uint32_t current_version = 0;
  std::optional<orch::Installation> installation;
};

// True when the same release is installed with no local changes (nothing is to be written).
Result<bool, CoreError> check_install_origin(const InstallContext& install, const std::optional<LiveApp>& live,
                                             std::string_view app_id);

// Inside the publish transaction; true when at least one connection row was added. Existing rows
// of the same name are left as they are.
Result<bool, CoreError> insert_install_connections(sql::Connection& db, const InstallContext& install,
                                                   std::string_view app_id, std::string_view now);

}  // namespace qv::apps
