// Reading permission declarations and data source declarations: named and positional forms,
// defaults, and the failure texts of their tags and fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contract/definition/permission.h"
#include "contract/definition/data_source.h"
#include "contract/definition/tests/block_test_helpers.h"

namespace qv::def {
namespace {

using testing::From;
using testing::read_from;

// Checks how tagged permission and source declarations are read, which defaults they get, how they
// fail and how they are written back. Failure tables go through a helper that reads each text
// twice, as a JSON value and as JSON text, and expects the same error from both. Success cases use
// a second helper that returns the declaration, so that its fields can be checked or two spellings
// compared for equality. The written form tests finish the circle by writing a declaration and
// reading the result again.
struct Case {
  const char* json;
  const char* error;  // "" when the declaration reads
};

// Declarations are read from the definition's JSON value; JSON text gives the same texts.
template <class T>
void expect_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    for (From from : {From::Value, From::Text}) {
      // A fresh object for each read keeps fields of an earlier row from leaking into this one.
      T decl;
      auto err = read_from(from, c.json, decl);
      // Names both the way of reading and the text in a failure, since the same row runs twice.
      SCOPED_TRACE(std::string(testing::from_name(from)) + ": " + c.json);
      // The first character is read directly, so a row for a successful read must carry an empty
      // string and not a null pointer.
      if (*c.error == 0) {
        EXPECT_EQ(err, std::nullopt);
      } else {
        // A fatal check returns from this helper, so the remaining rows are skipped once an
        // expected error does not appear. It also guards the dereference below.
        ASSERT_TRUE(err.has_value());
        EXPECT_EQ(*err, c.error);
      }
    }
  }
}

template <class T>
T read_ok(const char* json) {
  T decl;
  auto err = read_from(From::Value, json, decl);
  // Fatal checks need a function returning void, so this one only records the failure and the
  // declaration is returned regardless. A caller's std::get then throws if the wrong alternative
  // is held.
  EXPECT_EQ(err, std::nullopt) << json;
  return decl;
}

