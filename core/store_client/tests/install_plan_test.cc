// The parts of an installation that need no store or server: which definition changes count as a
// change of declared parts, the body sent to the registry server, and the registry failures as the user
// sees them.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "core/state/json_same.h"
#include "core/store_client/install_plan.h"
#include "platform/json/writer.h"

namespace qv::store {
namespace {

// `extra` is pasted in just before the closing brace, so it must be empty or begin with a comma.
// Text that does not parse fails the test but still yields a default definition, so the remaining
// cases run.
def::AppDefinition definition(const std::string& extra) {
  auto d = codec::from_text<def::AppDefinition>(R"({"id":"calc","name":"C","requires":{"blocks":40,"modules":)"
                                                R"({"store":1,"storage":1}},"ui":{"type":"text","value":"x"})" +
                                                extra + "}");
  EXPECT_TRUE(d) << (d ? "" : d.error().message) << extra;
  return d ? *d : def::AppDefinition{};
}

TEST(DeclaredParts, WhatCountsAsAChange) {
  // The base has two permissions, a and b; the cases below keep, reorder, edit or drop them.
  const std::string two = R"(,"permissions":[{"module":"store","id":"a","label":"A"},)"
                          R"({"module":"store","id":"b","label":"B"}])";
  const def::AppDefinition base = definition(two);
  struct Case {
    const char* name;
    std::string extra;
    bool same;
  };
  // `same` is the expected verdict against the base. The order of permissions and a new
  // description do not count, while a label, a missing permission and an added storage section do.
  const Case cases[] = {
      {"the same", two, true},
      {"permissions in another order",
       R"(,"permissions":[{"module":"store","id":"b","label":"B"},{"module":"store","id":"a","label":"A"}])", true},
      {"another name and interface", two + R"(,"description":"new")", true},
      {"a changed label",
       R"(,"permissions":[{"module":"store","id":"a","label":"A2"},{"module":"store","id":"b","label":"B"}])", false},
      {"a permission less", R"(,"permissions":[{"module":"store","id":"a","label":"A"}])", false},
      {"a storage section",
       two + R"(,"storage":{"entries":[{"id":"p","key":"p","collection":false,"kind":"json","label":"P",)"
             R"("presentation":"settings","default":null}]})",
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::json_same(declared_parts(base), declared_parts(definition(c.extra))), c.same) << c.name;
  }
  // With nothing declared the five keys are still there, as an empty list and nulls, so a part
  // that appears later shows up as a changed value rather than a new key.
  EXPECT_EQ(json::to_string(declared_parts(definition(""))),
            R"({"permissions":[],"storage":null,"client":null,"worker":null,"agent":null})");
}

// Pins the request text itself, including the order of keys. The first half leaves `installed` and
// `replace` at their defaults, and the second turns the same plan into an update.
TEST(InstallRequest, BodyForAFirstInstallAndForAReplacingUpdate) {
  InstallPlan plan;
  plan.bundle.definition_json = R"({"id":"calc"})";
  plan.bundle.manifest_bytes = "{\"a\":1}";  // 7 bytes: Base64 ends in one "="
  plan.bundle.manifest_digest = "d1";
  plan.store_url = "https://public.test/";
  plan.store_app_id = "calc";
  plan.release = 3;
  // The definition travels as an escaped string, not as an object, and the one digest "d1" fills
  // both approved_digest and the origin's digest. Connections and replace are left out altogether,
  // and the expected version is null because nothing is installed. The 7 manifest bytes are two
  // groups of three with one byte over, hence the "==".
  EXPECT_EQ(codec::to_text(install_request(plan)),
            R"({"definition_json":"{\"id\":\"calc\"}","asset_uploads":[],"manifest_base64":"eyJhIjoxfQ==",)"
            R"("approved_digest":"d1","origin":{"store_url":"https://public.test/","store_app_id":"calc",)"
            R"("release":3,"digest":"d1"},"expected_current_version":null})");
  // Being installed is what turns expected_current_version from null into the plan's current
  // version, here 4.
  plan.installed = true;
  plan.current_version = 4;
  plan.replace = true;
  // An empty object is still a value: it is sent as "connections":{}, whereas the unset one above
  // was omitted.
  plan.bundle.connections = json::Value::object();
  // Now 8 bytes: two groups of three and two bytes over, so the Base64 text ends in a single "=".
  plan.bundle.manifest_bytes = "{\"a\":12}";
  const std::string text = codec::to_text(install_request(plan));
  EXPECT_NE(text.find(R"("manifest_base64":"eyJhIjoxMn0=")"), std::string::npos) << text;
  // The closing brace in the searched text also pins "replace" as the last key.
  EXPECT_NE(text.find(R"("connections":{},"expected_current_version":4,"replace":true})"), std::string::npos) << text;
}

TEST(RegistryInstallErrors, AsTheUserSeesThem) {
  core::RegistryError server;
  server.variant = core::RegistryError::Variant::Server;
  server.server.id = "REGISTRYINSTALL_ORIGIN_CONFLICT";
  server.server.message = "own";
  core::RegistryError unauthorized;
  unauthorized.variant = core::RegistryError::Variant::Unauthorized;
  core::RegistryError missing;
  missing.variant = core::RegistryError::Variant::NotFound;
  // Keeps the default variant, as `reset` below does; the filled-in `limit` is what sets the two
  // apart.
  core::RegistryError too_large;
  too_large.message = "HTTP 413";
  too_large.limit = core::RegistryLimit{"srv.example", 3 * 1024 * 1024, 413};
  core::RegistryError reset;
  reset.message = "connection reset";
  struct Case {
    const char* name;
    // A reference, so the errors built above have to outlive the table.
    const core::RegistryError& failure;
    bool installing;
    const char* id;
    const char* message;
    std::vector<std::string> details;
  };
  // The server's own error passes through with its id and message. The others get an id that
  // depends on `installing`, with the cause appended to the message. A size limit has its own id
  // only while installing; on removal the same failure is an ordinary one with "HTTP 413" as its
  // cause.
  const Case cases[] = {
      {"the server's own error", server, true, "REGISTRYINSTALL_ORIGIN_CONFLICT", "own", {}},
      {"401", unauthorized, true, "STORECLIENT_INSTALL_REGISTRY_FAILED",
       "앱 설치 요청을 서버에 전달하지 못했습니다. 서버 연결을 확인하세요. 원인: 인증이 만료되었습니다", {}},
      {"404 on removal", missing, false, "STORECLIENT_REMOVE_REGISTRY_FAILED",
       "앱 삭제 요청을 서버에 전달하지 못했습니다. 서버 연결을 확인하세요. 원인: 서버 경로를 찾을 수 없습니다", {}},
      {"413 while installing", too_large, true, "STORECLIENT_INSTALL_REQUEST_TOO_LARGE", nullptr,
       {"HTTP 413; host=srv.example"}},
      {"413 while removing", too_large, false, "STORECLIENT_REMOVE_REGISTRY_FAILED",
       "앱 삭제 요청을 서버에 전달하지 못했습니다. 서버 연결을 확인하세요. 원인: HTTP 413", {}},
      {"transport", reset, true, "STORECLIENT_INSTALL_REGISTRY_FAILED",
       "앱 설치 요청을 서버에 전달하지 못했습니다. 서버 연결을 확인하세요. 원인: connection reset", {}},
  };
  for (const Case& c : cases) {
    const CoreError e = map_registry_install_error(c.failure, c.installing, "calc");
    EXPECT_EQ(e.id, c.id) << c.name;
    // A null message means the text is not compared here; the one such case has its beginning
    // checked after the loop.
    if (c.message != nullptr) EXPECT_EQ(e.message, c.message) << c.name;
    EXPECT_EQ(e.details, c.details) << c.name;
  }
  const CoreError large = map_registry_install_error(too_large, true, "calc");
  // rfind with position 0 can match only at the very start, so this tests the prefix with the
  // app's id and leaves the rest of the wording open.
  EXPECT_EQ(large.message.rfind("“calc” 설치 요청 ", 0), 0u) << large.message;
}

}  // namespace
}  // namespace qv::store
