// Storing and resetting a connection's login: the core's copy and "logins.json" change together.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/state/core.h"
#include "core/state_files/connection_logins.h"
#include "core/state_files/login_store.h"
#include "platform/testing/temp_dir.h"

namespace qv::core {
namespace {

namespace fs = std::filesystem;

class NoStateFiles : public StateWriter {
 public:
  Result<void, CoreError> write(const CoreState&, ChangeMarks) override { return Ok(); }
};

struct Folder : test_support::TempDir {
  Folder() : test_support::TempDir("qv-login-store") {}
};

TEST(LoginStore, ResetLeavesOnlyTheIssuer) {
  Folder folder;
  Core core(CoreState{}, std::make_unique<NoStateFiles>());
  core.set_data_dir(folder.path);
  const LoginEntry full{"https://old.example", "client", 8123, "mail.read", "access", "refresh", 1700000000};
  ASSERT_TRUE(store_login(core, "mail", full));
  ASSERT_TRUE(store_login(core, "calendar", full));

  struct Case {
    const char* name;
    const char* key;
    const char* issuer;
  } cases[] = {
      {"a login with tokens", "mail", "https://new.example"},
      {"a key without a login yet", "files", "https://files.example"},
  };
  for (const Case& c : cases) {
    reset_login(core, c.key, c.issuer);
    LoginEntry bare;
    bare.issuer = c.issuer;
    EXPECT_EQ(core.logins().at(c.key), bare) << c.name;
    auto stored = load_logins(folder.path);
    ASSERT_TRUE(stored && stored->value.count(c.key)) << c.name;
    EXPECT_EQ(stored->value.at(c.key), bare) << c.name;
  }
  // The other login is left as it was, in memory and in the file (tokens protected at rest, opened again).
  EXPECT_EQ(core.logins().at("calendar"), full);
  EXPECT_EQ(load_logins(folder.path)->value.at("calendar"), full);
}

TEST(LoginStore, AFailedWriteKeepsTheEntryAndResetSaysNothing) {
  Folder folder;
  Core core(CoreState{}, std::make_unique<NoStateFiles>());
  core.set_data_dir(folder.path / "missing" / "deeper");  // a folder that is not there
  LoginEntry e;
  e.issuer = "https://id.example";
  EXPECT_FALSE(store_login(core, "mail", e));
  EXPECT_EQ(core.logins().at("mail"), e);
  reset_login(core, "mail", "https://other.example");
  EXPECT_EQ(core.logins().at("mail").issuer, "https://other.example");
}

// Before the connections feature attaches, a refused refreshed token drops the tokens of its login, in
// memory and in the file, and keeps the registration the next login reuses; a token that is no longer
// the stored one changes nothing.
TEST(ConnectionLogins, InvalidationDropsOnlyTheTokensOfTheRefusedLogin) {
  Folder folder;
  Core core(CoreState{}, std::make_unique<NoStateFiles>());
  core.set_data_dir(folder.path);
  const LoginEntry full{"https://id.example", "client", 8123, "mail.read", "access", "refresh", 4102444800};
  ASSERT_TRUE(store_login(core, "mail", full));
  auto logins = connection_logins(core);
  EXPECT_EQ(logins->login_access_token("mail", std::nullopt)->value_or(""), "access");
  EXPECT_FALSE(logins->refresh_login("mail", "access")->has_value());  // nothing renews without the feature

  logins->logins_invalidate("mail", "an older token");
  EXPECT_EQ(core.logins().at("mail"), full);

  logins->logins_invalidate("mail", "access");
  const LoginEntry registration{"https://id.example", "client", 8123, "mail.read", {}, {}, {}};
  EXPECT_EQ(core.logins().at("mail"), registration);
  EXPECT_EQ(load_logins(folder.path)->value.at("mail"), registration);
  EXPECT_FALSE(logins->login_access_token("mail", std::nullopt)->has_value());
}

TEST(ConnectionLogins, AnExpiredOrMissingTokenIsNoLogin) {
  Core core(CoreState{}, std::make_unique<NoStateFiles>());
  Logins stored;
  stored["past"] = LoginEntry{"https://id.example", {}, {}, {}, "old", {}, 1};
  stored["empty"] = LoginEntry{"https://id.example", {}, {}, {}, "", {}, {}};
  stored["lasting"] = LoginEntry{"https://id.example", {}, {}, {}, "kept", {}, {}};
  core.set_logins(stored);
  auto logins = connection_logins(core);
  for (const char* name : {"past", "empty", "unknown"})
    EXPECT_FALSE(logins->login_access_token(name, std::nullopt)->has_value()) << name;
  EXPECT_EQ(logins->login_access_token("lasting", std::nullopt)->value_or(""), "kept");
}

}  // namespace
}  // namespace qv::core
