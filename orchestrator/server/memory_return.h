#pragma once
// Memory the local server takes for large request bodies goes back to the system once the request is
// done. Left to its defaults the C allocator keeps it: after it frees a large block it raises the size
// from which blocks are mapped on their own, so later values of a few MiB come from the per-thread heaps,
// and freed heap pages stay with the process. A storm of large stored values (written or refused) then
// leaves the server holding hundreds of MiB for as long as it runs.

#include <cstddef>

#include "platform/http/router.h"

namespace qv::orch {

// Bodies from this size up are their own mappings, given back when freed.
inline constexpr std::size_t kLargeBlockBytes = 256u << 10;
// A request whose body is at least this large gives the free heap pages back when it is done.
inline constexpr std::size_t kLargeRequestBytes = 1u << 20;

// Fixes the allocator's mapping size at kLargeBlockBytes (once per process; later calls do nothing).
void keep_large_blocks_returnable();

// The layer that gives free heap pages back after a request of kLargeRequestBytes or more.
http::Layer memory_return_layer();

}  // namespace qv::orch
