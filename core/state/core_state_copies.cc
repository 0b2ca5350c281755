// The copies and moves of the core's state records, made once.

#include "core/state/core_state.h"

namespace qv::core {

CoreState::CoreState() = default;
CoreState::CoreState(const CoreState&) = default;
CoreState::CoreState(CoreState&&) noexcept = default;
CoreState& CoreState::operator=(const CoreState&) = default;
CoreState& CoreState::operator=(CoreState&&) noexcept = default;
CoreState::~CoreState() = default;

}  // namespace qv::core
