#pragma once
// The scan that the semantic check runs over every block of "/ui" and "/settings/ui": when conditions,
// anchor ids and canvas surfaces for the repeat test, web views, button grids inside repeats, and the
// per-block check.

#include <cstdint>
#include <string>
#include <vector>

#include "contract/definition/block.h"
#include "contract/validation/check_context.h"

namespace qv::validation {

struct BlockNameEntry {
  enum class Kind : std::uint8_t { Anchor, Canvas };
  std::string name;
  Kind kind = Kind::Anchor;
  std::string path;
};

struct BlockScanState {
  std::vector<std::string> when_paths;
  std::vector<BlockNameEntry> names;
  std::uint32_t web_views = 0;
};

void definition_block_scan(CheckContext& cx, BlockScanState& state, const std::string& path, const def::Block& block);

// Chat blocks without a client, in walk order ("/ui", then "/settings/ui").
void chat_provider_scan(const def::AppDefinition& definition, std::vector<std::string>& problems);

}  // namespace qv::validation
