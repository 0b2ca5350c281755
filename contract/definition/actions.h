#pragma once
// Actions: what a block event or a shortcut runs.
//
// `Actions` is an untagged union tried in the order: {"set_state": key}, a client action,
// pick_files, save_file, a list of `Action` steps, open_url, copy_text. `Action` (one step of a
// list) is untagged too; no JSON key names the kind, every record is strict and has an action key
// of its own. "open_url" is not a step.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/definition/binding.h"
#include "contract/definition/box.h"
#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

// --- Records inside action payloads ----------------------------------------------------------

// A text, or {"state": key}. Untagged, tried in that order.
struct StringOrStateRef : std::variant<std::string, StateRef> {
  using Variant = std::variant<std::string, StateRef>;
  using Variant::Variant;
  using Variant::operator=;
};

struct CallSpec {
  std::string permission;
  HttpMethod method = HttpMethod::Get;
  Binding path;
  std::map<std::string, Binding> query;
  std::optional<Binding> body;  // null reads as absent
  bool operator==(const CallSpec&) const = default;
};

struct SetStorageSpec {
  std::string entry;
  std::optional<StringOrStateRef> doc;  // null reads as absent
  std::optional<Binding> value;         // absent: the event's value; a present null is kept
  bool operator==(const SetStorageSpec&) const = default;
};

struct WorkerCallSpec {
  std::string action;
  std::optional<Binding> args;  // null reads as absent
  bool operator==(const WorkerCallSpec&) const = default;
};

struct StoreAllowServerSpec {
  std::string permission;
  Binding server;
  bool operator==(const StoreAllowServerSpec&) const = default;
};

struct StoreInstallSpec {
  std::string permission;
  Binding server;
  Binding id;
  Binding release;
  bool replace = false;
  bool operator==(const StoreInstallSpec&) const = default;
};

struct StoreRemoveSpec {
  std::string permission;
  Binding id;
  bool allow_custom = false;
  bool operator==(const StoreRemoveSpec&) const = default;
};

// Behind both "shell.open" and "shell.add_shortcut".
struct ShellAppSpec {
  Binding app_id;
  bool operator==(const ShellAppSpec&) const = default;
};

// No fields; written as {}.
struct ShellImportSpec {
  bool operator==(const ShellImportSpec&) const = default;
};

struct FileAccept {
  std::string mime;
  std::vector<std::string> extensions;
  bool operator==(const FileAccept&) const = default;
};

struct PickFilesSpec {
  std::vector<FileAccept> accept;
  bool multiple = false;
  std::string client;
  bool operator==(const PickFilesSpec&) const = default;
};

struct SaveFileSpec {
  Binding suggested_name;
  std::string mime;
  std::string client;
  bool operator==(const SaveFileSpec&) const = default;
};

// --- Action records (JSON key in the comment) --------------------------------------------------

// {"set_state": key}: the short form of Actions.
struct SetState {
  std::string set_state;
  bool operator==(const SetState&) const = default;
};

// "set_state", "value"
struct SetStateAction {
  std::string set_state;
  std::optional<Binding> value;  // absent: the event's value; a present null is kept
  bool operator==(const SetStateAction&) const = default;
};

// "refresh", "wait"
struct RefreshAction {
  std::vector<std::string> refresh;
  std::optional<bool> wait;
  bool operator==(const RefreshAction&) const = default;
};

// "call"
struct CallAction {
  CallSpec call;
  bool operator==(const CallAction&) const = default;
};

// "set_storage"
struct SetStorageAction {
  SetStorageSpec set_storage;
  bool operator==(const SetStorageAction&) const = default;
};

// "worker"
struct WorkerAction {
  WorkerCallSpec worker;
  bool operator==(const WorkerAction&) const = default;
};

// "store.allow_server"
struct StoreAllowServerAction {
  StoreAllowServerSpec spec;
  bool operator==(const StoreAllowServerAction&) const = default;
};

// "store.install"
struct StoreInstallAction {
  StoreInstallSpec spec;
  bool operator==(const StoreInstallAction&) const = default;
};

// "store.remove"
struct StoreRemoveAction {
  StoreRemoveSpec spec;
  bool operator==(const StoreRemoveAction&) const = default;
};

// "shell.open"
struct ShellOpenAction {
  ShellAppSpec spec;
  bool operator==(const ShellOpenAction&) const = default;
};

// "shell.add_shortcut"
struct ShellAddShortcutAction {
  ShellAppSpec spec;
  bool operator==(const ShellAddShortcutAction&) const = default;
};

// "shell.import_app"
struct ShellImportAction {
  ShellImportSpec spec;
  bool operator==(const ShellImportAction&) const = default;
};

// "client", "args"
struct ClientAction {
  std::string client;
  std::optional<json::Value> args;  // passed as is, not evaluated; null reads as absent
  bool operator==(const ClientAction&) const = default;
};

// "pick_files"
struct PickFilesAction {
  Box<PickFilesSpec> pick_files;  // held apart: a rare action, kept out of the size of every action slot
  bool operator==(const PickFilesAction&) const = default;
};

