#pragma once
// Whether two JSON values are the same for change detection: kinds must match (a non-negative
// integer, a negative integer and a float are three kinds, so 1 and 1.0 differ), floats compare by
// value (0.0 equals -0.0), arrays pairwise in order, objects by their members whatever their order.

#include <map>
#include <string>

#include "platform/json/value.h"

namespace qv::core {

bool json_same(const json::Value& a, const json::Value& b);
bool json_map_same(const std::map<std::string, json::Value>& a, const std::map<std::string, json::Value>& b);

}  // namespace qv::core
