#pragma once
// Path operations over the block tree used by the definition checks: the children of a section,
// the pairing of keyed blocks with the `when` blocks directly above them, and the first link
// action of a definition.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "contract/definition/actions.h"
#include "contract/definition/block.h"

namespace qv::def {

// Its `actions` blocks ("p/actions/i"), then its child ("p/child").
std::vector<std::pair<std::string, const Block*>> section_block_children(const SectionBlock& section,
                                                                         const std::string& path);

// A keyed block recorded by a definition check.
struct KeyedEntry {
  std::string key;
  std::uint8_t kind = 0;
  std::string path;
  std::vector<std::string> when_parents;  // filled by attach_when_parents
};

// Gives each entry the `when` paths w (in list order) for which w + "/child" is its path.
std::vector<KeyedEntry> attach_when_parents(std::vector<KeyedEntry> entries, const std::vector<std::string>& when_paths);

// The path of the first open_url action, if any.
std::optional<std::string> first_open_url_action_path(std::vector<std::pair<std::string, Actions>> actions);

}  // namespace qv::def
