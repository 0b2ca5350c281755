#pragma once
// Apps and app versions for core tests, read through the records' own reader so that every
// definition used here is one the core accepts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "contract/codec/codec.h"
#include "contract/registry/app_records.h"

namespace qv::core::testing {

inline registry::App test_app(std::string id, std::uint32_t current_version, std::string name = "") {
  registry::App a;
  a.name = name.empty() ? "App " + id : std::move(name);
  a.id = std::move(id);
  a.current_version = current_version;
  a.created_at = a.updated_at = "2026-01-01T00:00:00Z";
  return a;
}

// `members`: further members of the definition, written as they stand in its object ("" for none);
// a plain "requires" is added unless they bring their own.
inline registry::AppVersion test_app_version(std::string app_id, std::uint32_t version, std::string_view members = "") {
  std::string text = R"({"id":")" + app_id + R"(","name":"A","ui":{"type":"text","value":"x"})";
  if (members.find("\"requires\"") == std::string_view::npos) text += R"(,"requires":{"blocks":4})";
  if (!members.empty()) text += "," + std::string(members);
  text += "}";
  auto definition = codec::from_text<def::AppDefinition>(text);
  EXPECT_TRUE(definition) << (definition ? "" : definition.error().message) << " in " << text;
  registry::AppVersion v;
  v.app_id = std::move(app_id);
  v.version = version;
  if (definition) v.definition = std::move(*definition);
  v.created_at = "2026-01-01T00:00:00Z";
  return v;
}

}  // namespace qv::core::testing
