#pragma once
// The shared windows in what goes to agents: the pictures and text of the windows shared on the active
// desktop, for conversation messages and for the contexts window client code prepares, with the
// baselines of what was sent recorded once it went out.

#include <memory>

#include "core/connections/client_services.h"
#include "core/conversations/conversations.h"
#include "core/state/core.h"

namespace qv::sharing {
class SharingFeature;
}

namespace qv::core {

std::shared_ptr<conv::ConversationShare> conversation_share(Core& core, std::weak_ptr<sharing::SharingFeature> sharing);
std::shared_ptr<connections::ShareContextSource> client_share_source(Core& core,
                                                                     std::weak_ptr<sharing::SharingFeature> sharing);

}  // namespace qv::core
