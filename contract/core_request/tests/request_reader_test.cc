// Reading core requests: both wire forms, the tag stage, the field stage and every failure text.
#include <gtest/gtest.h>

#include <string>

#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"

namespace qv::core_request {
namespace {

// Malformed test JSON is reported here with its text and gives a default value instead of
// stopping, so the calling test still runs its remaining checks.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  return v ? std::move(*v) : json::Value();
}

// The call's failure text for a request, or "" when it reads.
std::string call_failure(std::string_view request_json) {
  // The reader takes the whole argument object of a call and finds the request under its key, so
  // the parsed text is wrapped first. This way the expected texts include the prefix that names
  // the argument and the command.
  json::Value args = json::Value::object();
  args["request"] = parse(request_json);
  auto r = read_core_request_call(&args);
  return r ? std::string() : r.error();
}

// Builds the list of op names from the table in enum order, with each name in backquotes. A new op
// therefore changes the expected text by itself, but the reader must list the ops in that same
// order.
std::string all_ops() {
  std::string s = "one of ";
  for (std::size_t i = 0; i < kCoreOpCount; ++i) {
    // Index 0 gets no separator, so the list neither starts nor ends with a comma.
    if (i) s += ", ";
    s += "`" + std::string(core_op_name(static_cast<CoreOp>(i))) + "`";
  }
  return s;
}

// One row of a table test. The failure is a std::string because most rows join a shared prefix to
// their own text at run time.
struct Case {
  const char* request;
  std::string failure;  // "" when it reads
};

// Each row compares the complete failure text, so a change of wording, of backquotes or of the
// order in which checks run breaks a row. The rows go from the envelope and the tag to the fields
// and then to nested values.
TEST(CoreRequestReader, EnvelopeAndFieldFailures) {
  const std::string w = "invalid args `request` for command `core`: ";
  // The percent sign marks where the refused name goes. It comes before the op list, so the first
  // one found is the placeholder.
  const std::string unknown = "unknown variant `%`, expected " + all_ops();
  // Works on a copy of the template, so each row starts with the placeholder still in place. For
  // the name x the result reads: unknown variant `x`, expected one of, then all ops.
  auto unk = [&](std::string_view name) {
    std::string s = unknown;
    s.replace(s.find('%'), 1, name);
    return w + s;
  };
  // The tag is settled before any field: window.closed with a numeric window_id fails on its name,
  // and the tag may also come after the fields. Fields then fail in document order, so extra
  // before a bad window_id reports the unknown field, and the reverse order reports the type.
  // Array lengths leave out the tag: ["window.open","d"] has length 1. Too few elements name the
  // variant, too many name only the count. Numbers are tried one past their range, such as 65536
  // for u16 and 256 for u8. A rect ignores an unknown key, while an accept entry refuses it.
  const Case cases[] = {
      {R"({"op":"state.get"})", ""},
      {R"(["state.get"])", ""},
      {R"({"window_id":"w1","op":"window.close"})", ""},
      {R"({"op":"state.get","x":null})", w + "unknown field `x`, there are no fields"},
      {R"(["state.get",1])", w + "invalid length 1, expected 0 elements in sequence"},
      {R"({"op":"State.Get"})", unk("State.Get")},
      {R"({"op":" state.get"})", unk(" state.get")},
      {R"({"op":"state.get "})", unk("state.get ")},
      {R"({"op":"state.ge"})", unk("state.ge")},
      {R"({"op":"x"})", unk("x")},
      {R"({"op":"window.closed","window_id":5})", unk("window.closed")},
      {R"({"op":15})", w + "invalid type: integer `15`, expected variant identifier"},
      {R"({"op":null})", w + "invalid type: null, expected variant identifier"},
      {R"([15])", w + "invalid type: integer `15`, expected variant identifier"},
      {R"({})", w + "missing field `op`"},
      {R"({"window_id":"w"})", w + "missing field `op`"},
      {R"([])", w + "missing field `op`"},
      {R"("state.get")", w + R"(invalid type: string "state.get", expected internally tagged enum CoreRequest)"},
      {"null", w + "invalid type: null, expected internally tagged enum CoreRequest"},
      {"true", w + "invalid type: boolean `true`, expected internally tagged enum CoreRequest"},
      {R"({"op":"window.close"})", w + "missing field `window_id`"},
      {R"({"op":"window.close","window_id":5})", w + "invalid type: integer `5`, expected a string"},
      {R"({"op":"window.close","window_id":null})", w + "invalid type: null, expected a string"},
      {R"({"op":"window.close","window_id":"w","extra":1})", w + "unknown field `extra`, expected `window_id`"},
      {R"({"op":"window.close","extra":1,"window_id":5})", w + "unknown field `extra`, expected `window_id`"},
      {R"({"op":"window.close","window_id":5,"extra":1})", w + "invalid type: integer `5`, expected a string"},
      {R"(["window.close"])", w + "invalid length 0, expected struct variant CoreRequest::WindowClose with 1 element"},
      {R"(["window.close","w","x"])", w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"window.raise","window_id":"w","rect":null})", w + "unknown field `rect`, expected `window_id`"},
      {R"({"op":"window.set_state","window_id":"w","state":{}})", ""},
      {R"({"op":"window.set_state","window_id":"w","state":null})", w + "invalid type: null, expected a map"},
      {R"({"op":"window.set_state","window_id":"w","state":[]})", w + "invalid type: sequence, expected a map"},
      {R"(["window.set_state","w"])",
       w + "invalid length 1, expected struct variant CoreRequest::WindowSetState with 2 elements"},
      {R"({"op":"window.open","desktop_id":"d","app_id":"a","x":1})",
       w + "unknown field `x`, expected one of `desktop_id`, `app_id`, `rect`, `open_request`"},
      {R"(["window.open","d"])", w + "invalid length 1, expected struct variant CoreRequest::WindowOpen with 4 elements"},
      {R"(["window.open","d","a",null,null,1])", w + "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"window.set_rect","window_id":"w"})", w + "missing field `rect`"},
      {R"({"op":"window.set_rect","window_id":"w","rect":null})", w + "invalid type: null, expected struct Rect"},
      {R"({"op":"window.set_rect","window_id":"w","rect":"r"})",
       w + R"(invalid type: string "r", expected struct Rect)"},
      {R"({"op":"window.set_rect","window_id":"w","rect":{"x":1,"y":2,"width":3}})", w + "missing field `height`"},
      {R"({"op":"window.set_rect","window_id":"w","rect":{"x":1,"y":2,"width":-1,"height":4}})",
       w + "invalid value: integer `-1`, expected u32"},
      {R"({"op":"window.set_rect","window_id":"w","rect":{"x":10.5,"y":2,"width":1,"height":4}})",
       w + "invalid type: floating point `10.5`, expected i32"},
      {R"({"op":"window.set_rect","window_id":"w","rect":{"x":2147483648,"y":2,"width":1,"height":4}})",
       w + "invalid value: integer `2147483648`, expected i32"},
      {R"({"op":"window.set_rect","window_id":"w","rect":[1,2,3]})",
       w + "invalid length 3, expected struct Rect with 4 elements"},
      {R"({"op":"window.set_rect","window_id":"w","rect":[1,2,3,4,5]})",
       w + "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"window.set_rect","window_id":"w","rect":{"x":1,"y":2,"width":3,"height":4,"z":[1]}})", ""},
      {R"({"op":"theme.set","theme":"dark"})", ""},
      {R"({"op":"theme.set","theme":{"light":null}})", ""},
      {R"({"op":"theme.set","theme":{"light":{}}})", ""},
      {R"({"op":"theme.set","theme":"Dark"})", w + "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"op":"theme.set","theme":{"light":1}})", w + "invalid type: integer `1`, expected unit"},
      {R"({"op":"theme.set","theme":{}})", w + "invalid value: map, expected map with a single key"},
      {R"({"op":"theme.set","theme":2})", w + "invalid type: integer `2`, expected string or map"},
      {R"({"op":"app.icon","app_id":"a","app_version":4294967296})",
       w + "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"app.icon","app_id":"a","app_version":-1})", w + "invalid value: integer `-1`, expected u32"},
      {R"({"op":"app.icon","app_id":"a","app_version":2.0})",
       w + "invalid type: floating point `2.0`, expected u32"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":9223372036854775808,"row":0})",
       w + "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"desktop.shortcut.move","shortcut_id":"s","column":-3,"row":0})", ""},
      {R"({"op":"process.read","window_id":"w","handle":"h","after":0,"max_bytes":-1})",
       w + "invalid value: integer `-1`, expected usize"},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":65536})",
       w + "invalid value: integer `65536`, expected u16"},
      {R"(["connection.realtime.close","w","s","h"])", ""},
      {R"({"op":"connection.realtime.open","window_id":"w","session":"s","permission":"p","kind":"ws","path":"/"})",
       w + "unknown variant `ws`, expected `websocket`"},
      {R"({"op":"files.pick","window_id":"w","accept":[{"mime":"text/plain","x":1}],"multiple":false})",
       w + "unknown field `x`, expected `mime` or `extensions`"},
      {R"({"op":"files.pick","window_id":"w","accept":[["text/plain"]],"multiple":false})", ""},
      {R"({"op":"files.pick","window_id":"w","accept":{},"multiple":false})",
       w + "invalid type: map, expected a sequence"},
      {R"({"op":"share.set","window_id":"w","on":1})", w + "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"desktop.wallpaper.upload","desktop_id":"d","format":"bmp","data_base64":""})",
       w + "unknown variant `bmp`, expected one of `html`, `svg`, `png`, `webp`, `jpeg`, `gif`, `javascript`, "
           "`woff2`, `ttf`, `otf`"},
      {R"({"op":"web.history","window_id":"w","action":"up"})",
       w + "unknown variant `up`, expected one of `back`, `forward`, `reload`, `stop`"},
      {R"({"op":"comment.reply","app_id":"a","id":"c","request":{"id":"r"}})", w + "missing field `text`"},
      {R"({"op":"data.attach","window_id":"w"})", ""},
      {R"(["data.attach","w"])", ""},
      {R"({"op":"data.dormant","window_id":"w"})", w + "missing field `dormant`"},
      {R"({"op":"link.start"})", ""},
      {R"(["link.start"])", ""},
      {R"({"op":"storage.write","window_id":"w","entry":"e","bad":1})",
       w + "unknown field `bad`, expected one of `window_id`, `entry`, `doc`, `content`, `expected_revision`"},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":[0,255]})", ""},
      {R"({"op":"client.blob_put","window_id":"w","key":"k","bytes":[256]})",
       w + "invalid value: integer `256`, expected u8"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the printed request tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(call_failure(c.request), c.failure) << c.request;
}

