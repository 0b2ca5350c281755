/*
 * Table-driven tests for two units: reading a byte request from its headers, and matching a key
 * press to a shortcut. The request tests go through a map-backed header lookup to see which
 * refusal comes first, and check handle decoding and offset parsing directly. The shortcut test
 * passes a key and its modifiers to the matcher and compares the JSON made from a match.
 */
#include "shell/byte_request.h"

#include <gtest/gtest.h>

#include <map>

namespace qv::shell {
namespace {

// With raw false the body counts as an argument object, which is refused once the headers pass.
struct Case {
  const char* name;
  std::map<std::string, std::string> headers;
  bool raw;
  std::optional<std::string> error;  // the refusal's id, or none
};

// A missing header gives nullopt and an empty one an empty view, which the reader judges
// differently. The views point into h; a map written in the call dies with that statement, so a
// result read later must not depend on it.
Result<ByteRequest, CoreError> read(const std::map<std::string, std::string>& h, bool raw = true) {
  return read_byte_request(
      [&h](std::string_view name) -> std::optional<std::string_view> {
        auto it = h.find(std::string(name));
        if (it == h.end()) return std::nullopt;
        return std::string_view(it->second);
      },
      "body", raw);
}

// The operation is judged before the window and the body: with both headers missing, the
// operation's refusal is the answer. Empty values pass, while a control byte such as \x01 or a
// byte above ASCII is refused; a tab is accepted.
TEST(ByteRequest, HeaderChecksRunInOrder) {
  const Case cases[] = {
      {"nothing", {}, true, "SHELL_IPC_OPERATION_HEADER_INVALID"},
      {"window only", {{"x-qv-window", "w"}}, true, "SHELL_IPC_OPERATION_HEADER_INVALID"},
      {"operation only", {{"x-qv-operation", "files.read_bytes"}}, true, "SHELL_IPC_WINDOW_HEADER_INVALID"},
      {"operation not text", {{"x-qv-operation", "f\xc3\xa9"}, {"x-qv-window", "w"}}, true,
       "SHELL_IPC_OPERATION_HEADER_INVALID"},
      {"window not text", {{"x-qv-operation", "a"}, {"x-qv-window", "w\x01"}}, true, "SHELL_IPC_WINDOW_HEADER_INVALID"},
      {"empty operation passes", {{"x-qv-operation", ""}, {"x-qv-window", ""}}, true, std::nullopt},
      {"raw utf-8 handle", {{"x-qv-operation", "a"}, {"x-qv-window", "w"}, {"x-qv-handle", "\xed\x95\x9c"}}, true,
       "SHELL_IPC_HANDLE_HEADER_INVALID"},
      {"empty handle", {{"x-qv-operation", "a"}, {"x-qv-window", "w"}, {"x-qv-handle", ""}}, true, std::nullopt},
      {"tab is text", {{"x-qv-operation", "a\tb"}, {"x-qv-window", "w"}}, true, std::nullopt},
      {"argument object", {{"x-qv-operation", "a"}, {"x-qv-window", "w"}}, false, "SHELL_IPC_BODY_INVALID"},
      {"headers before body", {{"x-qv-window", "w"}}, false, "SHELL_IPC_OPERATION_HEADER_INVALID"},
  };
  for (const auto& c : cases) {
    auto r = read(c.headers, c.raw);
    if (c.error) {
      // Reading error() needs a failed result, so the test stops here if the request was accepted.
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().id, c.error) << c.name;
      EXPECT_TRUE(r.error().details.empty()) << c.name;
      EXPECT_EQ(r.error().code, ErrorCode::InvalidRequest) << c.name;
    } else {
      EXPECT_TRUE(r) << c.name << ": " << (r ? "" : r.error().message);
    }
  }
}

// Three escapes such as %ED%95%9C join into one character, so UTF-8 can be judged only on the
// decoded bytes. An incomplete or non-hex escape stays as written.
TEST(ByteRequest, HandleIsPercentDecodedLeniently) {
  const std::pair<const char*, const char*> cases[] = {
      {"%ED%95%9C%EA%B8%80.txt", "한글.txt"},
      {"a%2Fb", "a/b"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%ff", "\xef\xbf\xbd"},  // a lone byte that is not UTF-8 becomes U+FFFD
      {"plain", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_handle(in), out) << in;
  auto r = read({{"x-qv-operation", "a"}, {"x-qv-window", "w"}, {"x-qv-handle", "%ED%95%9C"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->handle, "한");
}

// UINT64_MAX still reads; one more gives no value instead of wrapping to 0. A single leading plus
// is allowed.
TEST(ByteRequest, OffsetReadsOrCountsAsAbsent) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"0", 0u},
      {"+0", 0u},
      {"42", 42u},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1e3", std::nullopt},
      {"++1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(read_offset(in), out) << in;
}

}  // namespace
}  // namespace qv::shell

#include "shell/shortcuts.h"

namespace qv::shell {
namespace {

// Modifiers are judged per key: Shift rules out Ctrl+Alt+ArrowLeft, yet Ctrl+Alt+Shift+ArrowUp
// matches, and PageDown needs only Ctrl where ArrowLeft also needs Alt.
TEST(Shortcuts, TableRowsAndModifiers) {
  using K = ShortcutKey;
  struct Case {
    K key;
    KeyState state;
    std::optional<std::string> json;
  };
  // The fields go by position: Ctrl, Alt, Shift, Super.
  const KeyState ctrl{true, false, false, false}, ctrl_alt{true, true, false, false},
      ctrl_alt_shift{true, true, true, false}, ctrl_shift{true, false, true, false};
  const Case cases[] = {
      {K::ArrowLeft, ctrl_alt, R"({"code":"ArrowLeft","shift":false,"alt":true})"},
      {K::ArrowLeft, ctrl_alt_shift, std::nullopt},
      {K::ArrowLeft, ctrl, std::nullopt},
      {K::ArrowRight, ctrl_alt, R"({"code":"ArrowRight","shift":false,"alt":true})"},
      {K::PageDown, ctrl, R"({"code":"PageDown","shift":false,"alt":false})"},
      {K::PageDown, ctrl_shift, std::nullopt},
      {K::PageDown, ctrl_alt_shift, std::nullopt},
      {K::PageUp, ctrl_alt, R"({"code":"PageUp","shift":false,"alt":true})"},
      {K::Tab, ctrl_alt_shift, R"({"code":"Tab","shift":true,"alt":true})"},
      {K::Tab, ctrl, std::nullopt},
      {K::ArrowUp, ctrl_alt_shift, R"({"code":"ArrowUp","shift":true,"alt":true})"},
      {K::ArrowDown, ctrl_alt, R"({"code":"ArrowDown","shift":false,"alt":true})"},
      {K::ArrowLeft, KeyState{true, true, false, true}, std::nullopt},  // a Super key held
      {K::ArrowLeft, KeyState{false, true, false, false}, std::nullopt},  // no Ctrl
  };
  for (const auto& c : cases) {
    auto s = match_shortcut(c.key, c.state);
    if (c.json) {
      ASSERT_TRUE(s) << *c.json;
      EXPECT_EQ(shortcut_json(*s), *c.json);
    } else {
      EXPECT_FALSE(s) << static_cast<int>(c.key);
    }
  }
}

}  // namespace
}  // namespace qv::shell
