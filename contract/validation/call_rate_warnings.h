#pragma once
// The call budget of an app's default screen: at most 6 calls per minute to any one server or
// connection. Each target above it gives one warning text, for agents that upload or preview the app.

#include <string>
#include <vector>

#include "contract/definition/app_definition.h"

namespace qv::validation {

inline constexpr double kDefaultScreenCallBudget = 6.0;  // calls per minute per target

// "<target>: 기본 화면에서 분당 <rate with one decimal>회 호출합니다. ..." for every target whose rate on
// the default screen is strictly above the budget, in the order of `estimate_request_rates`.
std::vector<std::string> default_screen_call_rate_warnings(const def::AppDefinition& definition);

}  // namespace qv::validation
