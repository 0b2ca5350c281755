#pragma once
// Reading definitions for the validation tests: a root with the given "ui" and extra root members.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "contract/definition/definition_parse.h"

namespace qv::validation::testing {

inline def::AppDefinition read_definition(const std::string& ui, const std::string& extra = "") {
  def::DefinitionResult r = def::parse_app_definition(R"({"id":"a","name":"A","requires":{"blocks":40})" + extra +
                                                      R"(,"ui":)" + ui + "}");
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : def::AppDefinition{};
}

// A root whose members other than "id", "name" and "ui" all come from `extra` (which starts with a comma).
inline def::AppDefinition read_definition_raw(const std::string& ui, const std::string& extra) {
  auto r = def::parse_app_definition(R"({"id":"a","name":"A")" + extra + R"(,"ui":)" + ui + "}");
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(*r) : def::AppDefinition{};
}

inline def::Block read_block(const std::string& ui) { return read_definition(ui).ui; }

}  // namespace qv::validation::testing
