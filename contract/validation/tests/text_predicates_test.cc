// The text predicates of the checks: request and relative paths, public HTTPS origins, URL path
// allow-lists, template placeholders, item-menu owners, variable mentions, icon names and the shell's
// supported record.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "contract/codec/codec.h"
#include "contract/validation/icon_names.h"
#include "contract/validation/path_safety.h"
#include "contract/validation/references.h"
#include "contract/validation/supported.h"
#include "platform/json/reader.h"

namespace qv::validation {
namespace {

// Pins the small text checks that the validators build on, mostly with literal inputs next to the
// expected answer. The path, origin and template tests concentrate on near misses, such as
// percent-encoded dots or a stray brace, where a loose check would let a value through. The later
// tests tie icon names and the supported record to fixed numbers, so those have to be updated here
// when the lists grow.
TEST(TextPredicates, SafeRequestPath) {
  struct Case {
    const char* path;
    bool safe;
  };
  // Encoded forms are judged by what they decode to: "/a%2f..%2fb" hides a ".." segment and is
  // refused, while "/a%2fb" is accepted. The no-break space literal is split in two because the
  // letter b would otherwise be read as a further hex digit of the escape.
  const Case cases[] = {
      {"/", true},           {"", false},          {"api", false},          {"//", false},
      {"/a?b", false},       {"/a#b", false},      {"/a\\b", false},        {"/a b", false},
      {"/a%00", false},      {"/a/%2E%2E/b", false}, {"/a/%2e%2E", false},  {"/a%2f..%2fb", false},
      {"/a%2fb", true},      {"/a//b", true},      {"/a%20b", true},        {"/a/", true},
      {"/a/../b", false},    {"/./a", false},      {"/a\xC2\xA0" "b", false}, {"/..%5c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_safe_request_path(c.path), c.safe) << c.path;
}

TEST(TextPredicates, ValidRelativePath) {
  EXPECT_TRUE(is_valid_relative_path("notes/today.md", false));
  EXPECT_TRUE(is_valid_relative_path("", true));
  EXPECT_FALSE(is_valid_relative_path("", false));
  // The flag is true here to show that it admits only the empty path; an empty segment, as in "a/"
  // or "a//b", is still refused.
  for (const char* bad : {"/a", "a/", "a//b", "a/./b", "a/../b", "a:b", "a\\b", ".", ".."}) {
    EXPECT_FALSE(is_valid_relative_path(bad, true)) << bad;
  }
  // Dots are refused only as a whole segment; a longer name may begin with them.
  EXPECT_TRUE(is_valid_relative_path(".b/..b", false));
}

TEST(TextPredicates, PublicHttpsOrigin) {
  // The default port is no port of the parsed URL.
  for (const char* ok : {"https://example.com", "https://example.com/", "HTTPS://EXAMPLE.COM", "https://a.b-c.io",
                         "https://example.com:443", "https://bücher.example"}) {
    EXPECT_TRUE(is_public_https_origin(ok)) << ok;
  }
  for (const char* bad : {"http://example.com", "https://localhost", "https://api.localhost", "https://127.0.0.1",
                          "https://[::1]", "https://example.com:8443", "https://u@example.com", "https://u:p@example.com",
                          "https://example.com/x", "https://example.com/.", "https://example.com//", "https://example.com?q",
                          "https://example.com#f", "https://exa mple.com", " https://example.com", "https://", "example.com",
                          "https://0x7f.1", "https://xn--a.com/.."}) {
    EXPECT_FALSE(is_public_https_origin(bad)) << bad;
  }
}

TEST(TextPredicates, PathAllowed) {
  // An entry that ends in a slash covers what lies below it, and "/api" without the slash is not
  // covered.
  std::vector<std::string> prefix{"/api/"};
  EXPECT_TRUE(path_allowed(prefix, "/api/"));
  EXPECT_TRUE(path_allowed(prefix, "/api/items/7"));
  EXPECT_FALSE(path_allowed(prefix, "/api"));
  EXPECT_FALSE(path_allowed(prefix, "/other/items"));
  EXPECT_FALSE(path_allowed(prefix, "/api/%2E%2E/x"));
  // Stricter than is_safe_request_path, which accepts an encoded slash; here an encoded slash or
  // percent sign is refused even below an allowed prefix.
  EXPECT_FALSE(path_allowed(prefix, "/api/%2f"));
  EXPECT_FALSE(path_allowed(prefix, "/api/a%25b"));
  EXPECT_TRUE(path_allowed(prefix, "/api/a%20b"));
  std::vector<std::string> exact{"/api/items"};
  EXPECT_TRUE(path_allowed(exact, "/api/items"));
  EXPECT_FALSE(path_allowed(exact, "/api/items/7"));
  // The single slash ends in a slash too, yet it allows only itself and does not open the whole
  // site.
  EXPECT_TRUE(path_allowed({"/"}, "/"));
  EXPECT_FALSE(path_allowed({"/"}, "/x"));
  // An entry without a leading slash matches nothing, not even the same text.
  EXPECT_FALSE(path_allowed({"api/"}, "api/"));
  EXPECT_FALSE(path_allowed({"/API/"}, "/api/x"));
}

TEST(TextPredicates, TemplatePlaceholders) {
  const std::string unclosed = "닫히지 않은 template 자리표시자가 있습니다";
  const std::string name = "template은 {workspace.id}와 {workspace.name}만 쓸 수 있습니다";
  const std::string unmatched = "짝이 맞지 않는 template 괄호가 있습니다";
  struct Case {
    const char* text;
    std::string fault;  // empty: well formed
  };
  // The first fault from the left is reported: "{other} {" gives the name fault, not the unclosed
  // one. In "{{workspace.id}" the name read is "{workspace.id", so that is a name fault as well,
  // whereas "{workspace.id}}" closes properly and leaves one brace unmatched.
  const Case cases[] = {
      {"", ""},
      {"plain", ""},
      {"{workspace.id} and {workspace.name}{workspace.id}", ""},
      {"a { b", unclosed},
      {"a } b", unmatched},
      {"{workspace.title}", name},
      {"{Workspace.id}", name},
      {"{ workspace.id }", name},
      {"{}", name},
      {"{{workspace.id}", name},
      {"{workspace.id}}", unmatched},
      {"} {workspace.id}", unmatched},
      {"{other} {", name},
  };
  for (const Case& c : cases) {
    auto placeholders = check_template_placeholders(c.text);
    EXPECT_EQ(placeholders ? std::string() : std::string(placeholders.error()), c.fault) << c.text;
  }
}

TEST(TextPredicates, ItemMenuOwner) {
  EXPECT_EQ(item_menu_owner("/ui/children/0/item_menu/1/on_select").value_or("-"), "/ui/children/0");
  // The path may point at the on_select slot or at one action of its list; the owner is the same
  // block.
  EXPECT_EQ(item_menu_owner("/ui/children/0/item_menu/1/on_select/0").value_or("-"), "/ui/children/0");
  EXPECT_FALSE(item_menu_owner("/ui/children/0/item_menu/x/on_select"));
  EXPECT_FALSE(item_menu_owner("/ui/children/0/menu/1/on_select"));
}

TEST(TextPredicates, VariableMentions) {
  EXPECT_FALSE(expression_mentions_variable("$items[0]", "$item"));
  EXPECT_TRUE(expression_mentions_variable("$item.name", "$item"));
  EXPECT_TRUE(expression_mentions_variable("$item", "$item"));
  // Only the character after the name is checked, so text directly before it does not hide a
  // mention.
  EXPECT_TRUE(expression_mentions_variable("x$item", "$item"));
  EXPECT_FALSE(expression_mentions_variable("$item_1", "$item"));
  EXPECT_FALSE(expression_mentions_variable("$item\xC3\xA9", "$item"));  // a letter of another script follows
}

TEST(TextPredicates, IconNames) {
  // Adding or removing an icon name means changing this count.
  EXPECT_EQ(kShellIconNames.size(), 103u);
  EXPECT_TRUE(is_shell_icon_name("trash-2"));
  for (const char* bad : {"Trash-2", "trash2", " trash-2", "trash", "rocket"}) EXPECT_FALSE(is_shell_icon_name(bad)) << bad;
  EXPECT_EQ(icon_min_blocks("scissors"), 53u);
  EXPECT_EQ(icon_min_blocks("scissors-line-dashed"), 53u);
  EXPECT_EQ(icon_min_blocks("scaling"), 46u);
  EXPECT_EQ(icon_min_blocks("crop"), 46u);
  EXPECT_EQ(icon_min_blocks("film"), 32u);
  EXPECT_EQ(icon_min_blocks("play"), 0u);
  // An unknown name gives 0, the same as a known icon without a minimum, so 0 does not show that
  // the icon exists.
  EXPECT_EQ(icon_min_blocks("rocket"), 0u);
  json::Value items = json::parse(R"([{"icon":"play"},{"icon":"crop"},{"title":"x"},{"icon":"gauge"}])").value();
  // crop alone needs 46, so the 53 comes from gauge; the item without an icon adds nothing.
  EXPECT_EQ(items_icon_min_blocks(items.items(), 0), 53u);
  json::Value numeric = json::parse(R"([{"icon":7}])").value();
  EXPECT_EQ(items_icon_min_blocks(numeric.items(), 0), 0u);
}

TEST(TextPredicates, SupportedRecord) {
  Supported s = current_supported();
  const std::string head =
      R"({"blocks":71,"modules":{"agent":5,"assets":1,"client":7,"connection":4,"files":4,"http":3,"process":2,"profiler":1,"shell":2,"storage":3,"store":4,"web":1,"worker":1},"assets":[{"id":"builtin-weather-clear","version":1},)";
  // Only the start of the text is compared, up to the first asset; the count below stands for the
  // rest of the list.
  EXPECT_EQ(codec::to_text(s).substr(0, head.size()), head);
  EXPECT_EQ(s.assets.size(), 39u);
  def::Requires r;
  r.blocks = 71;
  EXPECT_TRUE(supported_covers_requires(s, r));
  r.blocks = 72;
  EXPECT_FALSE(supported_covers_requires(s, r));
  // Back to a low number, so that the modules alone decide the next results.
  r.blocks = 1;
  r.modules = {{"client", 7}};
  EXPECT_TRUE(supported_covers_requires(s, r));
  r.modules = {{"client", 8}};
  EXPECT_FALSE(supported_covers_requires(s, r));
  // An undeclared module is not covered even at edition 0.
  r.modules = {{"unknown", 0}};
  EXPECT_FALSE(supported_covers_requires(s, r));
  def::AppDefinition d;
  d.requires_.blocks = 1;
  // Only ids that begin with "builtin-" are looked up. Version 13 of the agent client is covered
  // and 14 is not, while "builtin" without the dash and "mine" pass whatever their version.
  for (auto [id, version, covered] : std::vector<std::tuple<const char*, std::uint32_t, bool>>{
           {"builtin-agent-client", 13, true}, {"builtin-agent-client", 14, false}, {"builtin-icon-store", 1, true},
           {"builtin-nothing", 1, false}, {"builtin", 9, true}, {"mine", 3, true}}) {
    d.assets = {def::AssetDep{id, version}};
    EXPECT_EQ(supported_covers_app(s, d), covered) << id << " " << version;
  }
}

}  // namespace
}  // namespace qv::validation
