#pragma once
// What this shell can show: the block-set edition it implements, the modules it offers with the
// edition of each, and the built-in assets it carries; and the tests of a definition's needs against it.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "contract/definition/app_definition.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::validation {

// The block-set edition this shell implements: the newest a definition's `requires.blocks` may name.
inline constexpr std::uint32_t kSupportedBlockSet = 71;

struct Supported {
  std::uint32_t blocks = 0;
  std::map<std::string, std::uint32_t> modules;  // module name -> newest edition
  std::vector<def::AssetDep> assets;             // built-in (id, version) pairs
  bool operator==(const Supported&) const = default;
};

const codec::TypeDesc& qv_describe(const Supported*);

// This shell's record, built afresh on each call.
Supported current_supported();

// The block-set edition and every module edition of `requires` are within the record.
bool supported_covers_requires(const Supported& supported, const def::Requires& requires_);

// The requirements are covered, and every "builtin-" asset the definition depends on is carried.
bool supported_covers_app(const Supported& supported, const def::AppDefinition& definition);

}  // namespace qv::validation
