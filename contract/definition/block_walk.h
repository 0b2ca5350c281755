#pragma once
// The walk over a UI block tree: every block once, depth first, a parent before its children,
// each with its JSON Pointer path inside the definition ("/ui", "/ui/child/children/0", ...).

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/definition/block.h"

namespace qv::def {

struct AppDefinition;

// Receives each block with its path; it cannot stop the walk.
using BlockVisitor = std::function<void(const std::string& path, const Block& block)>;

// The children of `block` at `path`, in walk order, each with its own path.
std::vector<std::pair<std::string, const Block*>> child_blocks(const Block& block, std::string_view path);

// Calls `visit` for `block` and then for every block below it, in the order of walk_blocks but
// without paths; stops (false) when `visit` returns false.
bool each_block(const Block& block, const std::function<bool(const Block&)>& visit);

// Calls `visit` for `block` at `path` and then for every block below it.
void walk_blocks(const Block& block, std::string path, const BlockVisitor& visit);

// Walks "/ui", then "/settings/ui" when the definition has settings.
void walk_ui_trees(const AppDefinition& definition, const BlockVisitor& visit);

// One JSON Pointer reference token: "~" becomes "~0", then "/" becomes "~1".
std::string escape_pointer_token(std::string_view text);

// True when `path` is `base` or lies below it ("/ui/a" is within "/ui", "/uix" is not).
bool path_is_within(std::string_view path, std::string_view base);

}  // namespace qv::def
