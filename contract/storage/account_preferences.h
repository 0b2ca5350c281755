#pragma once
// An account's shell preferences: the app that receives messages by default and the apps the user was
// already asked about, with the revision the server raises on every change. The server keeps and
// announces them; the core holds them in its shared shell state. Undeclared members are skipped; an
// absent default app is written as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::codec {
struct TypeDesc;
}

namespace qv::storage {

struct AccountPreferences {
  std::uint64_t revision = 0;
  std::optional<std::string> default_message_app_id;
  std::vector<std::string> asked_message_app_ids;
  friend bool operator==(const AccountPreferences&, const AccountPreferences&) = default;
};
const codec::TypeDesc& qv_describe(const AccountPreferences*);

}  // namespace qv::storage
