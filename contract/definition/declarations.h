#pragma once
// Declaration sections of an app definition: requirements, window size, opened files, window
// title, shortcuts, storage, the worker and client sections, the agent section, streams, icon,
// asset dependencies, the shared parts of data sources, and the app badge.
// Every record here is strict. Records holding a UI block (SettingsDecl) are in app_definition.h.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/binding.h"
#include "contract/definition/box.h"
#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::def {

struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

struct Requires {
  std::uint32_t blocks = 0;
  std::map<std::string, std::uint32_t> modules;  // module name -> least edition
  bool operator==(const Requires&) const = default;
};

struct OpensDecl {
  std::vector<std::string> extensions;
  std::string permission;
  std::string state;
  std::map<std::string, json::Value> set_state;
  bool operator==(const OpensDecl&) const = default;
};

struct WindowTitleDecl {
  Binding title;
  std::optional<Binding> meta;
  bool operator==(const WindowTitleDecl&) const = default;
};

struct Shortcut {
  std::string code;
  std::vector<ShortcutModifier> modifiers;
  Actions action;
  bool operator==(const Shortcut&) const = default;
};

// The agent section (JSON key of `namespace_` is "namespace").
struct AgentProvider {
  ConversationProtocol protocol = ConversationProtocol::ConversationV1;
  std::string permission;
  std::string base_path;
  Binding namespace_;
  Binding profile;
  Binding collection;
  Binding model_order;
  Binding selected_model;
  Binding title_template;
  Binding initial_instruction_template;
  Binding instructions_template;
  std::optional<Binding> attached_instructions_template;
  std::string thread_entry;
  bool operator==(const AgentProvider&) const = default;
};

// --- Storage -------------------------------------------------------------------------------

struct StorageValueSchema;

// One JsonValueType, or a list of them. Untagged, tried in that order.
struct StorageSchemaType : std::variant<JsonValueType, std::vector<JsonValueType>> {
  using Variant = std::variant<JsonValueType, std::vector<JsonValueType>>;
  using Variant::Variant;
  using Variant::operator=;
};

// A boolean, or a nested schema. Untagged, tried in that order.
struct AdditionalProperties : std::variant<bool, Box<StorageValueSchema>> {
  using Variant = std::variant<bool, Box<StorageValueSchema>>;
  using Variant::Variant;
  using Variant::operator=;
};

// A subset of JSON Schema for stored JSON values (JSON keys "additionalProperties",
// "uniqueItems", "minLength" for the camel-cased ones; "enum" for `enum_`).
struct StorageValueSchema {
  StorageSchemaType type;
  std::optional<std::map<std::string, StorageValueSchema>> properties;
  std::optional<std::vector<std::string>> required;
  std::optional<AdditionalProperties> additional_properties;
  std::optional<Box<StorageValueSchema>> items;
  std::optional<std::vector<json::Value>> enum_;
  std::optional<bool> unique_items;
  std::optional<std::uint64_t> min_length;
  bool operator==(const StorageValueSchema&) const = default;
};

// The choices of a storage entry: a JSON array held unchanged (literal list), else a Binding.
struct StorageChoices : std::variant<std::vector<json::Value>, Binding> {
  using Variant = std::variant<std::vector<json::Value>, Binding>;
  using Variant::Variant;
  using Variant::operator=;
};

// One literal choice object {"value", "label"}.
struct StorageChoiceObject {
  std::string value;
  std::optional<std::string> label;
  bool operator==(const StorageChoiceObject&) const = default;
};

// One literal choice: a text, or a StorageChoiceObject. Untagged, tried in that order.
struct StorageChoice : std::variant<std::string, StorageChoiceObject> {
  using Variant = std::variant<std::string, StorageChoiceObject>;
  using Variant::Variant;
  using Variant::operator=;
};

// JSON key of `default_` is "default".
struct StorageEntryDecl {
  std::string id;
  std::string key;
  bool collection = false;
  StorageKind kind = StorageKind::Json;
  std::optional<StorageValueSchema> schema;
  json::Value default_;
  std::string label;
  std::optional<std::string> description;
  StoragePresentation presentation = StoragePresentation::Settings;
  std::optional<StorageChoices> choices;  // a present null is a literal null Binding
  std::optional<bool> agent_context;
  bool operator==(const StorageEntryDecl&) const = default;
};

struct StorageDecl {
  std::vector<StorageEntryDecl> entries;
  bool operator==(const StorageDecl&) const = default;
};

// --- Worker --------------------------------------------------------------------------------

struct WorkerScheduleDecl {
  std::uint32_t interval_secs = 0;
  std::optional<std::uint32_t> jitter_secs;
  std::string enabled_entry;
  bool operator==(const WorkerScheduleDecl&) const = default;
};

struct WorkerWebhookDecl {
  std::optional<std::string> enabled_entry;
  std::string token_secret;
  bool operator==(const WorkerWebhookDecl&) const = default;
};

struct WorkerSecretDecl {
  std::string id;
  std::optional<std::string> description;
  bool operator==(const WorkerSecretDecl&) const = default;
};

