/*
 * Checks how layout records are read from JSON text and written back, and how a change set is cut
 * for a registry number and put in canonical order. Each table case pairs a text with a reader
 * instantiated for one record type, so one loop can drive records of different types through the
 * same function pointer. The text goes through codec::from_text into a record and, where that
 * succeeds, through codec::to_text into the form compared with the expected one. The cut and order
 * test builds its change set in C++ and involves no text. The helpers keep no state, so the cases
 * do not depend on their order.
 */
#include "contract/layout/layout_records.h"

#include <gtest/gtest.h>

#include "contract/codec/codec.h"

namespace qv::layout {
namespace {

// A refused text comes back as a string starting with `error: `, so a case that should have been
// read shows the reader's message in the failed comparison, and the empty result is not
// dereferenced.
template <class T>
std::string round_trip(std::string_view text) {
  auto r = codec::from_text<T>(text);
  if (!r) return "error: " + r.error().message;
  return codec::to_text(*r);
}

// The reverse of round_trip: the message is the wanted answer, and an accepted text yields the
// fixed word `read`, which RefusedReads rules out before it looks at the message.
template <class T>
std::string read_error(std::string_view text) {
  auto r = codec::from_text<T>(text);
  return r ? std::string("read") : r.error().message;
}

// Pins what the writer leaves out: empty sharing and last_sent_context, flags that are false,
// empty lists of a change set, an absent code or details. A device report differs: its empty lists
// stay, and a missing active_workspace_id is written as null. Map keys come out ascending, and the
// later value of a repeated key wins, so {"b":"2","a":"1","a":"3"} is written as
// {"a":"3","b":"2"}.
TEST(LayoutRecords, WrittenWithTheirOmissions) {
  struct Case {
    const char* name;
    std::string (*run)(std::string_view);
    // Array input is matched to fields by position: `[[],["p"]]` leaves the first list of a change
    // set empty and puts p into the second, deleted_desktop_wallpapers, while the lists past the
    // end stay empty. Moving a field in a record's description therefore changes what an array
    // means.
    const char* in;
    // The exact text, including member order: an undeclared member such as `extra` in the first
    // case must be gone from it.
    const char* out;
  } cases[] = {
      {"desktop without sharing or context", round_trip<Desktop>,
       R"({"id":"d","workspace_id":"w","name":"n","position":1,"sharing":[],"last_sent_context":{},"created_at":"a","updated_at":"b","extra":[1]})",
       R"({"id":"d","workspace_id":"w","name":"n","position":1,"created_at":"a","updated_at":"b"})"},
      {"desktop context keys ascending", round_trip<Desktop>,
       R"({"id":"d","workspace_id":"w","name":"n","position":1,"sharing":["v"],"last_sent_context":{"r2":{"v":{"text":"t"}},"r1":{"v":{"app_name":"a"}}},"created_at":"a","updated_at":"b"})",
       R"({"id":"d","workspace_id":"w","name":"n","position":1,"sharing":["v"],"last_sent_context":{"r1":{"v":{"app_name":"a"}},"r2":{"v":{"text":"t"}}},"created_at":"a","updated_at":"b"})"},
      {"window maximized only", round_trip<AppWindow>,
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":2,"rect":{"x":-1,"y":2,"width":3,"height":4},"z":5,"minimized":false,"maximized":true,"state":{"b":1,"a":[]},"created_at":"c","updated_at":"u"})",
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":2,"rect":{"x":-1,"y":2,"width":3,"height":4},"z":5,"maximized":true,"state":{"a":[],"b":1},"created_at":"c","updated_at":"u"})"},
      {"empty change set", round_trip<LayoutChanges>, "{}", "{}"},
      {"empty change set as array", round_trip<LayoutChanges>, "[]", "{}"},
      {"only a closed window", round_trip<LayoutChanges>, R"({"deleted_windows":["v1","v2"]})",
       R"({"deleted_windows":["v1","v2"]})"},
      {"two positional lists", round_trip<LayoutChanges>, R"([[],["p"]])", R"({"deleted_desktop_wallpapers":["p"]})"},
      {"report without active workspace or errors", round_trip<DeviceLayout>,
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_desktop_ids":{"b":"2","a":"1","a":"3"}})",
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_workspace_id":null,"active_desktop_ids":{"a":"3","b":"2"}})"},
      {"report as array", round_trip<DeviceLayout>, R"([[],[],[],[["v","read","Docs"]],null,{}])",
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[{"window_id":"v","permission":"read","root_name":"Docs"}],"active_workspace_id":null,"active_desktop_ids":{}})"},
      {"data error without code or details", round_trip<DeviceLayout>,
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_workspace_id":"w","active_desktop_ids":{},"data_errors":[["v","/p","m"],{"window_id":"v","pointer":"","message":"x","code":null,"details":["d"]}]})",
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[],"active_workspace_id":"w","active_desktop_ids":{},"data_errors":[{"window_id":"v","pointer":"/p","message":"m"},{"window_id":"v","pointer":"","message":"x","details":["d"]}]})"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case by its
  // name.
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.name;
}

// Ids are checked against the members they derive from: `a/d` is refused for desktop d and app a
// because the desktop comes first, and `D` is refused for desktop d because letter case counts.
// The position 4294967296 is one more than an unsigned 32-bit number holds. When both id and name
// are absent the message names id, the earlier field.
TEST(LayoutRecords, RefusedReads) {
  // Four empty lists without the enclosing braces, so that a case can append further members
  // before it closes the object.
  const std::string empty_report = R"("workspaces":[],"desktops":[],"windows":[],"folders":[])";
  struct Case {
    const char* name;
    std::string (*run)(std::string_view);
    // An owned string, because several inputs are joined from empty_report at run time; a pointer
    // into such a temporary would dangle once the table is built.
    std::string in;
    // Only a fragment of the message, found anywhere in it, so these cases do not pin the wording
    // around it.
    std::string expected;
  } cases[] = {
      {"change set with an extra key", read_error<LayoutChanges>, R"({"windows":[],"extra":1})", "unknown field `extra`"},
      {"null list", read_error<LayoutChanges>, R"({"windows":null})", "invalid type"},
      {"repeated list", read_error<LayoutChanges>, R"({"workspaces":[],"workspaces":[]})", "duplicate field `workspaces`"},
      {"swapped shortcut id", read_error<LayoutChanges>,
       R"({"desktop_shortcuts":[{"id":"a/d","desktop_id":"d","app_id":"a","column":0,"row":0,"created_at":"","updated_at":""}]})",
       std::string(kShortcutIdMismatch)},
      {"wallpaper id in other case", read_error<LayoutChanges>,
       R"({"desktop_wallpapers":[{"id":"D","desktop_id":"d","asset":{"id":"x","version":1},"updated_at":""}]})",
       std::string(kWallpaperIdMismatch)},
      {"shortcut with an extra key", read_error<RawDesktopShortcut>,
       R"({"id":"d/a","desktop_id":"d","app_id":"a","column":0,"row":0,"created_at":"","updated_at":"","x":1})",
       "unknown field `x`"},
      {"report without active desktops", read_error<DeviceLayout>, "{" + empty_report + "}",
       "missing field `active_desktop_ids`"},
      {"report without folders", read_error<DeviceLayout>,
       R"({"workspaces":[],"desktops":[],"windows":[],"active_desktop_ids":{}})", "missing field `folders`"},
      {"null data errors", read_error<DeviceLayout>, "{" + empty_report + R"(,"active_desktop_ids":{},"data_errors":null})",
       "invalid type"},
      {"data error with an extra key", read_error<DeviceLayout>,
       "{" + empty_report + R"(,"active_desktop_ids":{},"data_errors":[{"window_id":"v","pointer":"","message":"","x":1}]})",
       "unknown field `x`"},
      {"data error of two texts", read_error<DeviceLayout>,
       "{" + empty_report + R"(,"active_desktop_ids":{},"data_errors":[["v","p"]]})", "invalid length 2"},
      {"folder without root", read_error<DeviceLayout>,
       R"({"workspaces":[],"desktops":[],"windows":[],"folders":[{"window_id":"v","permission":"r"}],"active_desktop_ids":{}})",
       "missing field `root_name`"},
      {"desktop position too large", read_error<Desktop>,
       R"({"id":"d","workspace_id":"w","name":"n","position":4294967296,"created_at":"","updated_at":""})", "invalid value"},
      {"desktop lacking name and id", read_error<Desktop>,
       R"({"workspace_id":"w","position":1,"created_at":"","updated_at":""})", "missing field `id`"},
      {"window without state", read_error<AppWindow>,
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":{"x":0,"y":0,"width":1,"height":1},"z":0,"created_at":"","updated_at":""})",
       "missing field `state`"},
  };
  for (const Case& c : cases) {
    std::string got = c.run(c.in);
    // Tested apart from the fragment, so that an accepted text fails plainly as accepted and not
    // just as a message lacking some words.
    EXPECT_NE(got, "read") << c.name;
    EXPECT_NE(got.find(c.expected), std::string::npos) << c.name << ": " << got;
  }
}

// Cuts copies of one change set for the numbers 15, 14 and 16, then sorts the original. At 15 the
// wallpapers go but the deleted shortcuts stay, at 14 the deleted shortcuts go too, and at 16
// nothing changes.
TEST(LayoutRecords, CutAndCanonicalOrder) {
  LayoutChanges c;
  c.desktop_wallpapers.push_back({"d", "d", {"x", 1}, "t"});
  c.deleted_desktop_shortcuts = {"s"};
  c.workspaces = {{"b", "", "2", ""}, {"a", "", "2", ""}, {"c", "", "1", ""}};
  c.deleted_windows = {"b", "B", "a"};
  // The cut changes its argument in place, so it works on a copy and c stays whole for the
  // comparison at 16 and for the sort.
  LayoutChanges v15 = c;
  cut_layout_changes_for_registry(v15, 15);
  EXPECT_TRUE(v15.desktop_wallpapers.empty());
  EXPECT_EQ(v15.deleted_desktop_shortcuts.size(), 1u);
  // Cuts the already cut copy once more, so this step shows just the further loss between 15 and
  // 14.
  cut_layout_changes_for_registry(v15, 14);
  EXPECT_TRUE(v15.deleted_desktop_shortcuts.empty());
  LayoutChanges v16 = c;
  cut_layout_changes_for_registry(v16, 16);
  // Has to come before the sort below, which reorders c and would make the two differ.
  EXPECT_EQ(v16, c);

  // Workspaces are ordered by their third value first and by id on a tie: c has "1" and leads,
  // while a and b both have "2" and follow by id.
  sort_layout_changes(c);
  EXPECT_EQ(c.workspaces[0].id, "c");
  EXPECT_EQ(c.workspaces[1].id, "a");
  EXPECT_EQ(c.workspaces[2].id, "b");
  // Deleted ids sort by byte value, not alphabetically without case: `B` is 0x42 and comes before
  // `a`, 0x61.
  EXPECT_EQ(c.deleted_windows, (std::vector<std::string>{"B", "a", "b"}));
}

}  // namespace
}  // namespace qv::layout

