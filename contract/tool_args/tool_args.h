/*
 * Decodes the arguments of agent tool calls into plain structs. A handler calls read_args with its
 * tool's record type and gets either the filled record or a ReadError. The structs check nothing
 * themselves: member types set the range of values, and the qv_describe overloads decide which
 * keys must be present. An optional member keeps "not given" apart from a given empty, zero or
 * false value.
 */
#pragma once
// Argument records of the agent tools (app, asset, workspace, window, store, device, connection
// and preview tools): one record per tool, read from the call's "arguments" object through its
// description, which also gives the tool's input schema.
//
//   auto args = qv::tool_args::read_args<qv::tool_args::VersionArgs>(arguments);  // absent: {}
//   if (!args) reply_error("failed to deserialize parameters: " + args.error().text());
//
// The records of the tool module skip keys that name no member; `ReadWindowArgs`,
// `ActWindowArgs`, `UpdateAppFromStoreArgs` and `AssetUpload` refuse them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/declarations/assets.h"
#include "contract/declarations/store.h"
#include "contract/declarations/window_control.h"
#include "contract/definition/enums.h"
#include "platform/json/value.h"

namespace qv::tool_args {

struct UploadArgs {
  json::Value definition;  // read by the upload itself
  std::optional<std::vector<decl::AssetUpload>> asset_uploads;
  // Used when the key is absent, so this initializer is what makes an upload ask for a window by
  // default.
  bool open = true;
  std::optional<std::string> workspace_id;
};

struct AppIdArgs {
  std::string app_id;
  std::optional<std::string> workspace_id;
};

struct DeleteAppArgs {
  std::string app_id;
};

struct VersionArgs {
  std::string app_id;
  // nullopt asks for the current version, so no number, not even 0, has to stand for it.
  std::optional<std::uint32_t> version;
};

struct AssetIdArgs {
  std::string id;
  // Only a defined start value for a record built in code; a decoded record has the caller's
  // version, because the key is required.
  std::uint32_t version = 0;
};

struct ApproveArgs {
  std::string code;
};

struct WorkspaceArgs {
  std::optional<std::string> workspace_id;
};

struct DeleteWorkspaceArgs {
  std::string workspace_id;
};

struct RevokeArgs {
  std::string device_id;
};

enum class ConnectionKindArg : std::uint8_t { Relay, Oauth };

struct SetConnectionArgs {
  std::string name;
  // Does not stand for an omitted kind, since the description requires the key.
  ConnectionKindArg kind = ConnectionKindArg::Relay;
  std::string base_url;
  std::optional<std::string> description;
  // nullopt is to be treated as false, which permits GET requests only.
  std::optional<bool> writable;
  std::optional<std::vector<std::string>> paths;
  std::optional<std::map<std::string, std::string>> headers;  // ordered by header name
  std::optional<std::string> issuer;
  std::optional<std::string> scopes;
  std::optional<std::string> resource;
};

struct DeleteConnectionArgs {
  std::string name;
};

// state and window_id may come together: the given state then takes precedence over the window's,
// and a workspace_id has to match the window's workspace.
struct PreviewArgs {
  std::optional<std::string> app_id;
  json::Value definition;  // null: not given
  std::optional<std::map<std::string, json::Value>> state;
  std::optional<std::string> window_id;
  std::optional<std::string> workspace_id;
  std::optional<std::map<std::string, json::Value>> data;
  std::optional<std::vector<decl::InstalledAppValue>> apps;
  std::optional<codec::Usize> max_chars;  // 1..20000; the preview applies its default
};

struct ReadWindowArgs {
  std::string window_id;
  std::optional<bool> image;
};

struct ActWindowArgs {
  std::string window_id;
  std::string view_id;
  decl::WindowAction action;
  std::optional<bool> image;
};

struct UpdateAppFromStoreArgs {
  std::string app_id;
  std::optional<std::string> store_url;
  std::optional<bool> replace;
  std::optional<std::string> device_id;
  std::optional<std::string> workspace_id;
};

// App storage tools.
struct AppStorageArgs {
  std::string app_id;
  std::optional<std::string> entry_id;
  std::optional<std::string> workspace_id;
};

struct AppStorageEntryArgs {
  std::string app_id;
  std::optional<std::string> entry_id;
  std::optional<std::string> key;
  std::optional<std::string> doc;
  std::optional<std::string> workspace_id;
};

struct AppStorageWriteArgs {
  std::string app_id;
  std::optional<std::string> entry_id;
  std::optional<std::string> key;
  std::optional<std::string> doc;
  std::optional<def::StorageKind> kind;
  std::optional<std::string> workspace_id;
  // Null is real content here, so a null test cannot tell whether content was given, as it can for
  // PreviewArgs::definition.
  json::Value content;  // a given null is kept
  // A write can come without a revision, while AppStorageMoveArgs holds a plain string and has no
  // way to say that none was given.
  std::optional<std::string> expected_revision;
};

// One entry_id covers both docs, so the record cannot express a move from one entry to another.
struct AppStorageMoveArgs {
  std::string app_id;
  std::string entry_id;
  std::string from_doc;
  std::string to_doc;
  std::string expected_revision;
  std::optional<std::string> workspace_id;
};

// Only app_id is not optional, so a handler has to cope with a record that names no entry, key,
// doc or revision.
struct AppStorageResetArgs {
  std::string app_id;
  std::optional<std::string> entry_id;
  std::optional<std::string> key;
  std::optional<std::string> doc;
  std::optional<std::string> workspace_id;
  std::optional<std::string> expected_revision;
};

// Worker, secret and comment tools.
struct SetSecretArgs {
  std::string app_id;
  std::string secret_id;
  // The secret in plain text, so the record should not be logged or echoed whole.
  std::string value;
};

struct AppArgs {
  std::string app_id;
};

struct SecretArgs {
  std::string app_id;
  std::string secret_id;
};

struct InvokeArgs {
  std::string app_id;
  std::string action;
  std::optional<std::string> workspace_id;
  // Test has_value() before reading. As null counts as not given, a caller cannot pass a bare null
  // as the action's arguments.
  std::optional<json::Value> args;  // null: not given
};

struct ListCommentsArgs {
  std::optional<std::string> app_id;
  // nullopt differs from false, so a plain `if (resolved)` tests presence and not the value.
  std::optional<bool> resolved;
  std::optional<std::string> cursor;
};

struct GetCommentArgs {
  std::string comment_id;
  std::optional<bool> image;
};

struct ReplyCommentArgs {
  std::string comment_id;
  std::string text;
  std::optional<std::string> reply_id;
};

struct ResolveCommentArgs {
  std::string comment_id;
  bool resolved = false;
  std::optional<std::uint32_t> fixed_app_version;
};

// The overloads stay in the records' namespace so that argument-dependent lookup finds them from a
// pointer to the record. A new record needs its overload declared here and defined before
// read_args can serve it.
const codec::TypeDesc& qv_describe(const AppStorageArgs*);
const codec::TypeDesc& qv_describe(const AppStorageEntryArgs*);
const codec::TypeDesc& qv_describe(const AppStorageWriteArgs*);
const codec::TypeDesc& qv_describe(const AppStorageMoveArgs*);
const codec::TypeDesc& qv_describe(const AppStorageResetArgs*);
const codec::TypeDesc& qv_describe(const SetSecretArgs*);
const codec::TypeDesc& qv_describe(const AppArgs*);
const codec::TypeDesc& qv_describe(const SecretArgs*);
const codec::TypeDesc& qv_describe(const InvokeArgs*);
const codec::TypeDesc& qv_describe(const ListCommentsArgs*);
const codec::TypeDesc& qv_describe(const GetCommentArgs*);
const codec::TypeDesc& qv_describe(const ReplyCommentArgs*);
const codec::TypeDesc& qv_describe(const ResolveCommentArgs*);
const codec::TypeDesc& qv_describe(const UploadArgs*);
const codec::TypeDesc& qv_describe(const AppIdArgs*);
const codec::TypeDesc& qv_describe(const DeleteAppArgs*);
const codec::TypeDesc& qv_describe(const VersionArgs*);
const codec::TypeDesc& qv_describe(const AssetIdArgs*);
const codec::TypeDesc& qv_describe(const ApproveArgs*);
const codec::TypeDesc& qv_describe(const WorkspaceArgs*);
const codec::TypeDesc& qv_describe(const DeleteWorkspaceArgs*);
const codec::TypeDesc& qv_describe(const RevokeArgs*);
const codec::TypeDesc& qv_describe(const ConnectionKindArg*);
const codec::TypeDesc& qv_describe(const SetConnectionArgs*);
const codec::TypeDesc& qv_describe(const DeleteConnectionArgs*);
const codec::TypeDesc& qv_describe(const PreviewArgs*);
const codec::TypeDesc& qv_describe(const ReadWindowArgs*);
const codec::TypeDesc& qv_describe(const ActWindowArgs*);
const codec::TypeDesc& qv_describe(const UpdateAppFromStoreArgs*);

// Reads a call's arguments into a record; absent arguments (null) count as an empty object.
template <class T>
Result<T, codec::ReadError> read_args(const json::Value& arguments) {
  // Lets a tool whose keys are all optional be called without arguments: from null, WorkspaceArgs
  // reads with workspace_id as nullopt, while VersionArgs still fails because app_id is required.
  // Anything else, object or not, goes to from_value unchanged.
  if (arguments.is_null()) return codec::from_value<T>(json::Value::object());
  return codec::from_value<T>(arguments);
}

}  // namespace qv::tool_args
