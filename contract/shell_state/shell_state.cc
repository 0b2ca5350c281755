/*
 * Connects the shell state's records to the codec and holds the special members of the two largest
 * ones. Each qv_describe overload is chosen by its pointer's type and never reads the pointer. It
 * builds its descriptor on the first call and returns the same object afterwards, with
 * initialisation made thread-safe by the language. The snapshot's descriptor covers members of the
 * other three record types, so a change to one of those also changes what the snapshot writes.
 */
#include "contract/shell_state/shell_state.h"

#include "contract/codec/codec.h"
#include "contract/codec/describe.h"
#include "contract/shell_state/device_state_fields.h"

namespace qv::core {

// Still memberwise, though defaulted outside the class: a new member is copied and moved without a
// change here.
SharedState::SharedState() = default;
SharedState::SharedState(const SharedState&) = default;
// The noexcept lets a growing vector move states instead of copying them; an exception from a
// member's move would end the process.
SharedState::SharedState(SharedState&&) noexcept = default;
SharedState& SharedState::operator=(const SharedState&) = default;
SharedState& SharedState::operator=(SharedState&&) noexcept = default;
SharedState::~SharedState() = default;

// The whole set is declared because a declared destructor or copy alone would suppress the
// implicit moves, and moving would silently copy.
DeviceState::DeviceState() = default;
DeviceState::DeviceState(const DeviceState&) = default;
DeviceState::DeviceState(DeviceState&&) noexcept = default;
DeviceState& DeviceState::operator=(const DeviceState&) = default;
DeviceState& DeviceState::operator=(DeviceState&&) noexcept = default;
DeviceState::~DeviceState() = default;

// The members come from device_state_fields, which the stored file's record uses too, so a new
// member is added there and reaches both forms.
const codec::TypeDesc& qv_describe(const DeviceState*) {
  // The helper takes the record by non-const reference, so a named builder is needed; the lambda
  // returns the built descriptor by value before that builder goes away.
  static const auto d = [] {
    codec::Record<DeviceState> r("DeviceState");
    return device_state_fields(r).lenient().build();
  }();
  return d;
}

// Members left out when empty are also Defaulted, or a state written without them could not be
// read back. The two optional members at the end are Defaulted but have no omit rule.
const codec::TypeDesc& qv_describe(const SharedState*) {
  using codec::Omit;
  using codec::Presence;
  static const auto d = codec::Record<SharedState>("SharedState")
                            .field<&SharedState::apps>("apps")
                            .field<&SharedState::app_versions>("app_versions")
                            .field<&SharedState::workspaces>("workspaces")
                            .field<&SharedState::desktops>("desktops")
                            .field<&SharedState::windows>("windows")
                            .field<&SharedState::desktop_shortcuts>(
                                "desktop_shortcuts", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&SharedState::desktop_wallpapers>(
                                "desktop_wallpapers", {.presence = Presence::Defaulted, .omit = Omit::IfEmpty})
                            .field<&SharedState::preferences>("preferences", {.presence = Presence::Defaulted})
                            .field<&SharedState::app_comments>("app_comments", {.presence = Presence::Defaulted})
                            .lenient()
                            .build();
  return d;
}

// Not lenient, unlike the two state records.
const codec::TypeDesc& qv_describe(const HostFeatures*) {
  static const auto d = codec::Record<HostFeatures>("HostFeatures")
                            .field<&HostFeatures::pick_folder>("pick_folder")
                            .field<&HostFeatures::pc_files>("pc_files")
                            .field<&HostFeatures::app_badges>("app_badges")
                            .field<&HostFeatures::web_view>("web_view")
                            .build();
  return d;
}

// Only the two transfer members are left out when absent. Empty `sharing` or `app_badges` have no
// such rule.
const codec::TypeDesc& qv_describe(const StateSnapshot*) {
  using codec::Omit;
  static const auto d = codec::Record<StateSnapshot>("StateSnapshot")
                            .field<&StateSnapshot::app_badges>("app_badges")
                            .field<&StateSnapshot::last_transfer>("last_transfer", {.omit = Omit::IfNone})
                            .field<&StateSnapshot::transfer_error>("transfer_error", {.omit = Omit::IfNone})
                            .field<&StateSnapshot::embedded_available>("embedded_available")
                            .field<&StateSnapshot::host_features>("host_features")
                            .field<&StateSnapshot::shared>("shared")
                            .field<&StateSnapshot::device>("device")
                            .field<&StateSnapshot::supported>("supported")
                            .field<&StateSnapshot::link>("link")
                            .field<&StateSnapshot::sharing>("sharing")
                            .field<&StateSnapshot::update>("update")
                            .field<&StateSnapshot::theme>("theme")
                            .build();
  return d;
}

}  // namespace qv::core
