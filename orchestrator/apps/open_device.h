#pragma once
// Which connected shell opens an app, and how many of the account's shells will show it. Only shells
// that keep their layout in sync with this server are chosen to open; the most recently active one
// wins. Both read the device tables kept by the device event stream.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "orchestrator/db/state.h"
#include "platform/base/result.h"

namespace qv::apps {

struct OpenDevice {
  std::string device_id;
  std::string device_name;
  bool operator==(const OpenDevice&) const = default;
};

// The connected layout-sync shell of the principal's account that supports the app: with an origin
// device only that one; with a workspace (and no origin device) only a shell whose reported active
// workspace it is. None when the workspace is not the account's. Writes nothing.
Result<std::optional<OpenDevice>, CoreError> choose_open_device(orch::OrchestratorState& state,
                                                                std::optional<std::string_view> workspace_id,
                                                                std::optional<std::string_view> origin_device,
                                                                const def::Requires& requires_,
                                                                const std::vector<def::AssetDep>& assets);

// The account's shells that will show the app: a layout-sync shell only when it is the chosen one;
// any other connected shell (unless `origin_only`) with all its streams, or once when it shows the
// workspace. What cannot be read counts as nothing.
std::size_t count_showing_shells(orch::OrchestratorState& state, std::optional<std::string_view> chosen_device,
                                 std::optional<std::string_view> workspace_id, const def::Requires& requires_,
                                 const std::vector<def::AssetDep>& assets, bool origin_only);

}  // namespace qv::apps
