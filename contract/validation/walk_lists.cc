/*
 * Flattens parts of a definition into lists of paths and pointers, and answers questions about
 * nesting and dependency order. The pointers lead into the caller's definition, which must outlive
 * the lists and stay unchanged while they are used. The two "when" functions load the child paths
 * into a trie and then query it with other paths. The source ordering instead works on containers
 * the caller owns, so several calls can build up one order.
 */
#include "contract/validation/walk_lists.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "contract/validation/path_trie.h"
#include "contract/validation/source_reads.h"

namespace qv::validation {
namespace {

bool is_page_step(const def::Action& a) {
  return std::holds_alternative<def::ClientAction>(a) || std::holds_alternative<def::PickFilesAction>(a) ||
         std::holds_alternative<def::SaveFileAction>(a) || std::holds_alternative<def::CopyTextAction>(a);
}

}  // namespace

// The short form passes at once. A list passes when no step is a page step, so an empty list
// passes too; a value that holds neither is refused.
bool is_core_action_value(const def::Actions& a) {
  if (a.kind() == def::Actions::Kind::One) return true;
  const auto* list = std::get_if<std::vector<def::Action>>(&a);
  return list != nullptr && std::none_of(list->begin(), list->end(), is_page_step);
}

std::vector<ActionEntry> filter_action_values(std::vector<ActionEntry> entries) {
  // The stable form is needed because the kept entries must stay in their original order.
  auto kept = std::stable_partition(entries.begin(), entries.end(),
                                    [](const ActionEntry& e) { return is_core_action_value(*e.actions); });
  entries.erase(kept, entries.end());
  return entries;
}

std::vector<BlockAt> child_block_list_paths(const std::vector<def::Block>& children, const std::string& base) {
  std::vector<BlockAt> out;
  out.reserve(children.size());
  for (std::size_t i = 0; i < children.size(); ++i) out.emplace_back(base + "/children/" + std::to_string(i), &children[i]);
  return out;
}

std::vector<BlockAt> tab_child_paths(const std::vector<def::Tab>& tabs, const std::string& base) {
  std::vector<BlockAt> out;
  out.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    // The pointer is to the block behind the tab's `child`, not to the tab; with base "/x" the
    // second tab gives "/x/tabs/1/child".
    out.emplace_back(base + "/tabs/" + std::to_string(i) + "/child", &*tabs[i].child);
  }
  return out;
}

std::vector<BlockAt> toolbar_group_paths(const std::vector<def::Block>& start, const std::vector<def::Block>& end,
                                         const std::string& base) {
  std::vector<BlockAt> out;
  out.reserve(start.size() + end.size());
  for (std::size_t i = 0; i < start.size(); ++i) out.emplace_back(base + "/start/" + std::to_string(i), &start[i]);
  // Indices restart at 0 here, so the segment "end" is what tells these paths from those of the
  // start group.
  for (std::size_t i = 0; i < end.size(); ++i) out.emplace_back(base + "/end/" + std::to_string(i), &end[i]);
  return out;
}

std::vector<BlockAt> chat_slot_paths(const def::ChatBlock& chat, const std::string& base) {
  std::vector<BlockAt> out;
  if (chat.footer) out.emplace_back(base + "/footer", &**chat.footer);
  if (chat.input_header) out.emplace_back(base + "/input_header", &**chat.input_header);
  return out;
}

std::vector<BindingSite> set_state_value_site(const def::SetStateAction& action) {
  if (!action.value) return {};
  return {{"value", &*action.value}};
}

std::vector<BindingSite> set_storage_value_site(const def::SetStorageAction& action) {
  if (!action.set_storage.value) return {};
  // The path has two segments because the value sits inside the action's `set_storage` member,
  // while set_state holds its value directly.
  return {{"set_storage/value", &*action.set_storage.value}};
}

std::vector<BindingSite> worker_args_site(const def::WorkerAction& action) {
  if (!action.worker.args) return {};
  return {{"worker/args", &*action.worker.args}};
}

std::vector<BindingSite> folder_dir_site(const def::FolderSource& source) {
  if (!source.dir) return {};
  return {{"dir", &*source.dir}};
}

