#include "orchestrator/devices/layout_checks.h"

#include <gtest/gtest.h>

#include "orchestrator/devices/tests/layout_fixture.h"

namespace qv::devices::testing {
namespace {

TEST(LayoutChecks, RegistryVersionHeader) {
  struct Case {
    std::optional<std::string_view> header;
    std::uint32_t version;
  } cases[] = {{std::nullopt, 0}, {"17", 17},        {"+17", 17},          {"+16", 16}, {"-1", 0},
               {"0x10", 0},       {"1.5", 0},        {"99999999999", 0},   {"", 0},     {"+", 0},
               {"4294967295", 4294967295u}, {"4294967296", 0}, {" 1", 0}, {"1\xC3\xA9", 0}};
  for (const Case& c : cases) EXPECT_EQ(read_registry_version(c.header), c.version) << c.header.value_or("none");
}

TEST(LayoutChecks, RulesInOrder) {
  auto with_sharing = [](std::string id) {
    LayoutChanges c;
    c.desktops = {desktop("d", "w")};
    c.desktops[0].sharing = {std::move(id)};
    return c;
  };
  EXPECT_TRUE(validate_layout_changes(with_sharing(std::string(128, 'a'))).ok());
  auto long_id = validate_layout_changes(with_sharing(std::string(129, 'a')));
  ASSERT_FALSE(long_id.ok());
  EXPECT_EQ(long_id.error().id, "SERVER_LAYOUT_CHANGE_SHARING_ID_INVALID");
  EXPECT_EQ(long_id.error().details, std::vector<std::string>{"id: " + std::string(129, 'a')});
  EXPECT_FALSE(layout_changes_valid(with_sharing("  \u3000")));

  // A bad shortcut comes before a bad sharing entry.
  LayoutChanges both = with_sharing("   ");
  both.desktop_shortcuts = {shortcut("d", "a")};
  both.desktop_shortcuts[0].app_id = "b";
  EXPECT_EQ(validate_layout_changes(both).error().id, "SERVER_LAYOUT_CHANGE_BODY_INVALID");

  LayoutChanges context = with_sharing("v");
  context.desktops[0].last_sent_context["r"]["v"].text = std::string(16384, 'x');
  EXPECT_TRUE(layout_changes_valid(context));
  context.desktops[0].last_sent_context["r"]["v"].text = std::string(16385, 'x');
  auto big = validate_layout_changes(context);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message, "같이 보기 글이 허용 크기 16KB보다 큽니다. 창에 보이는 글을 줄이세요.");
}

TEST(LayoutChecks, WindowStateLimitIsItsCompactText) {
  LayoutChanges c;
  c.windows = {window("v", "d")};
  // {"k":"…"} is 8 bytes around the text.
  c.windows[0].state["k"] = json::Value(std::string(65536 - 8, 'x'));
  EXPECT_TRUE(check_window_states(c).ok());
  EXPECT_TRUE(layout_changes_valid(c));
  c.windows[0].state["k"] = json::Value(std::string(65537 - 8, 'x'));
  auto r = check_window_states(c);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "창 상태가 허용 크기 64KB보다 큽니다. 앱 정의나 앱 코드가 창 상태에 넣는 값을 줄이세요.");
  EXPECT_TRUE(layout_changes_valid(c));
}

}  // namespace
}  // namespace qv::devices::testing