// "save_file"
struct SaveFileAction {
  Box<SaveFileSpec> save_file;  // held apart: a rare action, kept out of the size of every action slot
  bool operator==(const SaveFileAction&) const = default;
};

// "copy_text"
struct CopyTextAction {
  Binding copy_text;
  bool operator==(const CopyTextAction&) const = default;
};

// "open_url"
struct OpenUrlAction {
  Binding open_url;
  bool operator==(const OpenUrlAction&) const = default;
};

// --- The unions --------------------------------------------------------------------------------

// One step of an action list; alternatives in the order they are tried.
struct Action : std::variant<SetStateAction, RefreshAction, CallAction, SetStorageAction,
                             WorkerAction, StoreAllowServerAction, StoreInstallAction,
                             StoreRemoveAction, ShellOpenAction, ShellAddShortcutAction,
                             ShellImportAction, ClientAction, PickFilesAction, SaveFileAction,
                             CopyTextAction> {
  using Variant = std::variant<SetStateAction, RefreshAction, CallAction, SetStorageAction,
                               WorkerAction, StoreAllowServerAction, StoreInstallAction,
                               StoreRemoveAction, ShellOpenAction, ShellAddShortcutAction,
                               ShellImportAction, ClientAction, PickFilesAction, SaveFileAction,
                               CopyTextAction>;
  using Variant::Variant;
  using Variant::operator=;
  // Made once in actions_codec.cc (each visits every alternative).
  Action();
  Action(const Action&);
  Action(Action&&) noexcept;
  Action& operator=(const Action&);
  Action& operator=(Action&&) noexcept;
  ~Action();
  friend bool operator==(const Action& a, const Action& b);
};

// What an event slot or a shortcut runs; alternatives in the order they are tried.
struct Actions : std::variant<SetState, ClientAction, PickFilesAction, SaveFileAction,
                              std::vector<Action>, OpenUrlAction, CopyTextAction> {
  enum class Kind : std::uint8_t { One, Client, PickFiles, SaveFile, Many, OpenUrl, CopyText };
  using Variant = std::variant<SetState, ClientAction, PickFilesAction, SaveFileAction,
                               std::vector<Action>, OpenUrlAction, CopyTextAction>;
  using Variant::Variant;
  using Variant::operator=;
  // Made once in actions_codec.cc (each visits every alternative).
  Actions();
  Actions(const Actions&);
  Actions(Actions&&) noexcept;
  Actions& operator=(const Actions&);
  Actions& operator=(Actions&&) noexcept;
  ~Actions();
  friend bool operator==(const Actions& a, const Actions& b);
  Kind kind() const { return static_cast<Kind>(index()); }
};

// A named action offered by the groups of a grouped list block. Strict.
struct GroupAction {
  std::string key;
  std::string label;
  Actions on_click;
  bool operator==(const GroupAction&) const = default;
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const StringOrStateRef*);
const codec::TypeDesc& qv_describe(const CallSpec*);
const codec::TypeDesc& qv_describe(const SetStorageSpec*);
const codec::TypeDesc& qv_describe(const WorkerCallSpec*);
const codec::TypeDesc& qv_describe(const StoreAllowServerSpec*);
const codec::TypeDesc& qv_describe(const StoreInstallSpec*);
const codec::TypeDesc& qv_describe(const StoreRemoveSpec*);
const codec::TypeDesc& qv_describe(const ShellAppSpec*);
const codec::TypeDesc& qv_describe(const ShellImportSpec*);
const codec::TypeDesc& qv_describe(const FileAccept*);
const codec::TypeDesc& qv_describe(const PickFilesSpec*);
const codec::TypeDesc& qv_describe(const SaveFileSpec*);
const codec::TypeDesc& qv_describe(const SetState*);
const codec::TypeDesc& qv_describe(const SetStateAction*);
const codec::TypeDesc& qv_describe(const RefreshAction*);
const codec::TypeDesc& qv_describe(const CallAction*);
const codec::TypeDesc& qv_describe(const SetStorageAction*);
const codec::TypeDesc& qv_describe(const WorkerAction*);
const codec::TypeDesc& qv_describe(const StoreAllowServerAction*);
const codec::TypeDesc& qv_describe(const StoreInstallAction*);
const codec::TypeDesc& qv_describe(const StoreRemoveAction*);
const codec::TypeDesc& qv_describe(const ShellOpenAction*);
const codec::TypeDesc& qv_describe(const ShellAddShortcutAction*);
const codec::TypeDesc& qv_describe(const ShellImportAction*);
const codec::TypeDesc& qv_describe(const ClientAction*);
const codec::TypeDesc& qv_describe(const PickFilesAction*);
const codec::TypeDesc& qv_describe(const SaveFileAction*);
const codec::TypeDesc& qv_describe(const CopyTextAction*);
const codec::TypeDesc& qv_describe(const OpenUrlAction*);
const codec::TypeDesc& qv_describe(const Action*);
const codec::TypeDesc& qv_describe(const Actions*);
const codec::TypeDesc& qv_describe(const GroupAction*);

}  // namespace qv::def