std::vector<std::pair<std::string, const def::SourceDecl*>> store_source_entries(
    const std::map<std::string, def::SourceDecl>& sources) {
  std::vector<std::pair<std::string, const def::SourceDecl*>> out;
  for (const auto& [id, source] : sources) {
    // The map is walked in key order, so the result is sorted by identifier; each pointer is to
    // the map's own element.
    if (std::holds_alternative<def::StoreSource>(source)) out.emplace_back(id, &source);
  }
  return out;
}

std::vector<def::KeyedEntry> enclosing_when_paths(std::vector<def::KeyedEntry> entries,
                                                  const std::vector<std::string>& when_paths) {
  PathTrie children;
  // The index is stored with the path so that a match leads back to its entry in `when_paths`.
  for (std::size_t i = 0; i < when_paths.size(); ++i) children.insert(when_paths[i] + "/child", i);
  std::vector<std::size_t> found;
  for (def::KeyedEntry& e : entries) {
    found.clear();
    children.each_within(e.path, [&](std::size_t i) {
      found.push_back(i);
      return false;
    });
    std::sort(found.begin(), found.end());  // in the order of the "when" list
    // Earlier contents are replaced, not added to. With "when" paths "/a" and "/a/child/b", an
    // element at "/a/child/b/child/c" gets both.
    e.when_parents.clear();
    for (std::size_t i : found) e.when_parents.push_back(when_paths[i]);
  }
  return entries;
}

std::vector<std::uint64_t> when_nesting_counts(const std::vector<std::pair<std::string, std::string>>& records) {
  PathTrie children;
  // All child paths go in before the first count, since a record may lie inside one that comes
  // later. For (/w/when, /w/child) and (/w/child/when, /w/child/child) the counts are 0 and 1.
  for (const auto& [value_path, child_path] : records) children.insert(child_path);
  std::vector<std::uint64_t> out;
  out.reserve(records.size());
  for (const auto& [value_path, child_path] : records) out.push_back(children.count_within(value_path));
  return out;
}

// Sources are appended after everything they read: if a reads b and b reads c, `order` gains c, b,
// a. Keep `visited` and `order` between calls to order a whole set. When a cycle is returned,
// `path` still holds the unfinished identifiers; otherwise it ends as it began.
std::optional<std::vector<std::string>> visit_source_dependencies(const std::string& id,
                                                                   const std::map<std::string, def::SourceDecl>& sources,
                                                                   std::set<std::string>& visited,
                                                                   std::vector<std::string>& path,
                                                                   std::vector<std::string>& order) {
  // The recursive visit, run on an explicit stack of frames so that a long chain of sources spends
  // no native stack. `path` is the stack of identifiers being visited.
  struct Frame {
    std::vector<std::string> reads;
    std::size_t next = 0;
  };
  std::vector<Frame> frames;
  // Where each identifier stands on `path` (its first occurrence), so that finding one is a lookup.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < path.size(); ++i) position.emplace(path[i], i);
  auto enter = [&](const std::string& x) -> std::optional<std::vector<std::string>> {
    if (auto on_path = position.find(x); on_path != position.end()) {
      // The cycle starts at the repeated identifier and ends with it: with a, b, c on `path` and c
      // reading b, it is b, c, b.
      std::vector<std::string> cycle(path.begin() + static_cast<std::ptrdiff_t>(on_path->second), path.end());
      cycle.push_back(x);
      return cycle;
    }
    // A finished source is already in `order`, so one that several others read is listed once.
    if (visited.count(x) != 0) return std::nullopt;
    position.emplace(x, path.size());
    path.push_back(x);
    // `at` throws for an unknown key, which is why `id` must be declared and the loop below
    // filters the names it reads.
    frames.push_back(Frame{source_data_refs(sources.at(x)), 0});
    return std::nullopt;
  };
  if (auto cycle = enter(id)) return cycle;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.next < f.reads.size()) {
      // Entering a source may grow `frames` and leave `f` dangling, so `next` is advanced
      // beforehand and the loop takes the top frame anew each time.
      const std::string d = f.reads[f.next++];
      if (sources.count(d) == 0) continue;
      if (auto cycle = enter(d)) return cycle;
      continue;
    }
    // All reads are done, so the source is finished. Each entry pushed one identifier and one
    // frame, and both must be popped together to keep the two stacks in step.
    visited.insert(path.back());
    order.push_back(path.back());
    position.erase(path.back());
    path.pop_back();
    frames.pop_back();
  }
  return std::nullopt;
}

}  // namespace qv::validation
