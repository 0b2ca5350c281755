#pragma once
// The profiler's local routes, reached through an app's `profiler` permission without leaving the
// process: GET "/snapshot", POST "/clear" and POST "/benchmark", each answering with the report.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "contract/definition/enums.h"
#include "contract/error/core_error.h"
#include "core/profiler/profiler_store.h"
#include "platform/base/result.h"

namespace qv::core {

// Runs the benchmark into the profiler's records; empty when it cannot run here.
using ProfilerBenchmark = std::function<Result<void, CoreError>()>;

// The report for the query's "category" (default "all") after the route's action.
Result<json::Value, CoreError> profiler_routes(ProfilerStore& store, def::HttpMethod method, std::string_view path,
                                               const std::map<std::string, std::string>& query,
                                               const std::optional<json::Value>& body,
                                               const ProfilerBenchmark& benchmark);

std::string_view http_method_name(def::HttpMethod method);

}  // namespace qv::core
