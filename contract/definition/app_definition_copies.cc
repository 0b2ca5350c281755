// The copies, moves and comparison of AppDefinition, made once.

#include "contract/definition/app_definition.h"

namespace qv::def {

AppDefinition::AppDefinition() = default;
AppDefinition::AppDefinition(const AppDefinition&) = default;
AppDefinition::AppDefinition(AppDefinition&&) noexcept = default;
AppDefinition& AppDefinition::operator=(const AppDefinition&) = default;
AppDefinition& AppDefinition::operator=(AppDefinition&&) noexcept = default;
AppDefinition::~AppDefinition() = default;
bool AppDefinition::operator==(const AppDefinition&) const = default;

}  // namespace qv::def
