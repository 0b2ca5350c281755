#pragma once
// Filters of what the registry server sends: the revision details of a conflict error and the app
// list of an "apps.snapshot" event.

#include <iosfwd>
#include <string>
#include <vector>

#include "contract/registry/app_records.h"
#include "platform/json/value.h"

namespace qv::core {

// Removes, in place, every detail that begins with "current_revision=".
void remove_current_revision_details(std::vector<std::string>& details);

// The values that read as a registry app, in order; each one that does not is skipped with the line
// "레지스트리 앱을 읽지 못해 건너뜁니다: <reading error>" on `err`.
std::vector<registry::RegistryApp> keep_readable_registry_apps(const std::vector<json::Value>& values,
                                                               std::ostream& err);

}  // namespace qv::core
