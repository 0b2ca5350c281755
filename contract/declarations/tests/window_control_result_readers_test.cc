// A shell's answer to a window-control request, as the reply route reads it from the posted text: the
// response envelope, the result tagged by "status", and the success, observation, geometry and error
// records inside it.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/declarations/window_control_exchange.h"

namespace qv::decl {
namespace {

// One row of a table: a text to parse and the outcome it must give. Rows say nothing about stored
// values, so a test that cares what was kept parses a text again outside the table.
struct Case {
  std::string json;
  std::string expected;  // "ok" or the start of the failure text (text failures go on with their place)
};

// Parses each row as T and reduces the outcome to one string, "ok" or the failure text, so a
// single comparison serves both kinds of row. Only the start is compared: a row expecting "missing
// field `after`" passes whatever place follows it. An empty expected string would match every
// outcome, so each row has to name one.
template <class T>
void check_all(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto r = codec::from_text<T>(c.json);
    const std::string got = r ? "ok" : r.error().text();
    // EXPECT rather than ASSERT, so one failing row does not hide the rest. The json is printed
    // because rows carry no name of their own.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.json << "\n  got: " << got << "\n want: " << c.expected;
  }
}

// An observation without its two optional fields, geometry and image_base64. It is JSON text,
// pasted unquoted into larger texts.
const std::string kAfter = R"({"view_id":"v1","app_name":"Notes","window_title":"T","text":"[1] a","settled":true})";
// An error with only the fields that must be sent; id and details are left out.
const std::string kError = R"({"code":"not_found","message":"m"})";

// Pastes value in as it stands, so it must already be JSON: passing [] gives
// {"status":"ok","value":[]}.
std::string ok_result(const std::string& value) { return R"({"status":"ok","value":)" + value + "}"; }
// applied is fixed to false here, so rows about a missing, null or true applied build their own
// text.
std::string error_result(const std::string& error) { return R"({"status":"error","error":)" + error + R"(,"applied":false})"; }

// Keys may come in another order, but an array is read by position: request_id, window_id, result.
// The empty object is blamed on request_id, the first field described. An array that is too short
// is reported by its length, ["r"] as 1, while a fourth element counts as trailing characters. An
// empty array as the result has no first element to serve as tag, so it misses `status` just as an
// object without that key does.
TEST(WindowControlReplyReaders, ResponseEnvelope) {
  const std::string result = ok_result(R"({"after":)" + kAfter + "}");
  check_all<WindowControlResponse>({
      {R"({"request_id":"r","window_id":"w","result":)" + result + "}", "ok"},
      {R"({"result":)" + result + R"(,"window_id":"w","request_id":"r"})", "ok"},
      {R"({"request_id":"r","result":)" + result + "}", "missing field `window_id`"},
      {"{}", "missing field `request_id`"},
      {R"({"request_id":"r","window_id":"w","result":)" + result + R"(,"result":)" + result + "}",
       "duplicate field `result`"},
      {R"({"request_id":"r","window_id":"w","result":)" + result + R"(,"x":1})",
       "unknown field `x`, expected one of `request_id`, `window_id`, `result`"},
      {R"({"request_id":"r","window_id":"w","result":{"status":"done"}})", "unknown variant `done`, expected `ok` or `error`"},
      {R"({"request_id":"r","window_id":"w","result":{"value":{}}})", "missing field `status`"},
      {R"({"request_id":"r","window_id":"w","result":[]})", "missing field `status`"},
      {R"({"request_id":"r","window_id":"w","result":5})", "invalid type: integer `5`, expected internally tagged enum WindowControlResult"},
      {R"(["r","w",)" + error_result(kError) + "]", "ok"},
      {R"(["r"])", "invalid length 1, expected struct WindowControlResponse with 3 elements"},
      {R"(["r","w",)" + error_result(kError) + R"(,"more"])", "trailing characters"},
      {R"("r")", "invalid type: string \"r\", expected struct WindowControlResponse"},
      {"null", "invalid type: null, expected struct WindowControlResponse"},
  });
}

// The tag may follow the content, as the second row shows. In array form the first element is the
// tag and lengths count only what comes after it: ["ok"] has length 0, an error without applied
// has 1, and one with an element too many has 3 against the 2 allowed. Tags are matched with their
// case, so "OK" is unknown.
TEST(WindowControlReplyReaders, ResultKinds) {
  check_all<WindowControlResult>({
      {ok_result(R"({"after":)" + kAfter + "}"), "ok"},
      {R"({"value":{"after":)" + kAfter + R"(},"status":"ok"})", "ok"},
      {R"({"status":"ok","value":{"after":)" + kAfter + R"(},"extra":1})", "unknown field `extra`, expected `value`"},
      {R"({"status":"error","error":)" + kError + "}", "missing field `applied`"},
      {R"({"status":"error","error":)" + kError + R"(,"applied":null})", "invalid type: null, expected a boolean"},
      {R"({"status":"error","applied":true})", "missing field `error`"},
      {R"(["ok"])", "invalid length 0, expected struct variant WindowControlResult::Ok with 1 element"},
      {R"(["error",)" + kError + "]", "invalid length 1, expected struct variant WindowControlResult::Error with 2 elements"},
      {R"(["error",)" + kError + ",false]", "ok"},
      {R"(["error",)" + kError + ",false,1]", "invalid length 3, expected 2 elements in sequence"},
      {R"({"status":"OK","value":{}})", "unknown variant `OK`, expected `ok` or `error`"},
  });
  // The table cannot show what was stored. applied is sent as true, the opposite of the member's
  // default, so the check proves that it came from the text.
  auto failure = codec::from_text<WindowControlResult>(R"({"status":"error","error":)" + kError + R"(,"applied":true})");
  // Ends the test on a failed read, since the next line dereferences the result.
  ASSERT_TRUE(failure.ok());
  EXPECT_TRUE(std::get<WindowControlFailure>(*failure).applied);
}

TEST(WindowControlReplyReaders, SuccessObservationGeometryAndError) {
  auto with_after = [](const std::string& after) { return ok_result(R"({"after":)" + after + "}"); };
  // Fills the required observation fields with valid values, so that a failure comes from g. It
  // holds with_after by reference, so it must not outlive this test body.
  auto with_geometry = [&](const std::string& g) {
    return with_after(R"({"view_id":"v","app_name":"a","window_title":"t","text":"x","settled":false,"geometry":)" + g + "}");
  };
  // A short array is reported at the first element it cannot do without: an empty success passes
  // over before_text and fails on after, hence length 1. Pixel sizes are whole numbers from 0 to
  // 4294967295, so 800.0 is refused despite its value and 4294967296 is one too many. The error
  // record is looser than the others: an unknown key such as "status" is skipped. Its details may
  // be absent but not null, while id may be either.
  check_all<WindowControlResult>({
      // The success: the text before is optional, the observation after is not.
      {ok_result(R"({"before_text":null,"after":)" + kAfter + "}"), "ok"},
      {ok_result(R"({"before_text":"a"})"), "missing field `after`"},
      {ok_result(R"({"after":null})"), "invalid type: null, expected struct WindowObservation"},
      {ok_result("[]"), "invalid length 1, expected struct WindowControlSuccess with 2 elements"},
      {ok_result(R"({"after":)" + kAfter + R"(,"x":1})"), "unknown field `x`, expected `before_text` or `after`"},
      // The observation.
      {with_after(R"({"view_id":"v","app_name":"a","window_title":"t","text":"x","settled":true,"geometry":null,"image_base64":null})"), "ok"},
      {with_after(R"(["v","a","t","x",true])"), "ok"},
      {with_after(R"(["v","a","t","x"])"), "invalid length 4, expected struct WindowObservation with 7 elements"},
      {with_after(R"({"view_id":"v","app_name":"a","window_title":"t","text":"x","settled":null})"), "invalid type: null, expected a boolean"},
      {with_after(R"({"view_id":"v","app_name":"a","window_title":"t","text":"x"})"), "missing field `settled`"},
      {with_after(R"({"view_id":"v","app_name":"a","window_title":"t","text":"x","settled":true,"zoom":1})"),
       "unknown field `zoom`, expected one of `view_id`, `app_name`, `window_title`, `text`, `settled`, `geometry`, `image_base64`"},
      // The geometry.
      {with_geometry(R"({"css_width":800,"css_height":600.5,"pixel_width":1600,"pixel_height":1201})"), "ok"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":1.5,"pixel_height":1})"),
       "invalid type: floating point `1.5`, expected u32"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":800.0,"pixel_height":1})"),
       "invalid type: floating point `800.0`, expected u32"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":-1,"pixel_height":1})"),
       "invalid value: integer `-1`, expected u32"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":4294967296,"pixel_height":1})"),
       "invalid value: integer `4294967296`, expected u32"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":1,"pixel_height":1,"dpi":2})"),
       "unknown field `dpi`, expected one of `css_width`, `css_height`, `pixel_width`, `pixel_height`"},
      {with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":1})"), "missing field `pixel_height`"},
      // The error a shell reports.
      {error_result(R"({"code":"not_found","message":"m","status":404})"), "ok"},
      {error_result(R"({"id":null,"code":"not_found","message":"m"})"), "ok"},
      {error_result(R"({"code":"not_found","message":"m","details":null})"), "invalid type: null, expected a sequence"},
      {error_result(R"({"code":{"not_found":null},"message":"m"})"), "ok"},
      {error_result(R"({"code":{"not_found":1},"message":"m"})"), "invalid type: integer `1`, expected unit"},
      {error_result(R"({"code":"NOT_FOUND","message":"m"})"),
       "unknown variant `NOT_FOUND`, expected one of `invalid_request`, `unauthorized`, `not_found`, "
       "`invalid_app_definition`, `unsupported_app`, `permission_denied`, `not_granted`, `path_outside_root`, "
       "`conflict`, `login_required`, `binding_conflict`, `io`, `server`, `unavailable`, `invalid_name`, `file_busy`, "
       "`trash_unavailable`"},
      {error_result(R"({"code":"server"})"), "missing field `message`"},
      {error_result("[]"), "invalid length 1, expected struct CoreError with 4 elements"},
      {error_result(R"(["E_ID","server","m"])"), "ok"},
  });
  // What the readers keep.
  auto read = codec::from_text<WindowControlResult>(
      with_geometry(R"({"css_width":800,"css_height":600,"pixel_width":1600,"pixel_height":1200})"));
  ASSERT_TRUE(read.ok());
  // Refers into read, which must stay alive and unchanged while after is used.
  const WindowObservation& after = std::get<WindowControlOk>(*read).value.after;
  // Sent as the integer 800, which a double field accepts.
  EXPECT_EQ(after.geometry->css_width, 800.0);
  EXPECT_FALSE(after.image_base64.has_value());
  EXPECT_FALSE(std::get<WindowControlOk>(*read).value.before_text.has_value());
  // The unknown key "extra" must not disturb the fields that are kept.
  auto error = codec::from_text<WindowControlResult>(error_result(R"({"code":"server","message":"m","extra":[1]})"));
  ASSERT_TRUE(error.ok());
  // An absent id stays none, while absent details become an empty list.
  EXPECT_FALSE(std::get<WindowControlFailure>(*error).error.id.has_value());
  EXPECT_TRUE(std::get<WindowControlFailure>(*error).error.details.empty());
}

}  // namespace
}  // namespace qv::decl
