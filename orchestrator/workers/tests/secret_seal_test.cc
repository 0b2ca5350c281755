/*
 * Tests sealing from both ends: what a sealed value opens with, and which key files are accepted.
 * The first test seals one value and tries it, altered copies and a plain text in several places
 * through a table. The second follows one key file from its creation through a second load to its
 * refusal once its mode is opened up.
 */
#include "orchestrator/workers/secret_seal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/sql/tests/test_db.h"

namespace qv::workers {
namespace {

using sql::testing::TempFolder;

TEST(SecretSeal, RoundTripBindsThePlaceOfTheValue) {
  TempFolder dir;
  auto sealer = SecretSealer::from_key_file(dir.path() / "k.key");
  ASSERT_TRUE(sealer) << sealer.error();
  std::string sealed = sealer->seal("s3cret-값", "acct", "app", "token");
  EXPECT_EQ(sealed.rfind(kSealedPrefix, 0), 0u);
  EXPECT_EQ(sealed.find("s3cret"), std::string::npos);
  EXPECT_NE(sealed, sealer->seal("s3cret-값", "acct", "app", "token"));  // a fresh nonce each time

  struct Case {
    const char* name;
    std::string stored;
    const char* account;
    const char* secret;
    std::optional<std::string> opened;  // none: refused
  };
  std::string tampered = sealed;
  // The box ends with the tag, so the last character carries tag bits. Choosing between 'A' and
  // 'B' makes sure that the character really changes.
  tampered.back() = tampered.back() == 'A' ? 'B' : 'A';
  // "abc" is valid Base64 for two bytes, so "cut short" is refused by the minimum length and not
  // by the decoder.
  const Case cases[] = {
      {"same place", sealed, "acct", "token", "s3cret-값"},
      {"other account", sealed, "acct2", "token", std::nullopt},
      {"other secret", sealed, "acct", "key", std::nullopt},
      {"tampered", tampered, "acct", "token", std::nullopt},
      {"cut short", std::string(kSealedPrefix) + "abc", "acct", "token", std::nullopt},
      {"older plain value", "plain-value", "acct", "token", "plain-value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = sealer->open(c.stored, c.account, "app", c.secret);
    if (c.opened) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, *c.opened);
    } else {
      EXPECT_FALSE(r);
    }
  }
}

TEST(SecretSeal, KeyFileIsPrivateAndKept) {
  TempFolder dir;
  // The folder "data" does not exist yet, so the first load has to create it too.
  auto path = dir.path() / "data" / "k.key";
  std::string sealed;
  {
    auto first = SecretSealer::from_key_file(path);
    ASSERT_TRUE(first) << first.error();
    sealed = first->seal("v", "a", "b", "c");
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  auto again = SecretSealer::from_key_file(path);
  ASSERT_TRUE(again) << again.error();
  auto opened = again->open(sealed, "a", "b", "c");
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, "v");
  // A different key does not open it.
  EXPECT_FALSE(SecretSealer::ephemeral().open(sealed, "a", "b", "c"));

  ::chmod(path.c_str(), 0644);
  EXPECT_FALSE(SecretSealer::from_key_file(path));
  std::ofstream(dir.path() / "short.key") << "abc";
  ::chmod((dir.path() / "short.key").c_str(), 0600);
  // The file has mode 0600, so its 3 bytes are the reason for the refusal.
  EXPECT_FALSE(SecretSealer::from_key_file(dir.path() / "short.key"));
}

}  // namespace
}  // namespace qv::workers