struct WorkerDecl {
  WorkerRuntime runtime = WorkerRuntime::Python3;
  std::string code;
  std::optional<std::uint32_t> timeout_secs;
  std::optional<WorkerScheduleDecl> schedule;
  std::optional<WorkerWebhookDecl> webhook;
  std::vector<std::string> calls;
  std::vector<std::string> watch_entries;
  std::vector<std::string> actions;
  std::vector<WorkerSecretDecl> secrets;
  bool operator==(const WorkerDecl&) const = default;
};

// --- Assets, icon, streams ---------------------------------------------------------------------

struct AssetDep {
  std::string id;
  std::uint32_t version = 0;
  bool operator==(const AssetDep&) const = default;
};

struct AppIconRef {
  std::string asset;
  std::uint32_t version = 0;
  bool operator==(const AppIconRef&) const = default;
};

struct StreamDecl {
  std::string permission;
  std::string path;
  std::map<std::string, std::string> query;
  bool operator==(const StreamDecl&) const = default;
};

// --- Client --------------------------------------------------------------------------------

struct DeviceStorage {
  std::vector<std::string> prefixes;
  DeviceStorageScope scope = DeviceStorageScope::App;
  bool operator==(const DeviceStorage&) const = default;
};

// JSON key of `default_` is "default".
struct ClientOutput {
  json::Value default_;
  bool operator==(const ClientOutput&) const = default;
};

struct ClientDecl {
  ClientRuntime runtime = ClientRuntime::Javascript;
  AssetDep entry;
  std::map<std::string, Binding> inputs;
  std::map<std::string, ClientOutput> outputs;
  std::vector<std::string> channels;
  std::vector<std::string> actions;
  std::map<std::string, Actions> commands;
  std::vector<std::string> state_keys;
  std::vector<std::string> storage_entries;
  std::optional<std::vector<std::string>> http_permissions;
  std::optional<std::vector<std::string>> process_permissions;
  std::optional<std::vector<std::string>> realtime_permissions;
  std::optional<DeviceStorage> device_storage;
  std::optional<std::vector<ClientCapability>> capabilities;
  bool operator==(const ClientDecl&) const = default;
};

// --- Shared parts of data sources -------------------------------------------------------------

struct PageDecl {
  std::string param;
  std::string next;
  std::string items;
  bool operator==(const PageDecl&) const = default;
};

struct WatchRule {
  std::string event;
  std::optional<std::map<std::string, Binding>> where;
  bool operator==(const WatchRule&) const = default;
};

struct WatchDecl {
  std::string stream;
  std::vector<WatchRule> on;
  std::optional<std::uint32_t> coalesce_secs;
  bool operator==(const WatchDecl&) const = default;
};

// --- App badge -------------------------------------------------------------------------------

// A whole-number count, or an expression reference. Untagged, tried in that order.
struct AppBadge : std::variant<std::uint32_t, ExprRef> {
  using Variant = std::variant<std::uint32_t, ExprRef>;
  using Variant::Variant;
  using Variant::operator=;
};

// Codec descriptions (contract/definition/*_codec.cc).
const codec::TypeDesc& qv_describe(const WindowSize*);
const codec::TypeDesc& qv_describe(const Requires*);
const codec::TypeDesc& qv_describe(const OpensDecl*);
const codec::TypeDesc& qv_describe(const WindowTitleDecl*);
const codec::TypeDesc& qv_describe(const Shortcut*);
const codec::TypeDesc& qv_describe(const AgentProvider*);
const codec::TypeDesc& qv_describe(const StorageSchemaType*);
const codec::TypeDesc& qv_describe(const AdditionalProperties*);
const codec::TypeDesc& qv_describe(const StorageValueSchema*);
const codec::TypeDesc& qv_describe(const StorageChoices*);
const codec::TypeDesc& qv_describe(const StorageChoiceObject*);
const codec::TypeDesc& qv_describe(const StorageChoice*);
const codec::TypeDesc& qv_describe(const StorageEntryDecl*);
const codec::TypeDesc& qv_describe(const StorageDecl*);
const codec::TypeDesc& qv_describe(const WorkerScheduleDecl*);
const codec::TypeDesc& qv_describe(const WorkerWebhookDecl*);
const codec::TypeDesc& qv_describe(const WorkerSecretDecl*);
const codec::TypeDesc& qv_describe(const WorkerDecl*);
const codec::TypeDesc& qv_describe(const AssetDep*);
const codec::TypeDesc& qv_describe(const AppIconRef*);
const codec::TypeDesc& qv_describe(const StreamDecl*);
const codec::TypeDesc& qv_describe(const DeviceStorage*);
const codec::TypeDesc& qv_describe(const ClientOutput*);
const codec::TypeDesc& qv_describe(const ClientDecl*);
const codec::TypeDesc& qv_describe(const PageDecl*);
const codec::TypeDesc& qv_describe(const WatchRule*);
const codec::TypeDesc& qv_describe(const WatchDecl*);
const codec::TypeDesc& qv_describe(const AppBadge*);

}  // namespace qv::def
