// Storage keys, key templates, document paths, entry matching, and the file-name rule they use.
#include <gtest/gtest.h>

#include <string>

#include "contract/validation/file_names.h"
#include "contract/validation/storage_keys.h"
#include "contract/validation/tests/test_definitions.h"

namespace qv::validation {
namespace {

// Checks which storage keys, templates and document paths are accepted, which entry covers a key,
// and why a file name is refused. Long inputs are built by repetition so that they land exactly on
// a limit, and the next case goes just past it. The same key is put to the fixed-key and the
// collection match side by side. Reserved names tie the parts together: con and aux are refused as
// file names and also as segments of a path.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(StorageKeys, Templates) {
  // 64-byte segments joined by "/": 7 of them and a 55-byte one make 512 bytes.
  std::string t512 = repeat(repeat("a", 64) + "/", 7) + repeat("b", 56 - 1);
  ASSERT_EQ(t512.size(), 510u);
  // Seven times 65 bytes and 55 more make 510, so two bytes reach the limit. The last segment is
  // then 57 bytes long, so one more c breaks the total length and not the 64-byte segment limit.
  t512 += "cc";
  ASSERT_EQ(t512.size(), 512u);
  // The placeholder may stand for a segment once, and no segment may be empty.
  const std::vector<std::pair<std::string, bool>> cases = {
      {t512, true},
      {t512 + "c", false},
      {"", false},
      {"notes/{workspace_id}", true},
      {"{workspace_id}/{workspace_id}", false},
      {"Notes", false},
      {"notes/", false},
      {"a//b", false},
      {"data-1/x_y", true},
      {"a/{workspace}", false},
      {repeat("a", 65), false},
      {"a.b", false},
  };
  for (const auto& [t, ok] : cases) EXPECT_EQ(valid_storage_key_template(t), ok) << t;
}

TEST(StorageKeys, FixedAndCollectionKeys) {
  struct Case {
    std::string key_template, key;
    bool fixed, document;
  };
  // 1,024 bytes in segments of at most 128.
  const std::string doc1024 = repeat(repeat("a", 127) + "/", 7) + repeat("a", 128);
  // Seven segments of 127 bytes with their slashes and one of 128 make 1,024. The limit applies to
  // the part below the collection key, since the key with notes/ in front is longer and still
  // matches.
  ASSERT_EQ(doc1024.size(), 1024u);
  // The placeholder takes exactly one segment: ws-01 fits, WS01 does not, and a further segment
  // turns the key into a document path. No key here matches both ways.
  const std::vector<Case> cases = {
      {"settings/{workspace_id}", "settings/ws-01", true, false},
      {"settings/{workspace_id}", "settings/WS01", false, false},
      {"settings/{workspace_id}", "settings/ws-01/x", false, true},
      {"notes/{workspace_id}", "notes/w1/2024/a.md", false, true},
      {"notes/{workspace_id}", "notes/w1", true, false},
      {"notes", "notes/" + doc1024, false, true},
      {"notes", "notes/" + doc1024 + "a", false, false},
      {"notes", "notes/con.txt", false, false},
      {"notes", "notes/a.", false, false},
      {"notes", "notes/..", false, false},
      {"notes", "notes", true, false},
      {"Notes", "Notes", false, false},  // an invalid template matches nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(storage_key_matches_template(c.key_template, c.key), c.fixed) << c.key_template << " " << c.key;
    EXPECT_EQ(storage_collection_key_matches(c.key_template, c.key), c.document) << c.key_template << " " << c.key;
  }
  EXPECT_TRUE(valid_collection_document_path("notes/w1", "notes/w1/a"));
  // The prefix must end at a slash, so w1x is not below w1.
  EXPECT_FALSE(valid_collection_document_path("notes/w1", "notes/w1x/a"));
  EXPECT_FALSE(valid_collection_document_path("notes/w1", "notes/w1"));
  EXPECT_TRUE(valid_storage_key(doc1024));
  EXPECT_FALSE(valid_storage_key(doc1024 + "a"));
  // A segment of 200 bytes passes here, although document segments stop at 128.
  EXPECT_TRUE(valid_storage_path("a/" + repeat("b", 200) + "/c"));
  EXPECT_FALSE(valid_storage_path("a/aux/c"));
}

TEST(StorageKeys, OverlapAndEntryLookup) {
  EXPECT_TRUE(storage_prefixes_overlap("a/{workspace_id}", "a/b/c"));
  // The first argument is the prefix, so a shorter second key does not lie below it.
  EXPECT_FALSE(storage_prefixes_overlap("a/b", "a"));
  EXPECT_TRUE(storage_prefixes_overlap("{workspace_id}", "x"));
  EXPECT_FALSE(storage_prefixes_overlap("a/b", "a/c/d"));

  // All three entries can cover notes/today, so the flag and the entry order decide. With true,
  // the first entry is passed over and two comes before three.
  def::AppDefinition d = testing::read_definition(
      R"({"type":"text","value":"x"})",
      R"(,"storage":{"entries":[)"
      R"({"id":"one","key":"notes/today","kind":"json","schema":{"type":"string"},"default":"","label":"L","presentation":"hidden"},)"
      R"({"id":"two","key":"notes","collection":true,"kind":"md","default":"","label":"L","presentation":"hidden"},)"
      R"({"id":"three","key":"notes/today","collection":true,"kind":"md","default":"","label":"L","presentation":"hidden"}]})");
  const def::StorageEntryDecl* e = find_storage_entry_for_key(false, "notes/today", d);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->id, "one");  // the first covering entry
  e = find_storage_entry_for_key(true, "notes/today", d);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->id, "two");  // a collection covers its own key too
  EXPECT_EQ(find_storage_entry_for_key(false, "other", d), nullptr);
  EXPECT_EQ(find_storage_entry_for_key(false, "notes/today", testing::read_definition(R"({"type":"text","value":"x"})")),
            nullptr);
}