TEST(PermissionDecl, DefaultsAndForms) {
  // The tag stands third here, which shows that the object form does not depend on key order.
  auto files = std::get<FilesPermission>(
      read_ok<PermissionDecl>(R"({"id": "docs", "access": "readwrite", "module": "files", "label": "Docs"})"));
  EXPECT_EQ(files.access, FileAccess::Readwrite);
  // Scope was not given, so this is its default.
  EXPECT_EQ(files.scope, FilesScope::Folder);
  EXPECT_EQ(files.default_folder, std::nullopt);
  // In the array form the tag comes first and the fields follow in order: id, access, label. The
  // two left out, scope and default_folder, take the same defaults as in the object. Wrapping
  // files in the variant compares alternative and fields together.
  EXPECT_EQ(read_ok<PermissionDecl>(R"(["files", "docs", "readwrite", "Docs"])"), PermissionDecl(files));
  // An explicit null for the optional folder equals leaving it out.
  EXPECT_EQ(read_ok<PermissionDecl>(R"({"module": "files", "id": "docs", "access": "readwrite", "label": "Docs",
                                        "default_folder": null})"),
            PermissionDecl(files));

  // Here paths is required but may be empty, whereas access may be omitted and becomes read.
  auto http = std::get<HttpPermission>(
      read_ok<PermissionDecl>(R"({"module": "http", "id": "h", "label": "H", "base_url": "https://x", "paths": []})"));
  EXPECT_EQ(http.access, FileAccess::Read);
  EXPECT_TRUE(http.paths.empty());

  // The optional command may be cut from the end of the array.
  auto process = std::get<ProcessPermission>(read_ok<PermissionDecl>(R"(["process", "p", "P"])"));
  EXPECT_EQ(process.command, std::nullopt);
  auto store = read_ok<PermissionDecl>(R"({"module": "store", "id": "s", "label": "S"})");
  EXPECT_TRUE(std::holds_alternative<StorePermission>(store));
}

TEST(PermissionDecl, FailureTexts) {
  // Array lengths leave out the tag: ["files","d","read"] has three elements but reports 2, and
  // the row with six fields after its tag reports 6 against 5. With several fields absent, the
  // first in field order is named, so a files declaration without id and label reports id. A null
  // scope fails because scope has a default and is not optional, while default_folder takes null.
  // The module must be given by name; the number 0 is refused. Two allowed names are joined with
  // "or", longer lists start with "one of".
  expect_cases<PermissionDecl>({
      {R"(null)", "invalid type: null, expected internally tagged enum PermissionDecl"},
      {R"("files")", "invalid type: string \"files\", expected internally tagged enum PermissionDecl"},
      {R"({"id": "x"})", "missing field `module`"},
      {R"([])", "missing field `module`"},
      {R"({"module": "File"})",
       "unknown variant `File`, expected one of `files`, `connection`, `http`, `process`, `profiler`, `store`"},
      {R"({"module": 0, "id": "x", "label": "y"})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"module": "files", "id": "d", "label": "D"})", "missing field `access`"},
      {R"({"module": "files", "access": "read"})", "missing field `id`"},
      {R"({"module": "files", "id": "d", "access": "read", "label": "D", "scope": null})",
       "invalid type: null, expected string or map"},
      {R"({"module": "files", "id": "d", "access": "write", "label": "D"})",
       "unknown variant `write`, expected `read` or `readwrite`"},
      {R"({"module": "files", "id": "d", "access": "read", "label": "D", "default_folder": "home"})",
       "unknown variant `home`, expected one of `desktop`, `documents`, `downloads`, `pictures`, `music`, `videos`"},
      {R"({"module": "files", "id": "d", "access": "read", "label": "D", "module2": 1})",
       "unknown field `module2`, expected one of `id`, `access`, `label`, `scope`, `default_folder`"},
      {R"(["files", "d", "read"])", "invalid length 2, expected struct variant PermissionDecl::Files with 5 elements"},
      {R"(["files", "d", "read", "D", "folder", null, 6])", "invalid length 6, expected 5 elements in sequence"},
      {R"({"module": "store", "id": "s", "label": "S", "server": "x"})",
       "unknown field `server`, expected `id` or `label`"},
      {R"(["profiler", "p"])", "invalid length 1, expected struct variant PermissionDecl::Profiler with 2 elements"},
      {R"({"module": "http", "id": "h", "label": "H", "base_url": "u", "paths": "/a"})",
       "invalid type: string \"/a\", expected a sequence"},
      {R"({"module": "http", "id": "h", "label": "H", "base_url": "u", "paths": ["/a", 1]})",
       "invalid type: integer `1`, expected a string"},
      {R"(["http", "h", "H", "u"])", "invalid length 3, expected struct variant PermissionDecl::Http with 5 elements"},
      {R"({"module": "connection", "connection": "c", "access": "read", "label": "C"})", "missing field `id`"},
      {R"({"module": "connection", "id": "c", "access": "read", "label": "C"})", "missing field `connection`"},
      {R"({"module": "connection", "id": "c", "connection": "c", "label": "C"})", "missing field `access`"},
      {R"({"module": "connection", "id": "c", "connection": "c", "access": "read"})", "missing field `label`"},
      {R"(["connection", "c", "c", "read"])",
       "invalid length 3, expected struct variant PermissionDecl::Connection with 4 elements"},
      {R"({"module": "process", "id": "p", "label": "P", "command": 3})", "invalid type: integer `3`, expected a string"},
  });
}

TEST(SourceDecl, DefaultsAndStoreSources) {
  // Only the two required fields are given, so the checks below are all on defaults.
  auto request = std::get<RequestSource>(
      read_ok<SourceDecl>(R"({"kind": "request", "permission": "core_profiler", "path": "/snapshot"})"));
  EXPECT_TRUE(request.query.empty());
  EXPECT_EQ(request.format, SourceFormat::Json);
  EXPECT_EQ(request.refresh_secs, std::nullopt);
  EXPECT_FALSE(request.optional);

  // After the tag only the permission is required; the other four fields fall back to their
  // defaults.
  auto folder = std::get<FolderSource>(read_ok<SourceDecl>(R"(["folder", "docs"])"));
  EXPECT_EQ(folder.dir, std::nullopt);
  EXPECT_FALSE(folder.recursive);
  EXPECT_TRUE(folder.extensions.empty());

  // Both tags stand in the same object, in any place; the store tag may also be its index.
  auto app = read_ok<SourceDecl>(
      R"({"permission": "s", "store": "app", "server": {"state": "srv"}, "kind": "store", "id": {"expr": "$x"}})");
  // The next line takes the store source out of the variant and would throw if another alternative
  // were held.
  ASSERT_TRUE(std::holds_alternative<StoreSource>(app));
  EXPECT_TRUE(std::holds_alternative<AppStoreSource>(std::get<StoreSource>(app)));
  // Index 1 is app, since the store kinds are numbered from 0 in the order index, app, indexes.
  EXPECT_EQ(read_ok<SourceDecl>(R"({"kind": "store", "store": 1, "permission": "s", "server": {"state": "srv"},
                                    "id": {"expr": "$x"}})"),
            app);
  // In an array both tags come first, the outer and then the store kind, and the fields follow.
  EXPECT_EQ(read_ok<SourceDecl>(R"(["store", "app", "s", {"state": "srv"}, {"expr": "$x"}])"), app);
  // The fields of an index source are permission, server and refresh_secs in that order, so the 5
  // at the end is the refresh interval.
  EXPECT_EQ(read_ok<SourceDecl>(R"(["store", "index", "s", "https://a", 5])"),
            read_ok<SourceDecl>(R"({"kind": "store", "store": "index", "permission": "s", "server": "https://a",
                                    "refresh_secs": 5})"));
}

TEST(SourceDecl, FailureTexts) {
  // The names stand in the same order as the eight slots of the array form, as the written form of
  // a full request below confirms.
  const char* request_keys =
      "one of `permission`, `path`, `query`, `format`, `refresh_secs`, `page`, `watch`, `optional`";
  // The joined text of the row with the stray store key is a temporary string, and its pointer
  // stays valid only until this whole call ends. Moving the table into a named variable would
  // leave that pointer dangling. The store tag takes an index from 0 to 2: 3 is an invalid value
  // and -1 an invalid type, whereas kind takes no index at all. Lengths leave out both tags of a
  // store source, so ["store","indexes","p",[],1] reports 3. Null is fine for refresh_secs, page
  // and watch, but not for format, query or optional lists such as extensions.
  expect_cases<SourceDecl>({
      {R"(3)", "invalid type: integer `3`, expected internally tagged enum SourceDecl"},
      {R"({"permission": "p"})", "missing field `kind`"},
      {R"({"kind": "Request"})", "unknown variant `Request`, expected one of `request`, `store`, `file`, `folder`"},
      {R"({"kind": 1, "store": "app"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind": "store", "permission": "p", "server": "s"})", "missing field `store`"},
      {R"(["store"])", "missing field `store`"},
      {R"({"kind": "store", "store": 3, "permission": "p"})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind": "store", "store": "App", "permission": "p"})",
       "unknown variant `App`, expected one of `index`, `app`, `indexes`"},
      {R"({"kind": "store", "store": -1, "permission": "p"})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind": "request", "permission": "p", "path": "/", "store": "app"})",
       (std::string("unknown field `store`, expected ") + request_keys).c_str()},
      {R"({"kind": "request", "path": "/"})", "missing field `permission`"},
      {R"({"kind": "request", "permission": "p"})", "missing field `path`"},
      {R"({"kind": "request", "permission": "p", "path": "/", "refresh_secs": -1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"kind": "request", "permission": "p", "path": "/", "refresh_secs": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind": "request", "permission": "p", "path": "/", "refresh_secs": 1.5})",
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"kind": "request", "permission": "p", "path": "/", "refresh_secs": null, "page": null, "watch": null})", ""},
      {R"({"kind": "request", "permission": "p", "path": "/", "format": "xml"})",
       "unknown variant `xml`, expected `json` or `text`"},
      {R"({"kind": "request", "permission": "p", "path": "/", "format": {"text": null}})", ""},
      {R"({"kind": "request", "permission": "p", "path": "/", "format": null})",
       "invalid type: null, expected string or map"},
      {R"({"kind": "request", "permission": "p", "path": "/", "query": null})", "invalid type: null, expected a map"},
      {R"({"kind": "request", "permission": "p", "path": "/", "optional": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"kind": "request", "permission": "p", "path": "/", "page": {"param": "c"}})", "missing field `next`"},
      {R"({"kind": "request", "permission": "p", "path": "/", "watch": {"stream": "s", "on": [{"where": {}}]}})",
       "missing field `event`"},
      {R"(["request", "p"])", "invalid length 1, expected struct variant SourceDecl::Request with 8 elements"},
      {R"(["request", "p", "/", {}, "json", null, null, null, false, 9])",
       "invalid length 9, expected 8 elements in sequence"},
      {R"({"kind": "file", "permission": "p"})", "missing field `path`"},
      {R"(["file", "p"])", "invalid length 1, expected struct variant SourceDecl::File with 4 elements"},
      {R"({"kind": "folder", "permission": "p", "extensions": null})", "invalid type: null, expected a sequence"},
      {R"({"kind": "folder", "permission": "p", "recursive": 1})", "invalid type: integer `1`, expected a boolean"},
      {R"(["folder"])", "invalid length 0, expected struct variant SourceDecl::Folder with 5 elements"},
      {R"({"kind": "store", "store": "app", "permission": "p", "server": "s"})", "missing field `id`"},
      {R"({"kind": "store", "store": "indexes", "permission": "p", "server": "s"})",
       "unknown field `server`, expected `permission` or `servers`"},
      {R"(["store", "indexes", "p", []])", ""},
      {R"(["store", "indexes", "p", [], 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["store", "index", "p"])", "invalid length 1, expected struct variant StoreSource::Index with 3 elements"},
  });
}

