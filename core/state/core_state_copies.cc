// The copies and moves of the core's state records, made once.

#include "core/state/core_state.h"

namespace qv::core {

SharedState::SharedState() = default;
SharedState::SharedState(const SharedState&) = default;
SharedState::SharedState(SharedState&&) noexcept = default;
SharedState& SharedState::operator=(const SharedState&) = default;
SharedState& SharedState::operator=(SharedState&&) noexcept = default;
SharedState::~SharedState() = default;

DeviceState::DeviceState() = default;
DeviceState::DeviceState(const DeviceState&) = default;
DeviceState::DeviceState(DeviceState&&) noexcept = default;
DeviceState& DeviceState::operator=(const DeviceState&) = default;
DeviceState& DeviceState::operator=(DeviceState&&) noexcept = default;
DeviceState::~DeviceState() = default;

CoreState::CoreState() = default;
CoreState::CoreState(const CoreState&) = default;
CoreState::CoreState(CoreState&&) noexcept = default;
CoreState& CoreState::operator=(const CoreState&) = default;
CoreState& CoreState::operator=(CoreState&&) noexcept = default;
CoreState::~CoreState() = default;

}  // namespace qv::core
