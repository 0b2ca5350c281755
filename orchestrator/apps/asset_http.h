#pragma once
// The device API's asset routes: a shell registers an asset version of its account (POST "/assets",
// at most 32 MiB of body) and fetches one with its bytes (GET "/assets/{id}/{version}").

#include <string_view>

#include "contract/declarations/assets.h"
#include "orchestrator/db/state.h"
#include "platform/http/router.h"

namespace qv::apps {

// The download reply's content type of each format.
std::string_view asset_content_type(decl::AssetFormat format);

void add_asset_routes(http::Router& device, orch::StateHandle state);

}  // namespace qv::apps
