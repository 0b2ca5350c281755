#pragma once
// The connections feature attached to the core: "connection.login", requests through connection
// permissions and the stored logins' tokens for the rest of the core (core::ConnectionServices), the
// client runtime's HTTP operations and "host.instructions". Client blob operations stay with the
// handler that was attached before.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/state/core.h"
#include "core/connections/client_services.h"
#include "platform/https/public_https.h"

namespace qv::connections {

class ConnectionsFeature;

struct ConnectionsOptions {
  std::string device_name;          // goes into the name of registered OAuth clients
  std::string guide;                // the app-making guide "host.instructions" answers with
  std::chrono::seconds browser_wait{300};
  std::optional<https::TestSeam> https_seam;  // tests: public HTTPS reaches a local TLS server
  std::shared_ptr<ShareContextSource> share_source;  // none: contexts without pictures or text
};

std::shared_ptr<ConnectionsFeature> attach_connections(core::Core& core, ConnectionsOptions options = {});
// The share contexts held now (tests).
std::size_t prepared_context_count(const ConnectionsFeature& feature);

}  // namespace qv::connections
