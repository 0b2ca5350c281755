/*
 * Turns the estimated request rates of a definition into warning texts for targets over the
 * default screen's budget.
 */
#include "contract/validation/call_rate_warnings.h"

#include <cstdio>

#include "contract/validation/source_reads.h"

namespace qv::validation {

std::vector<std::string> default_screen_call_rate_warnings(const def::AppDefinition& definition) {
  std::vector<std::string> warnings;
  for (const RequestRate& rate : estimate_request_rates(definition)) {
    // The unrounded rate is compared: exactly 6.0 passes, while 6.04 warns although it prints as
    // "6.0".
    if (rate.default_per_minute <= kDefaultScreenCallBudget) continue;
    char per_minute[64];
    std::snprintf(per_minute, sizeof per_minute, "%.1f", rate.default_per_minute);
    warnings.push_back(rate.key + ": 기본 화면에서 분당 " + per_minute +
                       "회 호출합니다. 묶음 요청을 찾거나 refresh_secs를 늘리십시오(기준 분당 6회).");
  }
  return warnings;
}

}  // namespace qv::validation
