#pragma once
// The app definition document: the root record `AppDefinition` (26 fields, in this order, which is
// also the order of its positional form and of the key list of its unknown-field message).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "contract/definition/binding.h"
#include "contract/definition/block.h"
#include "contract/definition/declarations.h"
#include "contract/definition/permission.h"
#include "contract/definition/data_source.h"
#include "platform/json/value.h"

namespace qv::def {

// The app's own settings screen.
struct SettingsDecl {
  Block ui;
  std::optional<Binding> available;
  bool operator==(const SettingsDecl&) const = default;
};

// JSON key of `requires_` is "requires".
struct AppDefinition {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::optional<AppIconRef> icon;
  std::optional<AppBadge> badge;
  std::optional<WindowSize> window_size;
  bool single_window = false;
  Requires requires_;
  std::vector<AssetDep> assets;
  std::vector<PermissionDecl> permissions;
  std::map<std::string, json::Value> state;
  std::map<std::string, std::string> state_migrate;
  std::optional<OpensDecl> opens;
  std::optional<PickFilesSpec> file_drop;
  std::map<std::string, SourceDecl> sources;
  std::map<std::string, StreamDecl> streams;
  std::optional<StorageDecl> storage;
  std::optional<AgentProvider> agent;
  std::optional<WorkerDecl> worker;
  std::optional<ClientDecl> client;
  std::optional<std::vector<Shortcut>> shortcuts;
  std::optional<std::map<std::string, std::map<std::string, std::string>>> messages;
  std::optional<StateRef> locale;
  std::optional<SettingsDecl> settings;
  std::optional<WindowTitleDecl> window_title;
  Block ui;

  // Made once, in app_definition_copies.cc: every file that holds a definition calls them instead of
  // compiling the copies of all 26 members again.
  AppDefinition();
  AppDefinition(const AppDefinition&);
  AppDefinition(AppDefinition&&) noexcept;
  AppDefinition& operator=(const AppDefinition&);
  AppDefinition& operator=(AppDefinition&&) noexcept;
  ~AppDefinition();
  bool operator==(const AppDefinition&) const;
};

const codec::TypeDesc& qv_describe(const SettingsDecl*);
const codec::TypeDesc& qv_describe(const AppDefinition*);

}  // namespace qv::def
