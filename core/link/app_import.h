#pragma once
// "app.import": a definition text becomes an app. Without a link it is imported into the local state
// as a custom app; while linked, the linked server stores it for the account and the app it answers
// is applied like any app that comes from the server.

#include "contract/core_request/operations_gen.h"
#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/base/result.h"

namespace qv::core {

Result<core_request::CoreResponse, CoreError> import_linked_app(Core& core, const core_request::AppImport& request);

}  // namespace qv::core
