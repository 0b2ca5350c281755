#pragma once
// The core's side of app comments: the nine "comment." requests, each one call (two for an image) of
// the linked server's comment routes, and the per-app counters kept in the shared state after a
// change. A server switch while a call is out turns its answer into SERVER_SWITCH_CANCELLED.

#include <cstdint>

#include "contract/comments/comment_records.h"
#include "core/state/core.h"

namespace qv::runtime {

using comments::AppCommentAppMeta;

// Stores `meta` unless the counters held for its app have a revision at least as high; false (and
// nothing changed) when the server generation is no longer `generation`.
Result<bool, CoreError> commit_comment_change(core::Core& core, std::uint64_t generation, const AppCommentAppMeta& meta);

// A failed comment call as the page's error (the mapping of contract/error's comment_client_error);
// the device token never reaches a detail.
CoreError app_comment_client_error(const core::LinkFile& link, const core::RegistryError& failure);

Result<core::CoreResponse, CoreError> handle_app_comments_request(core::Core& core, core::CoreRequest request);

}  // namespace qv::runtime
