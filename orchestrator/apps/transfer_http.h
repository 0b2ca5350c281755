#pragma once
// The account transfer routes of the device block: GET "/transfer" exports the calling device's account
// as one bundle, POST "/transfer" imports one into it. Every failure of the account lookup, the export
// or the import answers 400 with the error; a body that is not a bundle is refused by the body reader.

#include "orchestrator/apps/layout_writer.h"
#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::orch {

// Adds "/transfer" with its 64 MiB body limit to the device block; imports announce their layout through
// `layout`.
void add_transfer_routes(http::Router& device, StateHandle state, apps::LayoutWriter layout);

}  // namespace qv::orch
