#pragma once
// The registry's app records as the database layer reads them back: the app row, the version row
// with its parsed definition, and the store installation record kept with an app.

#include <cstdint>
#include <optional>
#include <string>

#include "contract/declarations/store.h"
#include "contract/definition/app_definition.h"
#include "contract/error/core_error.h"
#include "contract/registry/app_records.h"
#include "platform/base/result.h"

namespace qv::orch {

// The record kept in apps.installation_json for an app installed from a store.
struct Installation {
  decl::StoreOrigin origin;
  std::optional<std::uint32_t> installed_version;
  bool operator==(const Installation&) const = default;
};
const codec::TypeDesc& qv_describe(const Installation*);

// The app records are shared with the core (contract/registry).
using registry::App;
using registry::AppVersion;
using registry::RegistryApp;

// Absent for no text; otherwise the record, or REGISTRYINSTALL_DATABASE_FAILED naming the app.
Result<std::optional<Installation>, CoreError> parse_app_installation(std::optional<std::string> text,
                                                                      std::string_view app_id);
std::string serialize_installation(const Installation& installation);

// Reads a stored definition text; the failure is the reader's text.
Result<def::AppDefinition, std::string> read_stored_definition(std::string_view text);

}  // namespace qv::orch
