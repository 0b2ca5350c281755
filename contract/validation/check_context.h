#pragma once
// What every check of a definition works with: the definition (read only), the problem list that the
// checks append their lines to, and facts about the block trees gathered once per check.

#include <cstdint>
#include <cstring>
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

// A hash of a text for the open-addressed tables of the checks (names and expression texts, mostly
// short): eight bytes at a time, the last ones loaded overlapping, mixed so that the low bits that
// pick a slot depend on every byte and on the length.
inline std::uint64_t text_hash(std::string_view text) {
  constexpr std::uint64_t kMul = 0xBF58476D1CE4E5B9ull;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t n = text.size();
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  auto load64 = [](const unsigned char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  auto load32 = [](const unsigned char* at) {
    std::uint32_t w;
    std::memcpy(&w, at, 4);
    return std::uint64_t{w};
  };
  auto mix = [&](std::uint64_t w) {
    h = (h ^ w) * kMul;
    h ^= h >> 31;
  };
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8) mix(load64(p));
    mix(load64(p + n - 8));
  } else if (n >= 4) {
    mix(load32(p) | (load32(p + n - 4) << 32));
  } else if (n > 0) {
    mix(std::uint64_t{p[0]} | (std::uint64_t{p[n / 2]} << 8) | (std::uint64_t{p[n - 1]} << 16));
  }
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 29);
}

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
