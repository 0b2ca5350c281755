#pragma once
// What one source must fetch now (resolved from its declaration), and what one load gives back.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "contract/definition/data_source.h"
#include "contract/error/core_error.h"
#include "data/source_request.h"
#include "platform/json/value.h"

namespace qv::runtime {

// The declaration cannot be executed; `reason` says why.
struct InvalidFetch {
  std::string reason;
  bool operator==(const InvalidFetch&) const = default;
};
// Resolving the request already failed with this error.
struct FailedFetch {
  CoreError error;
  bool operator==(const FailedFetch&) const = default;
};

// NoFetch is the "skip" kind: nothing to fetch now.
using SourceRequest = std::variant<data::NoFetch, data::RequestFetch, data::FileFetch, data::FolderFetch,
                                   data::StoreIndexFetch, data::StoreIndexesFetch, data::StoreAppFetch, InvalidFetch,
                                   FailedFetch>;

// A request, file, folder or store request; skip, invalid and failed requests are never loaded.
bool is_loadable(const SourceRequest& request);

// The resolved request of `source_id`, or the invalid / failed kinds for a resolution that failed.
SourceRequest resolve_request(const data::DefinitionIndex& index, std::string_view source_id,
                              const data::SourceWindowData& data);

// The permission the request goes through (empty for skip, invalid and failed).
std::string_view request_permission(const SourceRequest& request);

// The declared refresh interval of a source, for every kind that declares one.
std::optional<std::uint32_t> declared_refresh_secs(const def::SourceDecl& decl);

struct LoadRateLimited {
  std::optional<std::uint64_t> retry_after;
  bool operator==(const LoadRateLimited&) const = default;
};
struct LoadLoginRequired {
  std::string permission;
  bool operator==(const LoadLoginRequired&) const = default;
};

// One load's outcome: the value (null for nothing), a rate limit, a missing login, or an error.
using SourceLoadResult = std::variant<json::Value, LoadRateLimited, LoadLoginRequired, CoreError>;

}  // namespace qv::runtime
