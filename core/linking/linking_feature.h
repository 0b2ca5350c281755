#pragma once
// Linking this device to a server and moving between servers: pairing with a user code ("link.start"),
// cancelling it, unlinking, going back to the shell's own server ("link.use_local") and carrying the
// own server's apps, layout and stored values over to a linked account ("link.sync_local_to_remote").
// Every change of link moves the core's link generation on, so that work begun for the old link stops.

#include <memory>
#include <optional>
#include <string>

#include "core/linking/server_states.h"
#include "core/state/core.h"

namespace qv::linking {

struct LinkSettings {
  std::string device_name;
  std::optional<LocalServer> local_server;  // the shell's own server, when it was started
  std::string default_server_url;           // the address "link.start" uses when given none
};

class LinkingFeature;

// Attaches the feature as the handler of the linking requests (the app import keeps its own road).
std::shared_ptr<LinkingFeature> attach_linking(core::Core& core, LinkSettings settings);

// One linking request, as the attached handler runs it.
Result<core::CoreResponse, CoreError> handle_linking_request(LinkingFeature& feature, core::CoreRequest request);

// The address "link.start" works with: blanks and trailing slashes removed, an "http" or "https"
// address with a host and without user, password, query or fragment.
Result<std::string, CoreError> normalize_server_url(const std::optional<std::string>& given, std::string_view fallback);

// Moves the core's whole state to the server of `next` (see link_ops.cc); `generation` is the caller's.
Result<void, CoreError> switch_server_state(LinkingFeature& feature, core::LinkFile next, std::uint64_t generation);

// The current time as the replies write it: UTC, "+00:00", a fraction of a second only when not zero.
std::string now_utc_text();

}  // namespace qv::linking
