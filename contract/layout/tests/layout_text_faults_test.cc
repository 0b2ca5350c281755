// Shortcuts, wallpapers, windows and rectangles read from JSON text as a change set carries them: the
// faults each record names, and the forms each record accepts.
#include <gtest/gtest.h>

#include <string>

#include "contract/codec/codec.h"
#include "contract/layout/layout_records.h"
#include "contract/layout/window_records.h"

namespace qv::layout {
namespace {

template <class T>
std::string outcome(std::string_view text) {
  auto r = codec::from_text<T>(text);
  // Yields the bare message, without the place in the text where the read failed; the change set
  // test below asks rendered() for that.
  return r ? "= " + codec::to_text(*r) : r.error().message;
}

// The head ends after z and the tail starts at state, so text put between them sits where
// minimized and maximized belong in field order.
constexpr std::string_view kWindowHead = R"("id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":[0,0,1,1],"z":0)";
constexpr std::string_view kWindowTail = R"("state":{},"created_at":"c","updated_at":"u")";
// The expected text for a plain window, shared by several cases: the rect array is written as an
// object, and both flags are missing because they are false.
const std::string kWindowRead =
    R"(= {"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":{"x":0,"y":0,"width":1,"height":1},"z":0,)"
    R"("state":{},"created_at":"c","updated_at":"u"})";

// The middle must be empty or end with its own comma, since the tail adds none in front. With
// `"z":1,` the text runs `"z":0,"z":1,"state":{}`, a window that gives z twice.
std::string window(std::string_view middle) {
  return "{" + std::string(kWindowHead) + "," + std::string(middle) + std::string(kWindowTail) + "}";
}

// Fixes which fault is named when a text has more than one. A second z of the wrong kind is
// reported as a duplicate, because the repeated key is caught before its value is read. A column
// of -1 is reported although later members are absent, and a window lacking both rect and state
// names rect, the earlier field. Rect edges are tried at their limits: -2147483648 and 4294967295
// are read, 2147483648 is refused for x.
TEST(LayoutTextFaults, EachRecordFromText) {
  const std::string shortcut = R"("id":"d/a","desktop_id":"d","app_id":"a","column":0,"row":1,"created_at":"c","updated_at":"u")";
  struct Case {
    const char* name;
    std::string (*read)(std::string_view);
    std::string in;
    // A window array of six values reports "invalid length 8", not 6: the two flags at positions 6
    // and 7, counted from zero, may be absent and take their defaults, so the first value really
    // missing is state at position 8. Eight values give the same message. With twelve, the eleven
    // fields are filled and the extra one is "trailing characters".
    std::string want;
  } cases[] = {
      {"shortcut with an eighth key", outcome<RawDesktopShortcut>, "{" + shortcut + R"(,"label":"x"})",
       "unknown field `label`, expected one of `id`, `desktop_id`, `app_id`, `column`, `row`, `created_at`, `updated_at`"},
      {"shortcut time as a number", outcome<RawDesktopShortcut>,
       R"({"id":"d/a","desktop_id":"d","app_id":"a","column":0,"row":1,"created_at":1,"updated_at":"u"})",
       "invalid type: integer `1`, expected a string"},
      {"shortcut as a text", outcome<RawDesktopShortcut>, R"("d/a")",
       R"(invalid type: string "d/a", expected struct RawDesktopShortcut)"},
      {"shortcut column below zero", outcome<RawDesktopShortcut>,
       R"({"id":"d/a","desktop_id":"d","app_id":"a","column":-1})", "invalid value: integer `-1`, expected u32"},
      {"wallpaper asset as id and version", outcome<RawDesktopWallpaper>,
       R"({"id":"d","desktop_id":"d","asset":["pic",3],"updated_at":"u"})",
       R"(= {"id":"d","desktop_id":"d","asset":{"id":"pic","version":3},"updated_at":"u"})"},
      {"wallpaper with a fifth key", outcome<RawDesktopWallpaper>,
       R"({"id":"d","desktop_id":"d","asset":{"id":"pic","version":3},"updated_at":"u","fit":"cover"})",
       "unknown field `fit`, expected one of `id`, `desktop_id`, `asset`, `updated_at`"},
      {"wallpaper as a text", outcome<RawDesktopWallpaper>, R"("d")",
       R"(invalid type: string "d", expected struct RawDesktopWallpaper)"},
      {"wallpaper of three values", outcome<RawDesktopWallpaper>, R"(["d","d",["pic",3]])",
       "invalid length 3, expected struct RawDesktopWallpaper with 4 elements"},
      {"window with flags absent", outcome<AppWindow>, window(""), kWindowRead},
      {"window skips an undeclared nested value", outcome<AppWindow>, window(R"("pinned":{"a":[1,{"b":[]}]},)"),
       kWindowRead},
      {"window minimized null", outcome<AppWindow>, window(R"("minimized":null,)"),
       "invalid type: null, expected a boolean"},
      {"window z twice, the second of the wrong kind", outcome<AppWindow>, window(R"("z":"top",)"),
       "duplicate field `z`"},
      {"window without rect and state names rect", outcome<AppWindow>,
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":1,"z":0,"created_at":"c","updated_at":"u"})",
       "missing field `rect`"},
      {"window of eleven values", outcome<AppWindow>, R"(["v","d","a",1,[0,0,1,1],0,false,false,{},"c","u"])",
       kWindowRead},
      {"window of six values", outcome<AppWindow>, R"(["v","d","a",1,[0,0,1,1],0])",
       "invalid length 8, expected struct AppWindow with 11 elements"},
      {"window of eight values", outcome<AppWindow>, R"(["v","d","a",1,[0,0,1,1],0,true,true])",
       "invalid length 8, expected struct AppWindow with 11 elements"},
      {"window of twelve values", outcome<AppWindow>, R"(["v","d","a",1,[0,0,1,1],0,false,false,{},"c","u",1])",
       "trailing characters"},
      {"window as a text", outcome<AppWindow>, R"("v")", R"(invalid type: string "v", expected struct AppWindow)"},
      {"rect with negative edges and an extra key", outcome<Rect>, R"({"x":-5,"y":-2147483648,"width":0,"height":4294967295,"unit":"px"})",
       R"(= {"x":-5,"y":-2147483648,"width":0,"height":4294967295})"},
      {"rect height below zero", outcome<Rect>, R"({"x":0,"y":0,"width":1,"height":-1})",
       "invalid value: integer `-1`, expected u32"},
      {"rect x past the signed range", outcome<Rect>, R"({"x":2147483648,"y":0,"width":1,"height":1})",
       "invalid value: integer `2147483648`, expected i32"},
      {"rect width with a fraction", outcome<Rect>, R"({"x":0,"y":0,"width":1.5,"height":1})",
       "invalid type: floating point `1.5`, expected u32"},
      {"rect as a text", outcome<Rect>, R"("0,0,1,1")", R"(invalid type: string "0,0,1,1", expected struct Rect)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.in), c.want) << c.name;
}

// One bad element makes the whole read fail; the good window before it is not returned as a
// partial change set.
TEST(LayoutTextFaults, AFailingElementFailsTheChangeSet) {
  // The first window is sound and the second repeats z, so the fault sits at index 1 and a path
  // naming index 0 would be noticed.
  const std::string set = R"({"windows":[)" + window("") + "," + window(R"("z":1,)") + "]}";
  auto r = codec::from_text<LayoutChanges>(set);
  // Stops the test here if the text was read, since the lines below need an error to look at.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "duplicate field `z`");
  // The message alone names the field, and the rendered form adds the path; its index counts from
  // zero, so `windows[1]` is the second window.
  EXPECT_NE(r.error().rendered().find("windows[1]"), std::string::npos) << r.error().rendered();
}

}  // namespace
}  // namespace qv::layout
