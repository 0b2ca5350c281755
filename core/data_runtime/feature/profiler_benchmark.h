#pragma once
// The profiler's benchmark: a throw-away second core in a temporary folder runs a generated app (24
// bound texts and a button that rewrites four state members) through ordinary requests, and what its
// profiler recorded is moved into the running core's, followed by one span for the whole run.

#include "contract/error/core_error.h"
#include "core/state/core.h"
#include "platform/json/value.h"

namespace qv::runtime {

// The benchmark app's definition.
json::Value profiler_benchmark_definition();

// Runs the scenario; neither the second core nor its folder outlives the call.
Result<void, CoreError> run_profiler_benchmark(core::Core& running);

}  // namespace qv::runtime
