#pragma once
// The shell state's records as the page sees them: the synchronised part ("state.json"), this device's
// part ("device.json"), the host's features, and the state snapshot that holds them with the statuses
// beside them, each with its description.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/comments/comment_records.h"
#include "contract/core_request/request_records.h"
#include "contract/device/device_records.h"
#include "contract/layout/layout_records.h"
#include "contract/link/link_records.h"
#include "contract/layout/window_records.h"
#include "contract/registry/app_records.h"
#include "contract/registry/transfer_records.h"
#include "contract/storage/account_preferences.h"
#include "contract/update/update_records.h"
#include "contract/validation/supported.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::core {

// The synchronised shell state: the account's preferences and the comment counters by app id are
// none until the server sent them.
struct SharedState {
  std::vector<registry::App> apps;
  std::vector<registry::AppVersion> app_versions;
  std::vector<layout::Workspace> workspaces;
  std::vector<layout::Desktop> desktops;
  std::vector<layout::AppWindow> windows;
  std::vector<layout::RawDesktopShortcut> desktop_shortcuts;
  std::vector<layout::RawDesktopWallpaper> desktop_wallpapers;
  std::optional<storage::AccountPreferences> preferences;
  std::optional<std::map<std::string, comments::AppCommentAppMeta>> app_comments;

  // Made once, in shell_state.cc, rather than in every file that holds the state.
  SharedState();
  SharedState(const SharedState&);
  SharedState(SharedState&&) noexcept;
  SharedState& operator=(const SharedState&);
  SharedState& operator=(SharedState&&) noexcept;
  ~SharedState();
  friend bool operator==(const SharedState&, const SharedState&) = default;
};

// This device's state.
struct DeviceState {
  std::optional<std::string> active_workspace_id;
  std::map<std::string, std::string> active_desktop_ids;
  std::vector<Grant> grants;
  std::vector<PcAccess> pc_access;
  std::vector<DefaultFolderAccess> default_folder_access;
  std::vector<ProcessAccess> process_access;
  std::vector<std::string> store_servers;
  std::map<std::string, std::string> store_invites;

  // Made once, in shell_state.cc, rather than in every file that holds the state.
  DeviceState();
  DeviceState(const DeviceState&);
  DeviceState(DeviceState&&) noexcept;
  DeviceState& operator=(const DeviceState&);
  DeviceState& operator=(DeviceState&&) noexcept;
  ~DeviceState();
  friend bool operator==(const DeviceState&, const DeviceState&) = default;
};

// What the shell host can do, as it reported at start-up.
struct HostFeatures {
  bool pick_folder = false;
  bool pc_files = false;
  bool app_badges = false;
  bool web_view = false;  // hosted web views of web-view blocks exist in this shell
  friend bool operator==(const HostFeatures&, const HostFeatures&) = default;
};

// The two parts and the host's features as the snapshot writes them: the members of the files
// without their "format".
const codec::TypeDesc& qv_describe(const SharedState*);
const codec::TypeDesc& qv_describe(const DeviceState*);
const codec::TypeDesc& qv_describe(const HostFeatures*);

// The snapshot's members in their written order: "app_badges", "last_transfer" and "transfer_error"
// (left out when absent), "embedded_available", "host_features", "shared", "device", "supported",
// "link", "sharing", "update", "theme".
struct StateSnapshot {
  std::map<std::string, json::Value> app_badges;
  std::optional<registry::TransferResult> last_transfer;
  std::optional<std::string> transfer_error;
  bool embedded_available = false;
  HostFeatures host_features;
  SharedState shared;
  DeviceState device;
  validation::Supported supported;
  LinkStatus link;
  std::vector<std::string> sharing;
  UpdateStatus update;
  core_request::ShellTheme theme = core_request::ShellTheme::System;
  friend bool operator==(const StateSnapshot&, const StateSnapshot&) = default;
};
const codec::TypeDesc& qv_describe(const StateSnapshot*);

}  // namespace qv::core
