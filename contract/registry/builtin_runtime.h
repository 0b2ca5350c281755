#pragma once
// The runtime declarations of one built-in app that a shell registers with its server: the app's
// storage and worker sections at the shell's built-in version. Strict; `storage` and `worker` read
// absent or null as none and are left out when none.

#include <cstdint>
#include <optional>
#include <string>

#include "contract/definition/declarations.h"

namespace qv::codec {
struct TypeDesc;
}  // namespace qv::codec

namespace qv::registry {

struct BuiltinRuntimeSpec {
  std::string app_id;
  std::uint32_t version = 0;
  std::optional<def::StorageDecl> storage;
  std::optional<def::WorkerDecl> worker;
  bool operator==(const BuiltinRuntimeSpec&) const = default;
};
const codec::TypeDesc& qv_describe(const BuiltinRuntimeSpec*);

}  // namespace qv::registry
