// A refused storage write (HTTP 409) as the core turns it into the call's error: the server's error
// with the current revision as its last detail, the conflict error of the core when the server sent
// none, and a body that does not read as a conflict reported as an unreadable reply.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/registry/registry_error_form.h"

namespace qv::core {
namespace {

class ConflictAnswer : public RegistryClient {
 public:
  explicit ConflictAnswer(std::string body) : body_(std::move(body)) {}
  Result<HttpReply, std::string> exchange(const HttpExchange&) override {
    HttpReply r;
    r.status = 409;
    r.body = body_;
    return r;
  }

 private:
  std::string body_;
};

// "<id> <details joined by |>" for an error of the server or the core, else the failure's form.
std::string refused(std::string body) {
  ConflictAnswer c(std::move(body));
  auto r = c.storage_request("http://h:1", "t", "PUT", "app", "items/x", std::nullopt, std::nullopt, std::nullopt);
  if (r) return "accepted";
  const RegistryError& e = r.error();
  if (e.variant != RegistryError::Variant::Server) return registry_error_form(e);
  std::string out = e.server.id.value_or("-");
  for (std::size_t i = 0; i < e.server.details.size(); ++i) out += (i ? "|" : " ") + e.server.details[i];
  return out;
}

TEST(StorageConflictReply, BodiesAndTheErrorsTheyGive) {
  const std::string server_error =
      R"({"id":"STORAGE_REVISION_CONFLICT","code":"conflict","message":"m","details":["a","current_revision=old","b"]})";
  // The detail is the reader's own text.
  const std::string unreadable = R"(Failure { stage: Read, detail: ")";
  struct Case {
    const char* name;
    std::string body;
    std::string want;  // exact, or the start of a failure's form
  } cases[] = {
      {"nothing known", "{}", "STORAGE_SERVER_WRITE_CONFLICT current_revision=null"},
      {"no revision and no error", R"({"current_revision":null})", "STORAGE_SERVER_WRITE_CONFLICT current_revision=null"},
      {"a revision without error", R"({"current_revision":"r7","trace":{"x":[1]}})",
       "STORAGE_SERVER_WRITE_CONFLICT current_revision=r7"},
      {"one text as an array", R"(["r7"])", "STORAGE_SERVER_WRITE_CONFLICT current_revision=r7"},
      {"the server's error keeps its other details in order", R"({"current_revision":"r9","error":)" + server_error + "}",
       "STORAGE_REVISION_CONFLICT a|b|current_revision=r9"},
      {"the server's error without revision", R"({"current_revision":null,"error":)" + server_error + "}",
       "STORAGE_REVISION_CONFLICT a|b|current_revision=null"},
      {"an empty array", "[]", unreadable + "invalid length 0, expected struct StorageConflict with 2 elements"},
      {"a revision as a number", R"({"current_revision":5})", unreadable + "invalid type: integer `5`, expected a string"},
      {"an error of no known kind", R"({"current_revision":"r","error":{"code":"Conflict","message":"m"}})",
       unreadable + "unknown variant `Conflict`"},
      {"the revision twice", R"({"current_revision":"r","current_revision":"s"})",
       unreadable + "duplicate field `current_revision`"},
      {"not JSON", "conflict", unreadable + "expected value"},
  };
  for (const Case& c : cases) {
    const std::string got = refused(c.body);
    EXPECT_EQ(got.substr(0, c.want.size()), c.want) << c.name << ": " << got;
  }
}

}  // namespace
}  // namespace qv::core
