#pragma once
// The core's shell state: the synchronised part ("state.json"), this device's part ("device.json")
// and the fields beside them that are kept in memory only. Copies are plain value copies (nothing is
// shared); the equality tests tell which stored part changed.

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "contract/core_request/request_records.h"
#include "contract/shell_state/shell_state.h"
#include "core/state/layout_echoes.h"
#include "core/state/layout_records.h"
#include "core/state/sync_state.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::core {

// What the linked server last accepted for a shared window.
struct ShareUpload {
  std::string workspace_id;
  std::string app_name;
  std::string text;
  bool visual = false;
  friend bool operator==(const ShareUpload&, const ShareUpload&) = default;
};

struct CoreState {
  SharedState shared;
  DeviceState device;
  SyncState sync;  // "sync.json"
  // Kept in memory and in its own file; never compared by a commit.
  core_request::ShellTheme theme = core_request::ShellTheme::System;

  // Kept in memory only; they reach the page through the snapshot.
  std::map<std::string, json::Value> app_badges;  // app id -> badge
  std::optional<registry::TransferResult> last_transfer;  // the last local-to-remote transfer's result
  std::optional<std::string> transfer_error;
  bool embedded_available = false;  // the shell's own local server can be linked
  HostFeatures host_features;
  LinkStatus link = LinkUnlinked{};          // the link status
  UpdateStatus update = UpdateUnavailable{};  // the updater's status
  std::vector<std::string> shared_windows;  // windows shared with others, in sharing order
  // The latest view the page reported of each shared window, what the server holds of it, and the
  // windows whose copy on the server is still to be deleted. Never saved; a change of server empties them.
  std::map<std::string, core_request::VisibleView> share_views;
  std::map<std::string, ShareUpload> share_uploads;
  std::set<std::string> share_deletions;
  // The records this device's acknowledged layout batches left on the server, until the server's
  // announcement of each batch comes back to this device too, and the announcements heard while a
  // record was pending. Never saved; a full layout empties them.
  LayoutEchoes layout_echoes;
  // The open requests the pages already answered with a window ("window.open" with `open_request`), by
  // request id, oldest first and bounded: every page showing the desktop hears one request, and a later
  // open with the same id gets the window the first one made instead of another. Never saved.
  struct OpenServed {
    std::string request_id;
    AppWindow window;
  };
  std::deque<OpenServed> opens_served;
  std::uint64_t snapshot_epoch = 0;         // full app lists received from the server
  bool registry_connecting = false;
  bool reconcile_waits_for_sync = false;    // conversation reconciliation waits for the layout sync

  // Made once, in core_state_copies.cc, rather than in every file that holds the state.
  CoreState();
  CoreState(const CoreState&);
  CoreState(CoreState&&) noexcept;
  CoreState& operator=(const CoreState&);
  CoreState& operator=(CoreState&&) noexcept;
  ~CoreState();
};

// Equal by the change-detection rules: texts by bytes, lists in order, optional absent never equal
// to present, records by every member, JSON values by json_same (number kinds kept, object members in any order).
bool shared_state_equal(const SharedState& a, const SharedState& b);
bool device_state_equal(const DeviceState& a, const DeviceState& b);

// The files' text: "format" 1 and the members in their order, pretty with two blanks.
std::string shared_state_file_text(const SharedState& s);
std::string device_state_file_text(const DeviceState& s);
// The two stored parts as the snapshot carries them: the files' members without "format".
json::Value shared_state_value(const SharedState& s);
json::Value device_state_value(const DeviceState& s);


// Reading back; the error is the reader's text. A "format" other than 1 is an error.
Result<SharedState, std::string> shared_state_from_file_text(std::string_view text);
// The same from a parsed value of the whole file.
Result<SharedState, std::string> shared_state_from_value(const json::Value& value);
Result<DeviceState, std::string> device_state_from_file_text(std::string_view text);

}  // namespace qv::core
