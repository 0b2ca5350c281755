#pragma once
// What the device event consumer hands on to features attached beside the core: the data runtime's
// reactions (apps, state, connections, storage changes of a window), the store-update requests, the
// window-control requests, and what the layout report asks of the data runtime.
// A hook left empty does nothing, except the store-update one, whose absence is answered to the
// server as a refusal. `store_latest` is asked, not told: the newest store release known for an app.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/declarations/store.h"
#include "contract/declarations/store_update.h"
#include "contract/layout/layout_records.h"
#include "contract/storage/storage_records.h"
#include "platform/json/value.h"

namespace qv::core {

// What the conversations feature hears of: full app lists, connection lists and layouts (the marks of
// being in step with the server), a published app, and app storage that changed (no entry: all of it).
enum class ConversationCue : std::uint8_t { AppsSnapshot, ConnectionsSnapshot, LayoutSnapshot, AppPublished, Storage };

struct DeviceEventHooks {
  std::function<void()> apps_changed;   // app definitions changed
  std::function<void()> state_changed;  // the state may have changed without a new snapshot
  std::function<void(const std::vector<std::string>& names)> connections_changed;
  // Before the page hears of it.
  std::function<void(const std::string& window_id, const storage::StorageChange& change)> storage_changed;
  // Runs the request on a thread of its own when the generation is still current.
  std::function<void(std::uint64_t generation, const decl::StoreUpdateRequest& request)> store_update_requested;
  // The newest release remembered for an installed app's store origin; none when unknown.
  std::function<std::optional<decl::StoreLatest>(const decl::StoreOrigin& origin)> store_latest;
  // A "window.control" request of the server as it arrived (window control checks and routes it).
  std::function<void(std::uint64_t generation, const json::Value& request)> window_control_requested;
  // The data problems of the open windows for the layout report (none without a data runtime).
  std::function<std::vector<layout::LayoutDataError>()> layout_data_errors;
  // The held link was revoked or replaced (its generation has moved on): what was asked under it is withdrawn.
  std::function<void()> link_changed;
  // The server refused the held link (the status has just turned "revoked"): what runs under the link
  // ends. Not run again for a second refusal of the same link.
  std::vector<std::function<void()>> link_revoked;
  std::function<void(ConversationCue cue, const std::string& app_id, const std::optional<std::string>& entry)>
      conversations;
  // The core leaves its server (a change of server, an unlink): what lives in memory for that server
  // goes (consent requests and tools of the programs, realtime connections, prepared contexts). Every
  // feature that holds such things adds its own step.
  std::vector<std::function<void()>> leaving_server;
  // The core's state changes to another server's (after `leaving_server`): what belongs to the windows
  // of the state that is left goes too (attached data views, files handed to app clients). An unlink
  // keeps the state and its windows, so it does not run these.
  std::vector<std::function<void()>> switching_server;
  // After an unlink, with the state folder of the server the core left: what lives on under that
  // folder and must stay reachable moves to the current one.
  std::vector<std::function<void(const std::filesystem::path& old_folder)>> unlinked;
  // An apps snapshot was applied: what the core keeps on the server beside the layout is sent again.
  std::function<void()> apps_snapshot_applied;
  // Before an unlink: the copies the server holds of this device's shared windows are removed while
  // the link's token is still at hand.
  std::function<void()> unshare_all_remote;
  // A window-control picture is about to be taken: the pictures of covered windows waiting for the
  // next message are forgotten.
  std::function<void()> reset_share_captures;
  // The value of a window's storage entry as the data runtime last loaded or wrote it; none when it has
  // not loaded (or no data runtime is attached). Never called with the state lock held.
  std::function<std::optional<json::Value>(const std::string& window_id, const std::string& entry)>
      loaded_storage_value;
};

// Tells the conversations feature, when one is attached.
void cue_conversations(const DeviceEventHooks& hooks, ConversationCue cue, const std::string& app_id = {},
                       const std::optional<std::string>& entry = std::nullopt);

}  // namespace qv::core