// Covers failures that arise before a request is looked at. They carry the same prefix as the
// field failures.
TEST(CoreRequestReader, ArgumentFailures) {
  json::Value args = json::Value::object();
  // The request itself is valid and only its key is wrong, so the failure can come from nothing
  // but the missing key.
  args["other"] = parse(R"({"op":"state.get"})");
  auto missing = read_core_request_call(&args);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `request` for command `core`: command core missing required key request");
  // A null pointer stands for a call whose payload was bytes and so has no argument object. It has
  // its own text, apart from that of a missing key.
  auto bytes = read_core_request_call(nullptr);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(),
            "invalid args `request` for command `core`: command core expected a value for key request but the IPC "
            "call used a bytes payload");
}

// The failure tables show only that a request reads; here the values are checked, through
// read_core_request, which takes the request without the argument object around it.
TEST(CoreRequestReader, FieldValues) {
  // Elements after the tag fill the fields in declared order: desktop_id, app_id, rect. The
  // fourth, open_request, is left off the end, which is allowed because it is optional.
  auto open = read_core_request(parse(R"(["window.open","d","a",[10,20,640,480]])"));
  ASSERT_TRUE(open) << open.error();
  const auto& o = open->get<WindowOpen>();
  EXPECT_EQ(o.desktop_id, "d");
  EXPECT_EQ(o.app_id, "a");
  ASSERT_TRUE(o.rect.has_value());
  // The array form of a rect is x, y, width, height. The extra parentheses are needed because the
  // macro would otherwise split its arguments at the commas inside the braces.
  EXPECT_EQ(*o.rect, (Rect{10, 20, 640, 480}));

  // Four ways to give no rect must all end as an empty optional: key absent, key null, array
  // ending early, and null in its position. The array may stop after app_id, but a length of 1
  // fails, as the table above shows.
  for (const char* none : {R"({"op":"window.open","desktop_id":"d","app_id":"a"})",
                           R"({"op":"window.open","desktop_id":"d","app_id":"a","rect":null})",
                           R"(["window.open","d","a"])", R"(["window.open","d","a",null])"}) {
    auto r = read_core_request(parse(none));
    ASSERT_TRUE(r) << none << ": " << r.error();
    EXPECT_FALSE(r->get<WindowOpen>().rect.has_value()) << none;
  }

  // A theme may be a plain string or a map with a single key and a null value. Here the tag also
  // comes after the field, so the reader cannot rely on seeing op first.
  auto theme = read_core_request(parse(R"({"theme":{"light":null},"op":"theme.set"})"));
  ASSERT_TRUE(theme);
  EXPECT_EQ(theme->get<ThemeSet>().theme, ShellTheme::Light);

  // Two absent fields end differently: event holds a JSON null, while modifiers is an empty
  // optional. Code that uses event must test is_null, not has_value.
  auto act = read_core_request(parse(R"({"op":"data.act","window_id":"w","pointer":"/a"})"));
  ASSERT_TRUE(act);
  EXPECT_TRUE(act->get<DataAct>().event.is_null());
  EXPECT_FALSE(act->get<DataAct>().modifiers.has_value());

  // A null in a patch must stay as an entry, so b is still found and the size is 2. The text has b
  // before a, yet a comes first, since the map is ordered by key and not by the text.
  auto patch = read_core_request(parse(R"({"op":"window.patch_state","window_id":"w","patch":{"b":null,"a":[1]}})"));
  ASSERT_TRUE(patch);
  const auto& p = patch->get<WindowPatchState>().patch;
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p.begin()->first, "a");
  EXPECT_TRUE(p.at("b").is_null());

  // Column and row are both signed and next to each other, so the two different values, -2 and 7,
  // would reveal a swap.
  auto shortcut = read_core_request(parse(R"(["desktop.shortcut.move","s",-2,7])"));
  ASSERT_TRUE(shortcut);
  EXPECT_EQ(shortcut->get<DesktopShortcutMove>().column, -2);
  EXPECT_EQ(shortcut->get<DesktopShortcutMove>().row, 7);
}

