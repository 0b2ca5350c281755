#pragma once
// Two devices may change one window at the same moment, each sending its whole record as it shows it:
// one its state, the other its place. Stored whole, the record applied second would undo the other
// device's change. So a window record that differs from the stored one is merged part by part (the
// desktop, the app version, the rectangle, the stacking order, minimized, maximized, and each key of the
// state): a part whose value is one the window held in a version the sending device may still have been
// showing (the versions stored since the server last answered that device about the window) is taken as
// not changed by the sender and keeps the stored value; any other differing part is the sender's change.
// A record none of whose parts is a change leaves the stored record as it is.
//
// The versions live in memory, a few per window, and are only read and written under the database lock.
// After a restart a window starts with its stored record as its one version, so the first change set
// for it is taken whole, as it was before versions were kept.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contract/layout/layout_records.h"

namespace qv::orch {
struct OrchestratorState;
}

namespace qv::devices {

struct WindowVersions {
  struct Version {
    std::uint64_t seq = 0;
    layout::AppWindow record;
  };
  struct History {
    std::deque<Version> versions;                         // oldest first, the last is the stored record
    std::unordered_map<std::string, std::uint64_t> answered;  // device id -> seq of the version it was last answered
  };
  std::unordered_map<std::string, History> windows;
  std::uint64_t next = 1;
};

WindowVersions& window_versions(orch::OrchestratorState& state);

// Adds the stored record as the window's newest version unless it is that already.
void note_stored_window(WindowVersions& versions, const layout::AppWindow& stored);
// The device was answered with the window's newest version.
void note_window_answered(WindowVersions& versions, std::string_view device_id, std::string_view window_id);
void forget_window(WindowVersions& versions, std::string_view window_id);

// The versions of the window the device may be showing: since its last answer when that version is still
// kept, otherwise every kept version. Without a device (an agent's change) none.
std::vector<layout::AppWindow> window_versions_seen_by(const WindowVersions& versions,
                                                       std::optional<std::string_view> device_id,
                                                       std::string_view window_id);

// The record to store for `incoming` over `stored`, given the versions the sender may have been showing.
layout::AppWindow merge_window_change(const layout::AppWindow& incoming, const layout::AppWindow& stored,
                                      const std::vector<layout::AppWindow>& seen);

}  // namespace qv::devices
