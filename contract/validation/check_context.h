#pragma once
// What every check of a definition works with: the definition (read only), the problem list that the
// checks append their lines to, and facts about the block trees gathered once per check.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "contract/definition/app_definition.h"

namespace qv::validation {

// The result of the semantic check: one line per problem, and the two flags that choose the
// identifier of the resulting error.
struct DefinitionCheckReport {
  std::vector<std::string> messages;
  bool when_condition_missing = false;
  bool webhook_token_secret_missing = false;
};

// A set of borrowed names looked up by hashing, kept in one array (open addressing, linear probing):
// building it allocates once.
class NameSet {
 public:
  void reserve(std::size_t count);
  void insert(std::string_view name);
  bool contains(std::string_view name) const;

 private:
  std::vector<std::string_view> slots_;  // a slot whose data() is null is free
  std::size_t size_ = 0;
};

class CheckContext {
 public:
  CheckContext(const def::AppDefinition& definition, DefinitionCheckReport& report);

  const def::AppDefinition& definition() const { return definition_; }
  DefinitionCheckReport& report() { return report_; }
  std::uint32_t blocks() const { return definition_.requires_.blocks; }
  // The edition of a module in `requires.modules`; 0 when absent.
  std::uint32_t module_edition(std::string_view name) const;
  bool has_module(std::string_view name) const;

  void add(std::string line) { report_.messages.push_back(std::move(line)); }
  // place + ": " + text
  void add(std::string_view place, std::string_view text);

  bool state_declared(std::string_view key) const;
  // The first permission with that id, or nullptr.
  const def::PermissionDecl* permission(std::string_view id) const;
  // The first storage entry with that id, or nullptr.
  const def::StorageEntryDecl* storage_entry(std::string_view id) const;
  // The number of repeat templates ("…/template" of a repeat block, both trees) that hold `pointer`.
  std::size_t enclosing_templates(std::string_view pointer) const;
  // Names declared by the definition, looked up by hashing.
  bool client_action_declared(std::string_view name) const { return client_actions_.count(name) != 0; }
  bool client_channel_declared(std::string_view name) const { return client_channels_.count(name) != 0; }
  bool worker_action_declared(std::string_view name) const { return worker_actions_.count(name) != 0; }
  bool asset_declared(std::string_view id) const { return asset_versions_.count(id) != 0; }
  bool asset_declared(std::string_view id, std::uint32_t version) const;
  bool has_store_permission() const { return has_store_permission_; }

  // The block of "/ui" or "/settings/ui" at `pointer`, or nullptr (looked up in the thread's gathering
  // of this definition; without one, in an index of the paths built on first use).
  const def::Block* block_at(std::string_view pointer);

 private:
  const def::AppDefinition& definition_;
  DefinitionCheckReport& report_;
  // The paths of the repeat blocks of both trees.
  std::unordered_set<std::string_view> repeat_paths_;
  // The declared state keys, indexed on first use.
  mutable NameSet state_keys_;
  mutable bool state_indexed_ = false;
  std::unordered_map<std::string_view, const def::PermissionDecl*> permissions_;  // first of each id
  std::unordered_map<std::string_view, const def::StorageEntryDecl*> storage_entries_;  // first of each id
  std::unordered_set<std::string_view> client_actions_;
  std::unordered_set<std::string_view> client_channels_;
  std::unordered_set<std::string_view> worker_actions_;
  std::unordered_multimap<std::string_view, std::uint32_t> asset_versions_;
  bool has_store_permission_ = false;
  std::unordered_map<std::string_view, const def::Block*> blocks_by_path_;
  bool blocks_indexed_ = false;
  // Calls `fn` for every block of both trees whose kind (index) `want` picks, with its path, which stays valid
  // while this context lives: the paths of the thread's gathering of this definition (alive for as
  // long as the context), or copies kept in owned_paths_.
  template <class Want, class F>
  void each_block_path(Want&& want, F&& fn);
  std::deque<std::string> owned_paths_;
};

// The module name of a permission: "files", "connection", "http", "process", "profiler" or "store".
std::string_view permission_module(const def::PermissionDecl& permission);
std::string_view permission_id(const def::PermissionDecl& permission);

}  // namespace qv::validation