// Adds edge rows to the first table: a one-field op in array form, an optional number, and a map
// with a repeated key.
TEST(CoreRequestReader, PositionalLengthsNumbersAndMaps) {
  const std::string w = "invalid args `request` for command `core`: ";
  // A field is known only to the ops that declare it, so window_id is refused for theme.set. An
  // optional code accepts null like an absent key, but a value that is given must be a whole
  // number in range: 1000 reads, while 1000.0 fails as floating point and -1 as out of range. A
  // repeated b inside state is no failure.
  const Case cases[] = {
      {R"(["theme.set","dark"])", ""},
      {R"(["theme.set"])", w + "invalid length 0, expected struct variant CoreRequest::ThemeSet with 1 element"},
      {R"(["theme.set","dark","x"])", w + "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"theme.set","theme":"dark","window_id":"w"})", w + "unknown field `window_id`, expected `theme`"},
      {R"({"op":"theme.set","theme":"blue"})", w + "unknown variant `blue`, expected one of `system`, `light`, `dark`"},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":null})", ""},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":1000})", ""},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":-1})",
       w + "invalid value: integer `-1`, expected u16"},
      {R"({"op":"connection.realtime.close","window_id":"w","session":"s","handle":"h","code":1000.0})",
       w + "invalid type: floating point `1000.0`, expected u16"},
      {R"({"op":"window.set_state","window_id":"w","state":{"b":1,"a":2,"b":3}})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(call_failure(c.request), c.failure) << c.request;
  // A state map keeps one entry per key, the later value, in key order.
  auto state = read_core_request(parse(R"({"op":"window.set_state","window_id":"w","state":{"b":1,"a":2}})"));
  ASSERT_TRUE(state);
  const auto& map = state->get<WindowSetState>().state;
  ASSERT_EQ(map.size(), 2u);
  // The text gives b first, so finding a at the front shows that the map sorts its keys.
  EXPECT_EQ(map.begin()->first, "a");
}

