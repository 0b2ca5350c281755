// What expression texts read: prefixed names, state keys, the apps list, all data at once.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contract/validation/expression_refs.h"

namespace qv::validation {
namespace {

using Names = std::vector<std::string>;

// These scans look at plain text, not at parsed expressions, so a prefix counts inside quotes
// ('$data.x' gives x) and straight after another character (x$storage.notes gives notes). An
// uppercase first letter or a bracket after the dot gives no name, and $storage_meta.a is no
// $storage read because the dot must follow the prefix directly.
TEST(ExpressionRefs, PrefixedNames) {
  struct Case {
    std::vector<std::string> (*scan)(std::string_view);
    const char* text;
    Names names;
  };
  // Names come back once, in order of first appearance: b, a, b gives b, a. In $data.$data.a the
  // first prefix finds no name, and the scan still has to pick up the second one.
  const Case cases[] = {
      {collect_storage_refs, "$storage.b + $storage.a + $storage.b", {"b", "a"}},
      {collect_storage_refs, "$storage.", {}},
      {collect_storage_refs, "$storage.Notes", {}},
      {collect_storage_refs, "$storage.(x)", {}},
      {collect_storage_refs, "x$storage.notes", {"notes"}},
      {collect_storage_refs, "$storage.my_list.items", {"my_list"}},
      {collect_storage_refs, "$storage_meta.a", {}},
      {collect_storage_meta_refs, "$storage.a", {}},
      {collect_storage_meta_refs, "$storage_meta.a2 & $storage_meta.a2", {"a2"}},
      {collect_data_refs, "'$data.x'", {"x"}},
      {collect_data_refs, "$data.Users", {}},
      {collect_data_refs, "$data_meta.a & $data.b", {"b"}},
      {collect_data_meta_refs, "$data.a & $data_meta.b", {"b"}},
      {collect_data_refs, "$data.$data.a", {"a"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.scan(c.text), c.names) << c.text;
}

// Unlike the prefix scans above, this one skips strings and comments. An unterminated quote or
// comment hides the rest of the text, and an escaped quote does not close its string.
TEST(ExpressionRefs, StateKeys) {
  // nullopt means $state is read with no key that can be named, as in $state[0] or $state.1x; an
  // empty list means it is not read at all. Keys come back sorted and without repeats: b, a, b
  // gives a, b.
  const std::vector<std::pair<std::string, std::optional<Names>>> cases = {
      {"$state.b & $state.a & $state.b", Names{"a", "b"}},
      {"$state", std::nullopt},
      {"$state.1x", std::nullopt},
      {"$state.", std::nullopt},
      {"$state[0]", std::nullopt},
      {"($state)", std::nullopt},
      {"$states.a", Names{}},
      {"/* $state */ $state.k", Names{"k"}},
      {"/* $state", Names{}},
      {"\"$state\" & $state.a", Names{"a"}},
      {"'it\\'s $state' & $state._x", Names{"_x"}},
      {"\"unterminated $state", Names{}},
      {"$state.A1.b", Names{"A1"}},
  };
  for (const auto& [text, keys] : cases) EXPECT_EQ(collect_state_refs(text), keys) << text;
}

TEST(ExpressionRefs, AppsAndWholeData) {
  // $apps has to end where the name ends: $apps.name and $apps[0] read the list, $apps_x and
  // $appsList are other variables.
  const std::vector<std::pair<std::string, bool>> apps = {
      {"$apps", true}, {"'$apps'", false}, {"$apps_x", false}, {"$apps.name", true},
      {"$apps[0]", true}, {"$appsList", false}, {"/* $apps */ 1", false}, {"/* $apps", false},
  };
  for (const auto& [text, reads] : apps) EXPECT_EQ(expr_refers_to_apps(text), reads) << text;
  // One read without a field is enough, so $data.a & $data is true, and so is a bare $data_meta.
  // Quoted text counts here, although it does not for $apps.
  const std::vector<std::pair<std::string, bool>> whole = {
      {"$data.a & $data", true}, {"$data_meta.a", false}, {"$data_meta", true}, {"$data[0]", true},
      {"$data)", true},          {"$data.users", false},  {"$database", false}, {"'$data'", true},
  };
  for (const auto& [text, reads] : whole) EXPECT_EQ(refers_to_whole_data(text), reads) << text;
}

}  // namespace
}  // namespace qv::validation
