/*
 * Decides whether literal values in a definition are well formed: date and time texts, and lists
 * of choices. The text checks settle length and separators first, then read the digit groups
 * through one helper that relies on that order. The list check stops at the first fault and quotes
 * the bad value as a shortened excerpt, while the search for descriptions follows nested groups.
 */
#include "contract/definition/input_options.h"

#include "contract/error/catalogue_gen.h"
#include "platform/json/writer.h"
#include "platform/text/utf8.h"

namespace qv::def {
namespace {

// The caller must make sure that `s` reaches from + n, as the index is not checked. Only ASCII
// digits pass, so a sign or a space fails.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    // 2000 is a leap year through the 400 rule; 1900 is not, so its February has 28 days.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

}  // namespace

bool is_valid_date_text(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  int year = 0, month = 0, day = 0;
  if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day)) return false;
  // The month must be in range before days_in_month uses month - 1 as an index.
  if (year == 0 || month < 1 || month > 12) return false;
  return day >= 1 && day <= days_in_month(year, month);
}

bool is_valid_time_text(std::string_view s) {
  if (s.size() != 5 || s[2] != ':') return false;
  int hour = 0, minute = 0;
  if (!digits(s, 0, 2, hour) || !digits(s, 3, 2, minute)) return false;
  return hour <= 23 && minute <= 59;
}

std::string json_value_excerpt(const json::Value& value) {
  std::string text = json::to_string(value);
  // The cut is measured in characters but applied as a byte length, so a multi-byte character is
  // not split.
  text.resize(text::cut_chars(text, 120).size());
  return text;
}

Result<void, CoreError> check_input_options_value(std::string_view path, const json::Value& options) {
  if (!options.is_array()) return Err(err_app_input_options_array_invalid(path, json_value_excerpt(options)));
  std::uint64_t n = 0;
  for (const json::Value& item : options.items()) {
    // Items are counted from 1 in messages.
    ++n;
    // A plain string is a whole choice; an object needs both "value" and "label" as strings.
    if (item.is_string()) continue;
    if (!item.is_object()) return Err(err_app_input_options_item_invalid(path, n, json_value_excerpt(item)));
    for (std::string_view key : {"value", "label"}) {
      const json::Value* v = item.find(key);
      if (v == nullptr) return Err(err_app_input_options_key_missing(path, n, key));
      if (!v->is_string()) return Err(err_app_input_options_key_not_string(path, n, key, json_value_excerpt(*v)));
    }
    if (const json::Value* d = item.find("description"); d != nullptr && !d->is_string()) {
      return Err(err_app_input_options_key_not_string(path, n, "description", json_value_excerpt(*d)));
    }
  }
  return Ok();
}

bool options_have_description(const json::Value& value) {
  if (value.is_object()) {
    if (value.contains("description")) return true;
    // Only "options" is followed downwards, so a description nested under another key does not
    // count.
    if (const json::Value* nested = value.find("options")) return options_have_description(*nested);
    return false;
  }
  if (value.is_array()) {
    for (const json::Value& e : value.items()) {
      if (options_have_description(e)) return true;
    }
  }
  return false;
}

}  // namespace qv::def
