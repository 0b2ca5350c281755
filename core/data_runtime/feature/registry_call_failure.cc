/*
 * Maps a registry error in two steps: the variant decides first, and the kind picks a stage only
 * when the variant is Failure.
 */
#include "core/data_runtime/feature/registry_call_failure.h"

namespace qv::runtime {

RegistryCallFailure registry_call_failure(const core::RegistryError& failure) {
  using V = core::RegistryError::Variant;
  switch (failure.variant) {
    case V::Unauthorized: return CallUnauthorized{};
    case V::NotFound: return CallNotFound{};
    case V::Server: return failure.server;
    case V::Failure: break;
  }
  switch (failure.kind) {
    case core::FailureKind::Request: return StagedFailure{CallStage::Send, failure.message};
    case core::FailureKind::Status: return StagedFailure{CallStage::Status, failure.message};
    case core::FailureKind::Read: break;
  }
  // Reached for Read, and for a value that neither switch names.
  return StagedFailure{CallStage::Read, failure.message};
}

}  // namespace qv::runtime
