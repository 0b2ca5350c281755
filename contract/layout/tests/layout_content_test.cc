// Window and layout records as the core reads them from buffered values (shared state, layout
// snapshots and change sets), and the desktop as written.

#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/layout/layout_records.h"
#include "contract/layout/window_records.h"

namespace qv::layout {
namespace {

// Takes JSON text through the buffered content tree into a T and writes that T out again. One
// string then tells the whole outcome, either "ok " and the written form or the error text, so a
// single comparison covers both reading and writing.
template <class T>
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  // The prefix keeps broken JSON in a test case from passing for an error that reading the record
  // gave.
  if (!content) return "bad fixture: " + content.error().text();
  // The content is handed over by move, so it must not be used after this call.
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// The members of a valid window without the braces, so that window() can add more. The rectangle
// is in its array form, and minimized and maximized are left out because they have defaults.
constexpr std::string_view kWindow =
    R"("id":"w","desktop_id":"d","app_id":"a","app_version":2,"rect":[1,2,3,4],"z":5,"state":{},)"
    R"("created_at":"c","updated_at":"u")";

// The extra text must bring its own leading comma, as in ,"maximized":true, while an empty one
// gives the plain window.
std::string window(std::string_view extra) { return "{" + std::string(kWindow) + std::string(extra) + "}"; }

// Covers the object and array forms of both records, number ranges, and the members that may or
// may not be missing. The i32 limit is tested one past its end: 2147483648 is refused because the
// largest value is 2147483647. A u32 refuses -1.
TEST(LayoutRecordsFromContent, RectsAndWindows) {
  // The form a window is written in, which differs from what was read: the rectangle [1,2,3,4]
  // becomes an object with named members, and minimized and maximized do not appear while they are
  // false.
  const std::string ok_window =
      R"(ok {"id":"w","desktop_id":"d","app_id":"a","app_version":2,"rect":{"x":1,"y":2,"width":3,"height":4},)"
      R"("z":5,"state":{},"created_at":"c","updated_at":"u"})";
  // The length in an error is the position of the first required element that is missing, not
  // always the number of elements given. Elements seven and eight of a window have defaults, so
  // arrays of six and of seven elements both fail at the ninth, state, and report length 8. With
  // state present and nothing after it, the report is length 9.
  struct Case {
    // Computed while the table is built. The state cases cut out "state":{}, which is 10
    // characters long, and put other text in its place. The position comes from a second
    // window("") call, which is fine because both calls give the same string.
    std::string got;
    // Compared in full, so member order counts: maximized has to appear just before state. For the
    // repeated key in {"b":1,"a":2,"b":3} the last value wins and the keys come out sorted, giving
    // {"a":2,"b":3}.
    std::string want;
  } cases[] = {
      {from_buffered<Rect>(R"({"x":-20,"y":0,"width":1,"height":2,"extra":{"a":[null]}})"),
       R"(ok {"x":-20,"y":0,"width":1,"height":2})"},
      {from_buffered<Rect>("[10,20,300,200]"), R"(ok {"x":10,"y":20,"width":300,"height":200})"},
      {from_buffered<Rect>("[10,20,300]"), "invalid length 3, expected struct Rect with 4 elements"},
      {from_buffered<Rect>(R"({"x":0,"y":0,"width":-1,"height":2})"), "invalid value: integer `-1`, expected u32"},
      {from_buffered<Rect>(R"({"x":2147483648,"y":0,"width":1,"height":2})"),
       "invalid value: integer `2147483648`, expected i32"},
      {from_buffered<Rect>(R"({"x":1.5,"y":0,"width":1,"height":2})"),
       "invalid type: floating point `1.5`, expected i32"},
      {from_buffered<Rect>(R"({"x":1,"y":2,"width":3})"), "missing field `height`"},
      {from_buffered<Rect>("null"), "invalid type: null, expected struct Rect"},
      {from_buffered<AppWindow>(window("")), ok_window},
      {from_buffered<AppWindow>(window(R"(,"other":{"deep":[1,{"x":null}]})")), ok_window},
      {from_buffered<AppWindow>(window(R"(,"minimized":null)")), "invalid type: null, expected a boolean"},
      {from_buffered<AppWindow>(window(R"(,"maximized":true)")),
       ok_window.substr(0, ok_window.find(R"("state")")) + R"("maximized":true,)" +
           ok_window.substr(ok_window.find(R"("state")"))},
      {from_buffered<AppWindow>(R"({"id":"w","desktop_id":"d","app_id":"a","app_version":2,"rect":[1,2,3,4],"z":5,)"
                                R"("created_at":"c","updated_at":"u"})"),
       "missing field `state`"},
      {from_buffered<AppWindow>(window("").replace(window("").find(R"("state":{})"), 10, R"("state":null)")),
       "invalid type: null, expected a map"},
      {from_buffered<AppWindow>(window("").replace(window("").find(R"("state":{})"), 10, R"("state":[1])")),
       "invalid type: sequence, expected a map"},
      {from_buffered<AppWindow>(window("").replace(window("").find(R"("state":{})"), 10,
                                                    R"("state":{"b":1,"a":2,"b":3})")),
       ok_window.substr(0, ok_window.find(R"("state":{})")) + R"("state":{"a":2,"b":3})" +
           ok_window.substr(ok_window.find(R"("state":{})") + 10)},
      {from_buffered<AppWindow>(R"(["w","d","a",2,[1,2,3,4],5,false,false,{},"c","u"])"), ok_window},
      {from_buffered<AppWindow>(R"(["w","d","a",2,[1,2,3,4],5,false,false,{}])"),
       "invalid length 9, expected struct AppWindow with 11 elements"},
      {from_buffered<AppWindow>(R"(["w","d","a",2,[1,2,3,4],5,true])"),
       "invalid length 8, expected struct AppWindow with 11 elements"},
      {from_buffered<AppWindow>(R"(["w","d","a",2,[1,2,3,4],5])"),
       "invalid length 8, expected struct AppWindow with 11 elements"},
      {from_buffered<AppWindow>(R"(["w","d","a",2,[1,2,3]])"), "invalid length 3, expected struct Rect with 4 elements"},
      {from_buffered<AppWindow>("[]"), "invalid length 0, expected struct AppWindow with 11 elements"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing case with its
  // actual text.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// Sets the strict records against the lenient ones: an extra member makes a shortcut or wallpaper
// fail, with the allowed names listed, while a workspace drops it and reads well.
TEST(LayoutRecordsFromContent, ShortcutsWallpapersWorkspacesAndDesktops) {
  // Desktop arrays count in the same way: four elements report length 6, since sharing and
  // last_sent_context have defaults and created_at at position 6 is the first one truly missing.
  // Seven elements report 7, for updated_at. Nine are too many, which has its own wording,
  // "expected 8 elements in sequence".
  struct Case {
    // In the shortcut change set the first entry fits and the second, d-a, does not, so one bad
    // record is enough to refuse the whole set. The position cases take 4294967295, the largest
    // u32, and refuse the next number up.
    std::string got;
    // In the last desktop case the receivers arrive as r2, r1 and are written as r1, r2, because
    // std::map keeps its keys sorted. The null app_name and the unknown member other both vanish,
    // while the emptied entries for a and r2 stay as {}.
    std::string want;
  } cases[] = {
      {from_buffered<RawDesktopShortcut>(R"(["d/a","d","a",1,2,"c","u"])"),
       R"(ok {"id":"d/a","desktop_id":"d","app_id":"a","column":1,"row":2,"created_at":"c","updated_at":"u"})"},
      {from_buffered<RawDesktopShortcut>(R"(["d/a","d","a",1,2,"c"])"),
       "invalid length 6, expected struct RawDesktopShortcut with 7 elements"},
      {from_buffered<RawDesktopShortcut>(
           R"({"id":"d/a","desktop_id":"d","app_id":"a","column":1,"row":2,"created_at":"c","updated_at":"u","x":1})"),
       "unknown field `x`, expected one of `id`, `desktop_id`, `app_id`, `column`, `row`, `created_at`, `updated_at`"},
      {from_buffered<RawDesktopWallpaper>(R"({"id":"d","desktop_id":"d","asset":{"id":"bg","version":3},"updated_at":"u"})"),
       R"(ok {"id":"d","desktop_id":"d","asset":{"id":"bg","version":3},"updated_at":"u"})"},
      {from_buffered<RawDesktopWallpaper>(R"({"id":"d","desktop_id":"d","asset":{"id":"bg","version":3},"updated_at":"u","z":0})"),
       "unknown field `z`, expected one of `id`, `desktop_id`, `asset`, `updated_at`"},
      {from_buffered<RawDesktopWallpaper>(R"(["d","d",{"id":"bg","version":3}])"),
       "invalid length 3, expected struct RawDesktopWallpaper with 4 elements"},
      {from_buffered<LayoutChanges>(R"({"desktop_shortcuts":[["d/a","d","a",1,2,"c","u"],["d-a","d","a",1,2,"c","u"]]})"),
       std::string(kShortcutIdMismatch)},
      {from_buffered<LayoutChanges>(R"({"desktop_wallpapers":[["e","d",{"id":"bg","version":3},"u"]]})"),
       std::string(kWallpaperIdMismatch)},
      {from_buffered<Workspace>(R"({"id":"w","name":"n","created_at":"c","updated_at":"u","more":[{}]})"),
       R"(ok {"id":"w","name":"n","created_at":"c","updated_at":"u"})"},
      {from_buffered<Workspace>(R"(["w","n","c","u"])"), R"(ok {"id":"w","name":"n","created_at":"c","updated_at":"u"})"},
      {from_buffered<Workspace>(R"({"id":"w","name":"n","created_at":"c"})"), "missing field `updated_at`"},
      {from_buffered<Workspace>("{}"), "missing field `id`"},
      {from_buffered<Workspace>(R"(["w","n","c"])"), "invalid length 3, expected struct Workspace with 4 elements"},
      {from_buffered<Workspace>(R"("w")"), R"(invalid type: string "w", expected struct Workspace)"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":4294967295,"created_at":"c","updated_at":"u"})"),
       R"(ok {"id":"d","workspace_id":"w","name":"n","position":4294967295,"created_at":"c","updated_at":"u"})"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":1,"sharing":null,"created_at":"c","updated_at":"u"})"),
       "invalid type: null, expected a sequence"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":1,"last_sent_context":null,"created_at":"c","updated_at":"u"})"),
       "invalid type: null, expected a map"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":1,"last_sent_context":{"r":[]},"created_at":"c","updated_at":"u"})"),
       "invalid type: sequence, expected a map"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":-1,"created_at":"c","updated_at":"u"})"),
       "invalid value: integer `-1`, expected u32"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":4294967296,"created_at":"c","updated_at":"u"})"),
       "invalid value: integer `4294967296`, expected u32"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":1.5,"created_at":"c","updated_at":"u"})"),
       "invalid type: floating point `1.5`, expected u32"},
      {from_buffered<Desktop>(R"({"id":"d","workspace_id":"w","name":"n","position":"1","created_at":"c","updated_at":"u"})"),
       R"(invalid type: string "1", expected u32)"},
      {from_buffered<Desktop>(R"(["d","w","n",1])"), "invalid length 6, expected struct Desktop with 8 elements"},
      {from_buffered<Desktop>(R"(["d","w","n",1,[],{},"c"])"), "invalid length 7, expected struct Desktop with 8 elements"},
      {from_buffered<Desktop>(R"(["d","w","n",1,[],{},"c","u",null])"), "invalid length 9, expected 8 elements in sequence"},
      {from_buffered<Desktop>(
           R"(["d","w","n",1,["a"],{"r2":{},"r1":{"win":{"text":"t","other":1},"a":{"app_name":null}}},"c","u"])"),
       R"(ok {"id":"d","workspace_id":"w","name":"n","position":1,"sharing":["a"],)"
       R"("last_sent_context":{"r1":{"a":{},"win":{"text":"t"}},"r2":{}},"created_at":"c","updated_at":"u"})"},
  };
  // The shown text of a failed case is the only clue to which one it was, as the cases carry no
  // names.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qv::layout
