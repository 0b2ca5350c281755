#pragma once
// App storage: failed storage calls of the core to its server, the agents' storage write arguments and write
// conflicts. (Failures of the storage runtime: storage_runtime.h.)

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "contract/error/call_failure.h"
#include "contract/error/catalogue_gen.h"
#include "platform/base/result.h"

namespace qv {

// A failed storage call: unauthorized first runs `revoke_link` (the link revocation with the current link's
// data) and gives STORAGE_SERVER_UNAUTHORIZED; not found gives STORAGE_SERVER_NOT_FOUND; a record of the
// server passes unchanged; a staged failure gives the stage's entry, whose one detail line is the first line
// of the failure's text with the device token masked.
CoreError storage_server_call_error(const RegistryCallFailure& failure, std::string_view device_token,
                                    const std::function<void()>& revoke_link);

// `write_app_storage` for an app that is not built in, checked in this order: `kind` given, `entry_id`
// missing, `key` given as well. Built-in apps are not checked.
Result<void, CoreError> storage_mcp_write_error(bool kind_given, bool entry_id_given, bool key_given);

}  // namespace qv
