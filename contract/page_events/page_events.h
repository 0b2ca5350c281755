#pragma once
// The events the core sends to the page, one record per kind, written as one union tagged by "event":
// {"event": name, ...members}. Every event of the core but "state.changed" (which carries the shared
// snapshot as it is) is raised as one of these records and written through its description, so a
// member's name, type and whether it is left out are stated here once.
//
// Members whose body is another subsystem's record written by its own description (a thread's event, a
// window's data view, the server's window-control request) are held as JSON values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "contract/codec/error.h"
#include "contract/core_request/request_records.h"
#include "contract/declarations/process_launch.h"
#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/storage/storage_records.h"
#include "platform/base/result.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}

namespace qv::page_events {

// One change inside a granted folder: the path before and after (none: created or removed); each is
// left out when none.
struct FileChange {
  std::optional<std::string> from;
  std::optional<std::string> to;
  bool operator==(const FileChange&) const = default;
};

// What a hosted web view shows: its address, title, whether a page is loading, and its history.
struct WebPageState {
  std::string url;
  std::string title;
  bool loading = true;
  bool can_go_back = false;
  bool can_go_forward = false;
  bool operator==(const WebPageState&) const = default;
};

// Where the reconcile pass stands for an app: "applying", "applied" or "unapplied".
enum class ApplyStatus : std::uint8_t { Applying, Applied, Unapplied };
std::string_view apply_status_name(ApplyStatus status);

// What a process permission covers: the declared command ("command") or the exact spec ("spec").
enum class ProcessPermissionScope : std::uint8_t { Command, Spec };

// "conversation.update": one event of a thread's event stream, as the conversation records write it.
struct ConversationUpdate {
  std::string thread_id;
  json::Value update;
  bool operator==(const ConversationUpdate&) const = default;
};
// "conversation.error": the thread's stream ended with this error.
struct ConversationStreamError {
  std::string thread_id;
  CoreError error;
  bool operator==(const ConversationStreamError&) const = default;
};
// "conversation.apply_status"
struct ConversationApplyStatus {
  std::string app_id;
  ApplyStatus status = ApplyStatus::Unapplied;
  bool operator==(const ConversationApplyStatus&) const = default;
};
// "conversation.draft": an unfinished send of the window, shown again for editing or resending.
struct ConversationDraft {
  std::string window_id;
  std::string request_id;
  std::string text;
  std::vector<core_request::ConversationUpload> attachments;
  bool failed = false;
  bool operator==(const ConversationDraft&) const = default;
};
// "store.server_permission": the window asks to add a store server.
struct StoreServerPermission {
  std::string window_id;
  std::string request_id;
  std::string app_name;
  std::string server;
  bool operator==(const StoreServerPermission&) const = default;
};
// "app.install_permission": the user is asked to install a release. `installed_release` and
// `from_origin` are left out when none, `replacing` and `modified` when false.
struct AppInstallPermission {
  core_request::InstallConsentOwner owner;
  std::string request_id;
  std::string app_name;
  std::uint32_t release = 0;
  std::optional<std::uint32_t> installed_release;
  std::string store_url;
  std::optional<decl::StoreOrigin> from_origin;
  bool replacing = false;
  bool modified = false;
  std::string digest;
  def::AppDefinition definition;
  bool operator==(const AppInstallPermission&) const = default;
};
// "app.install_permission_closed"
struct AppInstallPermissionClosed {
  std::string request_id;
  bool operator==(const AppInstallPermissionClosed&) const = default;
};
// "process.ready": the program behind the handle offers its services.
struct ProcessReady {
  std::string window_id;
  std::string handle;
  bool operator==(const ProcessReady&) const = default;
};
// "process.permission": the window asks to start a program.
struct ProcessPermission {
  std::string window_id;
  std::string request_id;
  decl::ProcessSpec spec;
  ProcessPermissionScope scope = ProcessPermissionScope::Spec;
  bool operator==(const ProcessPermission&) const = default;
};
// "process.services_changed": the services the program offered were withdrawn.
struct ProcessServicesChanged {
  std::string window_id;
  std::string handle;
  bool operator==(const ProcessServicesChanged&) const = default;
};
// "files.changed": what an operation changed inside a granted folder.
struct FilesChanged {
  std::string root;
  std::vector<FileChange> changes;
  bool operator==(const FilesChanged&) const = default;
};
// "connection.realtime.ready"
struct RealtimeReady {
  std::string window_id;
  std::string session;
  std::string handle;
  bool operator==(const RealtimeReady&) const = default;
};
// "connection.realtime.closed": `error` is written as null when none.
struct RealtimeClosed {
  std::string window_id;
  std::string session;
  std::string handle;
  std::uint16_t code = 0;
  std::string reason;
  std::optional<CoreError> error;
  bool operator==(const RealtimeClosed&) const = default;
};
// "storage.update": a change of the app's storage that concerns the window.
struct StorageUpdate {
  std::string window_id;
  storage::StorageChange update;
  bool operator==(const StorageUpdate&) const = default;
};
// "app.open_requested": the server asks the shell to open an app (on `workspace_id`, left out when none).
// `request_id` names this one request: every page showing the desktop hears it, and the page that opens
// the window passes it back with "window.open", so that the core opens one window for it.
struct AppOpenRequested {
  std::string app_id;
  std::optional<std::string> workspace_id;
  std::optional<std::string> request_id;
  bool operator==(const AppOpenRequested&) const = default;
};
// "web.update": what the window's web view shows now.
struct WebUpdate {
  std::string window_id;
  WebPageState page;
  bool operator==(const WebUpdate&) const = default;
};
// "data.update": the window's data view, as the data runtime writes it.
struct DataUpdate {
  std::string window_id;
  json::Value view;
  bool operator==(const DataUpdate&) const = default;
};
// "files.folder_dialog": a folder is to be picked for the window's files permission and the shell has no
// dialog of its own; the page draws one and answers with "files.dialog_answer".
struct FolderDialog {
  std::string request_id;
  std::string window_id;
  std::string permission;
  bool operator==(const FolderDialog&) const = default;
};
// "window.control": the server's request as it arrived, for the page to run.
struct WindowControl {
  json::Value request;
  bool operator==(const WindowControl&) const = default;
};

using PageEventVariant =
    std::variant<ConversationUpdate, ConversationStreamError, ConversationApplyStatus, ConversationDraft,
                 StoreServerPermission, AppInstallPermission, AppInstallPermissionClosed, ProcessReady,
                 ProcessPermission, ProcessServicesChanged, FilesChanged, RealtimeReady, RealtimeClosed,
                 StorageUpdate, AppOpenRequested, WebUpdate, DataUpdate, WindowControl, FolderDialog>;
struct PageEvent : PageEventVariant {
  using PageEventVariant::PageEventVariant;
  using PageEventVariant::operator=;
  PageEvent() = default;
};

// The name of the event's kind ("files.changed", ...).
std::string_view page_event_name(const PageEvent& event);

// The event as the page receives it: {"event": name, ...members}.
json::Value page_event_value(const PageEvent& event);
std::string page_event_text(const PageEvent& event);
// Reading an event back (tests and tools): a kind that is not described, or members that do not
// fit their record, fail with the reader's text.
Result<PageEvent, codec::ReadError> read_page_event(const json::Value& value);

const codec::TypeDesc& qv_describe(const FileChange*);
const codec::TypeDesc& qv_describe(const WebPageState*);
const codec::TypeDesc& qv_describe(const ApplyStatus*);
const codec::TypeDesc& qv_describe(const ProcessPermissionScope*);
const codec::TypeDesc& qv_describe(const ConversationUpdate*);
const codec::TypeDesc& qv_describe(const ConversationStreamError*);
const codec::TypeDesc& qv_describe(const ConversationApplyStatus*);
const codec::TypeDesc& qv_describe(const ConversationDraft*);
const codec::TypeDesc& qv_describe(const StoreServerPermission*);
const codec::TypeDesc& qv_describe(const AppInstallPermission*);
const codec::TypeDesc& qv_describe(const AppInstallPermissionClosed*);
const codec::TypeDesc& qv_describe(const ProcessReady*);
const codec::TypeDesc& qv_describe(const ProcessPermission*);
const codec::TypeDesc& qv_describe(const ProcessServicesChanged*);
const codec::TypeDesc& qv_describe(const FilesChanged*);
const codec::TypeDesc& qv_describe(const RealtimeReady*);
const codec::TypeDesc& qv_describe(const RealtimeClosed*);
const codec::TypeDesc& qv_describe(const StorageUpdate*);
const codec::TypeDesc& qv_describe(const AppOpenRequested*);
const codec::TypeDesc& qv_describe(const WebUpdate*);
const codec::TypeDesc& qv_describe(const DataUpdate*);
const codec::TypeDesc& qv_describe(const WindowControl*);
const codec::TypeDesc& qv_describe(const FolderDialog*);
const codec::TypeDesc& qv_describe(const PageEvent*);

}  // namespace qv::page_events
