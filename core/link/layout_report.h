#pragma once
// The layout report: what this device shows (its workspaces, desktops and windows, the folders its
// windows may use, its active workspace and desktops, and the data problems of its open windows), sent
// to the server whenever it differs from the last report the server took. One report loop runs per
// connection of the device event stream (started once its apps snapshot is applied) and ends when the
// link, the connection or the link status moves on, or when the server refuses the device.

#include <cstdint>
#include <functional>
#include <vector>

#include "contract/layout/layout_records.h"
#include "core/state/core.h"

namespace qv::core {

// The report's part taken from the state: copies of the layout lists; the folders of the grants
// (without a grant of a whole-PC permission) followed by the whole-PC permissions that the PC access
// list grants to each window's app, named by their labels; the active workspace and desktops. No data
// errors. The grants' root paths are never reported.
layout::DeviceLayout build_layout_report(const CoreState& state);

// Whether a report loop started for (generation, apps snapshot epoch) may go on: both still current,
// the link status connected and a link held.
bool layout_report_is_current(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch);

// The report loop on the calling thread: builds the report after every quiet second (a second without
// a state change), sends it when it differs from the last accepted one, or once more when the last
// accepted one was sent before the server knew every workspace, desktop and window it showed (the server
// keeps of a report only what it knows) and the server now does, pauses 10 seconds after a
// failed send and ends once no longer current, once `stopped` says so, or when the server answers 401
// (then `revoke` is called with the link that was refused).
void report_device_layout(Core& core, std::uint64_t generation, std::uint64_t snapshot_epoch,
                          const std::function<bool()>& stopped, const std::function<void(const LinkFile&)>& revoke);

}  // namespace qv::core