// Walks the table by index, which needs the enum values to run from 0 without gaps. Each name must
// lead back to its own op, and close variants of it must match nothing.
TEST(CoreRequestTable, MatcherAgreesWithTheTable) {
  // The start values lie outside the expected lengths, so the first name replaces both.
  std::size_t min_len = 100, max_len = 0;
  for (std::size_t i = 0; i < kCoreOpCount; ++i) {
    auto op = static_cast<CoreOp>(i);
    std::string_view name = core_op_name(op);
    EXPECT_EQ(match_core_op(name), op) << name;
    min_len = std::min(min_len, name.size());
    max_len = std::max(max_len, name.size());
    std::string upper(name);
    // Subtracting 32 turns an ASCII lower-case letter into its capital, as s (115) into S (83).
    // This relies on op names starting with a lower-case letter.
    upper[0] = static_cast<char>(upper[0] - 32);
    EXPECT_EQ(match_core_op(upper), std::nullopt);
    // The matcher must compare the full length and not trim: a trailing space is part of the name.
    EXPECT_EQ(match_core_op(std::string(name) + " "), std::nullopt);
    // Drops the last letter, so window.close becomes window.clos. This also means that no op may
    // be named like another op without its last letter.
    EXPECT_EQ(match_core_op(name.substr(0, name.size() - 1)), std::nullopt);
  }
  // The shortest and longest names are fixed at 8 and 31 characters; data.act is one with 8. An op
  // with a name outside this range needs these two numbers changed, along with whatever in the
  // matcher depends on them.
  EXPECT_EQ(min_len, 8u);
  EXPECT_EQ(max_len, 31u);
  EXPECT_EQ(core_op_name(CoreOp::WindowClose), "window.close");
  // Pins the numeric value, so adding or removing an op ahead of WindowClose in the enum shifts it
  // and fails here.
  EXPECT_EQ(static_cast<int>(CoreOp::WindowClose), 39);
  // The variant is a separate text from the dotted wire name, so the loop above does not cover it.
  EXPECT_EQ(core_op_info(CoreOp::RealtimeOpen).variant, "RealtimeOpen");
  EXPECT_EQ(core_op_info(CoreOp::ConnectionLogin).variant, "ConnectionLogin");
}

}  // namespace
}  // namespace qv::core_request
