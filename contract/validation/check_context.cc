/*
 * Indexes one definition for the checks and collects their problem lines in the caller's report.
 * The constructor fills the name, permission, storage, asset and repeat-path tables; state keys,
 * and block paths when no gathering is active, are indexed on first use. The tables hold views and
 * pointers into the definition, so it must outlive the context and stay unchanged.
 */
#include "contract/validation/check_context.h"

#include <functional>

#include "contract/definition/block_walk.h"

namespace qv::validation {

template <class Want, class F>
void CheckContext::each_block_path(Want&& want, F&& fn) {
  // The gathering is matched by address, so one made for an equal copy of the definition is not
  // used.
  if (const def::GatheredUiTrees* g = def::active_gathered_ui_trees(); g != nullptr && &g->definition() == &definition_) {
    for (const def::GatheredUiTrees::Entry& e : g->entries())
      if (want(e.kind)) fn(std::string_view(e.path), *e.block);
    return;
  }
  def::walk_ui_trees(definition_, [&](const std::string& path, const def::Block& block) {
    if (!want(block.index())) return;
    // The walk's path string is only lent to the callback, so it is copied. A deque keeps earlier
    // elements in place as it grows, which keeps the views handed out valid.
    owned_paths_.push_back(path);
    fn(std::string_view(owned_paths_.back()), block);
  });
}

// Drops the current contents and picks a power of two of at least 8 and twice the count, so that a
// mask can replace the modulo: 5 names give 16 slots.
void NameSet::reserve(std::size_t count) {
  std::size_t n = 8;
  while (n < 2 * count) n *= 2;
  slots_.assign(n, std::string_view());
  size_ = 0;
}

void NameSet::insert(std::string_view name) {
  // Keeps the table at most half full, so every probe reaches a free slot and ends. With 8 slots,
  // the fifth name makes 10 > 8 and the table grows to 16.
  if (2 * (size_ + 1) > slots_.size()) {
    std::vector<std::string_view> old = std::move(slots_);
    reserve(size_ + 1 > old.size() ? size_ + 1 : old.size());
    // reserve() has reset the size to 0, and these calls count the names again. The new table is
    // large enough that they do not grow it further.
    for (std::string_view o : old)
      if (o.data() != nullptr) insert(o);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = text_hash(name) & mask;
  while (slots_[at].data() != nullptr) {
    if (slots_[at] == name) return;
    at = (at + 1) & mask;
  }
  // A name's view must not be null even when it is empty: the empty name of a string points at its text.
  slots_[at] = name.data() != nullptr ? name : std::string_view("", 0);
  ++size_;
}

bool NameSet::contains(std::string_view name) const {
  // Without slots the mask would wrap around to the largest value and the probe would read outside
  // the array.
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = text_hash(name) & mask; slots_[at].data() != nullptr; at = (at + 1) & mask) {
    if (slots_[at] == name) return true;
  }
  return false;
}

CheckContext::CheckContext(const def::AppDefinition& definition, DefinitionCheckReport& report)
    : definition_(definition), report_(report) {
  for (const def::PermissionDecl& p : definition.permissions) {
    // emplace leaves an existing entry alone, which is what makes the first declaration of an id
    // win.
    permissions_.emplace(permission_id(p), &p);
    has_store_permission_ = has_store_permission_ || std::holds_alternative<def::StorePermission>(p);
  }
  if (definition.storage) {
    for (const def::StorageEntryDecl& e : definition.storage->entries) storage_entries_.emplace(e.id, &e);
  }
  if (definition.client) {
    client_actions_.insert(definition.client->actions.begin(), definition.client->actions.end());
    client_channels_.insert(definition.client->channels.begin(), definition.client->channels.end());
  }
  if (definition.worker) worker_actions_.insert(definition.worker->actions.begin(), definition.worker->actions.end());
  for (const def::AssetDep& a : definition.assets) asset_versions_.emplace(a.id, a.version);
  each_block_path([](std::size_t kind) { return kind == def::block_kind_index<def::RepeatBlock>(); },
                  [&](std::string_view path, const def::Block&) { repeat_paths_.insert(path); });
}

std::uint32_t CheckContext::module_edition(std::string_view name) const {
  auto it = definition_.requires_.modules.find(std::string(name));
  return it == definition_.requires_.modules.end() ? 0 : it->second;
}

bool CheckContext::has_module(std::string_view name) const {
  return definition_.requires_.modules.count(std::string(name)) != 0;
}

void CheckContext::add(std::string_view place, std::string_view text) {
  std::string line;
  line.reserve(place.size() + 2 + text.size());
  line += place;
  line += ": ";
  line += text;
  report_.messages.push_back(std::move(line));
}

bool CheckContext::state_declared(std::string_view key) const {
  if (!state_indexed_) {
    state_keys_.reserve(definition_.state.size());
    for (const auto& [name, value] : definition_.state) state_keys_.insert(name);
    state_indexed_ = true;
  }
  return state_keys_.contains(key);
}

const def::PermissionDecl* CheckContext::permission(std::string_view id) const {
  auto it = permissions_.find(id);
  return it == permissions_.end() ? nullptr : it->second;
}

const def::StorageEntryDecl* CheckContext::storage_entry(std::string_view id) const {
  auto it = storage_entries_.find(id);
  return it == storage_entries_.end() ? nullptr : it->second;
}

// One id may be declared with several versions, so every entry under it is compared.
bool CheckContext::asset_declared(std::string_view id, std::uint32_t version) const {
  auto [from, to] = asset_versions_.equal_range(id);
  for (auto it = from; it != to; ++it) {
    if (it->second == version) return true;
  }
  return false;
}

std::size_t CheckContext::enclosing_templates(std::string_view pointer) const {
  if (repeat_paths_.empty()) return 0;
  // Each "/"-prefix of the pointer that is "<repeat>/template".
  constexpr std::string_view kTemplate = "/template";
  std::size_t count = 0;
  for (std::size_t i = 1; i <= pointer.size(); ++i) {
    // Also true at the end of the pointer, so a pointer to the template itself counts. With
    // repeats at "/ui" and "/ui/template", the pointer "/ui/template/template/children/0" gives 2.
    if (i == pointer.size() || pointer[i] == '/') {
      std::string_view prefix = pointer.substr(0, i);
      if (prefix.size() > kTemplate.size() && prefix.substr(prefix.size() - kTemplate.size()) == kTemplate &&
          repeat_paths_.count(prefix.substr(0, prefix.size() - kTemplate.size())))
        ++count;
    }
  }
  return count;
}

const def::Block* CheckContext::block_at(std::string_view pointer) {
  if (const def::GatheredUiTrees* g = def::active_gathered_ui_trees(); g != nullptr && &g->definition() == &definition_) {
    // Every block's path is its parent's path and a part that starts with "/", so the block at a
    // pointer lies in the subtree of the one block of each level whose path is the pointer or a
    // "/"-prefix of it: down from the roots, one level at a time, skipping the other subtrees whole.
    const auto& entries = g->entries();
    std::size_t i = 0;
    std::size_t level_end = entries.size();
    while (i < level_end) {
      const def::GatheredUiTrees::Entry& e = entries[i];
      const std::string_view path = e.path;
      if (pointer.size() >= path.size() && pointer.compare(0, path.size(), path) == 0) {
        if (pointer.size() == path.size()) return e.block;
        // A text prefix is not enough: "/ui/children/1" also begins "/ui/children/10", but the
        // next character is "0", so that subtree is skipped.
        if (pointer[path.size()] == '/') {
          // Narrows the search to this block's subtree. If nothing inside matches, the loop runs
          // out and the result is null, as for "/ui/on_click", which names a slot and not a block.
          level_end = e.end;
          ++i;
          continue;
        }
      }
      i = e.end;
    }
    return nullptr;
  }
  if (!blocks_indexed_) {
    each_block_path([](std::size_t) { return true; },
                    [&](std::string_view path, const def::Block& block) { blocks_by_path_.emplace(path, &block); });
    blocks_indexed_ = true;
  }
  auto it = blocks_by_path_.find(pointer);
  return it == blocks_by_path_.end() ? nullptr : it->second;
}

std::string_view permission_module(const def::PermissionDecl& permission) {
  // Indexed by the variant's alternative number, so the names must stay in the order of
  // PermissionDecl's alternatives, with one for each.
  static constexpr std::string_view kNames[] = {"files", "connection", "http", "process", "profiler", "store"};
  return kNames[permission.index()];
}

std::string_view permission_id(const def::PermissionDecl& permission) {
  return std::visit([](const auto& p) -> std::string_view { return p.id; }, permission);
}

}  // namespace qv::validation