namespace qv::layout {
namespace {

// One outcome per text: the record written back, or the reader's message.
template <class T>
std::string outcome(std::string_view text) {
  auto r = codec::from_text<T>(text);
  // The leading `= ` keeps the two results apart, so a written record can't be mistaken for a
  // message when a case compares the whole string.
  return r ? "= " + codec::to_text(*r) : r.error().message;
}

// Strictness differs by record: desktops, windows and workspaces skip undeclared members, even
// repeated ones, while raw shortcuts and wallpapers refuse them. A declared member given twice is
// refused, yet a repeated key inside a map keeps the later value whole:
// {"w":{"app_name":"a"},"w":{"text":"t"}} leaves only the text, with nothing merged. Absent
// sharing is fine but null is not, whereas a null text in a sent context reads as absent.
TEST(LayoutRecords, ReadFromTextLenientAndStrictRecords) {
  // Holds the members a desktop needs, without braces; each case appends the member under test and
  // the closing brace.
  const std::string desktop = R"("id":"d","workspace_id":"w","name":"n","position":1,"created_at":"a","updated_at":"b")";
  // Leaves out state on purpose: a window without it is refused, so the cases that should read
  // must append it. The rect is given as an array and comes back as an object with named members.
  const std::string window = R"("id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":[-10,20,300,200],"z":0,)"
                             R"("created_at":"c","updated_at":"u")";
  struct Case {
    std::string name;
    std::string (*run)(std::string_view);
    // Some inputs stop early, such as the windows that end after rect. Their expected message is
    // still about the bad number, because a value is refused as it is read, before absent fields
    // are looked for.
    std::string in;
    // Compared in full, unlike the fragments in RefusedReads, so these cases pin the exact wording
    // of a message. A shortcut array of six values gives "invalid length 6", the count that was
    // present, together with the seven it needs.
    std::string out;
  } cases[] = {
      {"desktop sharing null", outcome<Desktop>, "{" + desktop + R"(,"sharing":null})", "invalid type: null, expected a sequence"},
      {"desktop context null", outcome<Desktop>, "{" + desktop + R"(,"last_sent_context":null})",
       "invalid type: null, expected a map"},
      {"desktop skips an undeclared nested value", outcome<Desktop>, "{" + desktop + R"(,"theme":{"a":[1,{"b":[]}]}})",
       R"(= {"id":"d","workspace_id":"w","name":"n","position":1,"created_at":"a","updated_at":"b"})"},
      {"desktop id twice", outcome<Desktop>, "{" + desktop + R"(,"id":"e"})", "duplicate field `id`"},
      {"context repeated inner key keeps the later record", outcome<Desktop>,
       "{" + desktop + R"(,"last_sent_context":{"r":{"w":{"app_name":"a"},"w":{"text":"t"}}}})",
       R"(= {"id":"d","workspace_id":"w","name":"n","position":1,"last_sent_context":{"r":{"w":{"text":"t"}}},)"
       R"("created_at":"a","updated_at":"b"})"},
      {"window rect as array, flags absent", outcome<AppWindow>, "{" + window + R"(,"state":{}})",
       R"(= {"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":{"x":-10,"y":20,"width":300,"height":200},)"
       R"("z":0,"state":{},"created_at":"c","updated_at":"u"})"},
      {"window without state", outcome<AppWindow>, "{" + window + "}", "missing field `state`"},
      {"window state keys sorted, later value kept", outcome<AppWindow>,
       "{" + window + R"(,"state":{"b":1,"a":2,"b":3}})",
       R"(= {"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":{"x":-10,"y":20,"width":300,"height":200},)"
       R"("z":0,"state":{"a":2,"b":3},"created_at":"c","updated_at":"u"})"},
      {"window undeclared key twice", outcome<AppWindow>, "{" + window + R"(,"state":{},"x":1,"x":2})",
       R"(= {"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":{"x":-10,"y":20,"width":300,"height":200},)"
       R"("z":0,"state":{},"created_at":"c","updated_at":"u"})"},
      {"rect width below zero", outcome<AppWindow>,
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":[0,0,-1,1]})",
       "invalid value: integer `-1`, expected u32"},
      {"rect x fraction", outcome<AppWindow>,
       R"({"id":"v","desktop_id":"d","app_id":"a","app_version":1,"rect":[1.5,0,1,1]})",
       "invalid type: floating point `1.5`, expected i32"},
      {"shortcut as array", outcome<RawDesktopShortcut>, R"(["s","d","a",2,3,"c","u"])",
       R"(= {"id":"s","desktop_id":"d","app_id":"a","column":2,"row":3,"created_at":"c","updated_at":"u"})"},
      {"shortcut array one short", outcome<RawDesktopShortcut>, R"(["s","d","a",2,3,"c"])",
       "invalid length 6, expected struct RawDesktopShortcut with 7 elements"},
      {"wallpaper undeclared key", outcome<RawDesktopWallpaper>,
       R"({"id":"p","desktop_id":"d","asset":{"id":"x","version":1},"updated_at":"u","fit":"cover"})",
       "unknown field `fit`, expected one of `id`, `desktop_id`, `asset`, `updated_at`"},
      {"sent context empty array", outcome<SentShareContext>, "[]", "= {}"},
      {"sent context one string", outcome<SentShareContext>, R"(["notes"])", R"(= {"app_name":"notes"})"},
      {"sent context text null", outcome<SentShareContext>, R"({"text":null,"extra":1})", "= {}"},
      {"sent context text twice", outcome<SentShareContext>, R"({"text":"a","text":"b"})", "duplicate field `text`"},
      {"sent context four elements", outcome<SentShareContext>, R"(["a","b","c","d"])", "trailing characters"},
      {"workspace skips extra keys of any kind", outcome<Workspace>,
       R"({"id":"w","name":"n","created_at":"c","updated_at":"u","x":[{"y":[[]]}],"z":null})",
       R"(= {"id":"w","name":"n","created_at":"c","updated_at":"u"})"},
      {"workspace without updated_at", outcome<Workspace>, R"({"id":"w","extra":1,"name":"n","created_at":"c"})",
       "missing field `updated_at`"},
      {"workspace array of three", outcome<Workspace>, R"(["w","n","c"])",
       "invalid length 3, expected struct Workspace with 4 elements"},
      {"workspace followed by a value", outcome<Workspace>, R"({"id":"w","name":"n","created_at":"c","updated_at":"u"} 1)",
       "trailing characters"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.run(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace qv::layout
