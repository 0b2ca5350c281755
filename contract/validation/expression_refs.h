#pragma once
// What an expression text reads, found by byte scans without parsing it: data sources
// ("$data.<id>", "$data_meta.<id>"), storage entries ("$storage.<id>", "$storage_meta.<id>"),
// window state keys ("$state.<key>") and the installed apps ("$apps").

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::validation {

// The names after each occurrence of `prefix` (runs of [a-z0-9_]), distinct, in order of first
// occurrence. Nothing before the prefix is looked at; string literals and comments count.
std::vector<std::string> collect_prefixed_refs(std::string_view text, std::string_view prefix);
// The same names visited in the same order, as views into `text`, without copying them.
void each_prefixed_ref(std::string_view text, std::string_view prefix, const std::function<void(std::string_view)>& visit);

std::vector<std::string> collect_data_refs(std::string_view text);
std::vector<std::string> collect_data_meta_refs(std::string_view text);
std::vector<std::string> collect_storage_refs(std::string_view text);
std::vector<std::string> collect_storage_meta_refs(std::string_view text);

// The state keys read, distinct and sorted by bytes; none when the expression reads the state as
// a whole ("$state" alone, "$state[...]", "$state.1x"). Comments and string literals are skipped.
std::optional<std::vector<std::string>> collect_state_refs(std::string_view text);

// True when "$apps" is read outside comments and string literals ("$appsList" is another name).
bool expr_refers_to_apps(std::string_view text);

// True when "$data" or "$data_meta" is read as a whole (not followed by a name or ".").
bool refers_to_whole_data(std::string_view text);

}  // namespace qv::validation
