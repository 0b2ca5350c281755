#pragma once
// The small lists the definition walks are built from: children with their paths, the value sites of
// a few actions and sources, store sources, the "when" blocks around named elements and how deeply
// "when" conditions nest; and the filter that keeps the action values the core runs.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "contract/definition/app_definition.h"
#include "contract/definition/block_paths.h"
#include "contract/definition/tab.h"
#include "contract/validation/definition_slots.h"

namespace qv::validation {

using BlockAt = std::pair<std::string, const def::Block*>;
using BindingSite = std::pair<std::string, const def::Binding*>;

// Keeps the short set_state form and the lists holding no client, pick_files, save_file or
// copy_text step, in order; works in place.
std::vector<ActionEntry> filter_action_values(std::vector<ActionEntry> entries);

// (base/children/<i>, child), (base/tabs/<i>/child, tab child), (base/start/<i>), then (base/end/<i>),
// (base/footer) then (base/input_header).
std::vector<BlockAt> child_block_list_paths(const std::vector<def::Block>& children, const std::string& base);
std::vector<BlockAt> tab_child_paths(const std::vector<def::Tab>& tabs, const std::string& base);
std::vector<BlockAt> toolbar_group_paths(const std::vector<def::Block>& start, const std::vector<def::Block>& end,
                                         const std::string& base);
std::vector<BlockAt> chat_slot_paths(const def::ChatBlock& chat, const std::string& base);

// The value sites of an action or source, relative to it; empty when the field is absent.
std::vector<BindingSite> set_state_value_site(const def::SetStateAction& action);
std::vector<BindingSite> set_storage_value_site(const def::SetStorageAction& action);
std::vector<BindingSite> worker_args_site(const def::WorkerAction& action);
std::vector<BindingSite> folder_dir_site(const def::FolderSource& source);

// The store sources, by identifier.
std::vector<std::pair<std::string, const def::SourceDecl*>> store_source_entries(
    const std::map<std::string, def::SourceDecl>& sources);

// Each named element with the "when" paths W (in list order) within whose W + "/child" its path lies.
std::vector<def::KeyedEntry> enclosing_when_paths(std::vector<def::KeyedEntry> entries,
                                                  const std::vector<std::string>& when_paths);

// For each (value path A, child path B): how many records' B hold its A. Linear in the total length
// of the paths (the B paths go into a trie of segments).
std::vector<std::uint64_t> when_nesting_counts(const std::vector<std::pair<std::string, std::string>>& records);

// One step of the depth-first ordering of sources: visits `id` (a key of `sources`) and the declared
// sources it reads, appending finished ones to `order`; returns the cycle when it closes one.
std::optional<std::vector<std::string>> visit_source_dependencies(const std::string& id,
                                                                   const std::map<std::string, def::SourceDecl>& sources,
                                                                   std::set<std::string>& visited,
                                                                   std::vector<std::string>& path,
                                                                   std::vector<std::string>& order);

}  // namespace qv::validation
