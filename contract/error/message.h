#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qv {

// Replaces each "{}" of `tmpl`, in order, by the next value; values are inserted as they are.
// A placeholder without a value is left empty; extra values are ignored.
std::string fill_template(std::string_view tmpl, std::span<const std::string_view> values);

}  // namespace qv
