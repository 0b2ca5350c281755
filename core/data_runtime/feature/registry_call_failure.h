#pragma once
// A failed call of the core's registry client in the form the error choosers of contract/error take
// (refused credentials, a route not found, the server's own error record, or a failure at the send,
// status or read stage with its text).

#include "contract/error/call_failure.h"
#include "core/registry/registry_client.h"

namespace qv::runtime {

RegistryCallFailure registry_call_failure(const core::RegistryError& failure);

}  // namespace qv::runtime