// Written forms: the tag first; a store source names both tags; empty lists and maps, false flags
// and absent optional values of a source are left out.
TEST(SourceDecl, WrittenForms) {
  // Defaults are not all treated alike when written: format appears even when it is json and
  // recursive even when false, while a false optional, an empty query and empty extensions are
  // dropped. The required servers list is written even when empty. A store kind given as index 1
  // comes back by its name, app.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"permission": "p", "path": "/a", "kind": "request", "query": {}, "optional": false})",
       R"({"kind":"request","permission":"p","path":"/a","format":"json"})"},
      {R"(["request", "p", "/a", {"q": {"state": "q"}}, "text", 5, null, null, true])",
       R"({"kind":"request","permission":"p","path":"/a","query":{"q":{"state":"q"}},"format":"text",)"
       R"("refresh_secs":5,"optional":true})"},
      {R"(["store", 1, "s", "https://x", {"expr": "$a"}])",
       R"({"kind":"store","store":"app","permission":"s","server":"https://x","id":{"expr":"$a"}})"},
      {R"({"kind": "store", "store": "indexes", "permission": "s", "servers": []})",
       R"({"kind":"store","store":"indexes","permission":"s","servers":[]})"},
      {R"(["folder", "d", null, false, []])", R"({"kind":"folder","permission":"d","recursive":false})"},
      {R"(["file", "d", "a.json"])", R"({"kind":"file","permission":"d","path":"a.json","format":"json"})"},
  };
  for (const auto& [in, out] : cases) {
    SourceDecl decl = read_ok<SourceDecl>(in);
    // Compares the exact text, so the order of keys matters as well as their values.
    EXPECT_EQ(codec::to_text(decl), out) << in;
    // Reading the written text must give an equal declaration, which proves that whatever was left
    // out is restored by a default.
    EXPECT_EQ(read_ok<SourceDecl>(out), decl) << out;
  }
}

TEST(PermissionDecl, WrittenForms) {
  // Default values are dropped here: scope for files and access for http do not appear, though
  // both are set after reading. The tag moves to the front wherever it stood in the input, and an
  // empty paths list is kept because the field is required.
  const std::pair<const char*, const char*> cases[] = {
      {R"(["files", "d", "read", "D"])",
       R"({"module":"files","id":"d","access":"read","label":"D"})"},
      {R"({"label": "P", "module": "process", "id": "p"})", R"({"module":"process","id":"p","label":"P"})"},
      {R"(["http", "h", "H", "https://x", []])",
       R"({"module":"http","id":"h","label":"H","base_url":"https://x","paths":[]})"},
  };
  for (const auto& [in, out] : cases) {
    PermissionDecl decl = read_ok<PermissionDecl>(in);
    EXPECT_EQ(codec::to_text(decl), out) << in;
    // This fails if a field is dropped whose value the reader would not fill in again.
    EXPECT_EQ(read_ok<PermissionDecl>(out), decl) << out;
  }
}

}  // namespace
}  // namespace qv::def
