/*
 * Checks the JSON written for a registry app, above all its key order and how the two optional
 * install fields appear, by comparing only the start of the text.
 */
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "orchestrator/apps/records/registry_records.h"

namespace qv::storage {
namespace {

TEST(RegistryAppForm, OriginFirstOnlyWhenInstalled) {
  orch::RegistryApp app;
  app.app = {"notes", "Notes", 2, "c", "u", std::nullopt, std::nullopt};
  app.version.app_id = "notes";
  app.version.version = 2;
  app.version.created_at = "v";
  std::string text = codec::to_text(app);
  // rfind with start 0 can match only at offset 0, so this is a prefix test and the rest of
  // definition is left free.
  EXPECT_EQ(text.rfind(R"({"app":{"id":"notes","name":"Notes","current_version":2,"created_at":"c","updated_at":"u"},)"
                       R"("version":{"app_id":"notes","version":2,"definition":{)",
                       0),
            0u)
      << text;
  // Both fields were left out above while nullopt; once set they come before id.
  app.app.origin = decl::StoreOrigin{"https://s", "x", 3, "d"};
  app.app.installed_version = 2;
  EXPECT_EQ(codec::to_text(app.app).rfind(R"({"origin":{"store_url":"https://s","store_app_id":"x","release":3,)"
                                          R"("digest":"d"},"installed_version":2,"id":"notes")",
                                          0),
            0u);
}

}  // namespace
}  // namespace qv::storage