TEST(FileNames, Reasons) {
  const std::string forbidden = "이름에 \\ / : * ? \" < > | 는 쓸 수 없습니다.";
  const std::string trailing = "이름은 공백이나 점으로 끝날 수 없습니다.";
  const std::string reserved = "Windows가 예약한 이름이라 쓸 수 없습니다.";
  // The order of checks shows where two reasons apply: a tab with a trailing space gives the
  // forbidden text. Length counts UTF-16 units: 128 emoji of two units make 256 and fail, while
  // 127 make 254 and pass despite their 508 bytes. Reserved names are compared without regard to
  // case, on the part before the first dot with trailing spaces dropped, so "AUX .md" is refused
  // and x.con is not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "이름을 입력하세요."},
      {".", "쓸 수 없는 이름입니다."},
      {"..", "쓸 수 없는 이름입니다."},
      {"...", trailing},
      {"a:b", forbidden},
      {"a\\b", forbidden},
      {"a\tb ", forbidden},
      {"a\xC2\x85", forbidden},
      {"a ", trailing},
      {"a\xE3\x80\x80", ""},
      {repeat("a", 255), ""},
      {repeat("a", 256), "이름이 너무 깁니다."},
      {repeat("\xF0\x9F\x98\x80", 128), "이름이 너무 깁니다."},
      {repeat("\xF0\x9F\x98\x80", 127), ""},
      {"con", reserved},
      {"Con.txt", reserved},
      {"NUL.tar.gz", reserved},
      {"lpt9.log", reserved},
      {"AUX .md", reserved},
      {"CONSOLE", ""},
      {"COM10", ""},
      {"com0", ""},
      {"nul_", ""},
      {"x.con", ""},
  };
  for (const auto& [name, reason] : cases) {
    auto r = file_name_error(name);
    EXPECT_EQ(r ? std::string(*r) : std::string(), reason) << name;
  }
}

}  // namespace
}  // namespace qv::validation
