// The window-control request as a shell reads it from a buffered "window.control" event, and window
// actions given as arrays.
#include <gtest/gtest.h>

#include "contract/codec/codec.h"
#include "contract/declarations/window_control.h"
#include "contract/declarations/window_control_exchange.h"
#include "platform/json/reader.h"

namespace qv::decl {
namespace {

// Text is first parsed into buffered content and then read as T, the two steps a buffered event
// goes through. The answer is "ok " and the record written again, or the reader's failure text.
template <class T>
std::string from_buffered(std::string_view text) {
  auto content = codec::content_from_text(text);
  // The prefix marks text that could not be buffered at all, so a broken row is not taken for a
  // refusal by the reader.
  if (!content) return "bad fixture: " + content.error().text();
  // The content is moved because it is used once; nothing may read it after this line.
  auto r = codec::from_content<T>(std::move(*content));
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// The same from a parsed value, as the server's tools take their arguments.
template <class T>
std::string from_parsed(std::string_view text) {
  // Several action rows go through both this path and the buffered one, such as the empty array
  // and "hover", and must give the same message.
  auto parsed = json::parse(text);
  if (!parsed.ok()) return "bad fixture";
  auto r = codec::from_value<T>(*parsed);
  return r ? "ok " + codec::to_text(*r) : r.error().text();
}

// Wraps an operation in a request whose other members are fixed. The operation is pasted in raw,
// so it can be an array, a string or a broken object. Text in more follows it and must bring its
// own leading comma: ,"note":1 adds a member after operation.
std::string request(std::string_view operation, std::string_view more = "") {
  return from_buffered<WindowControlRequest>(R"({"request_id":"q","window_id":"w","expires_at":"t","operation":)" +
                                             std::string(operation) + std::string(more) + "}");
}

// The results are computed while the table is built, so all reads have run before the first
// comparison.
TEST(WindowControlRequestFromContent, RequestAndOperation) {
  // Five spellings must all lead to this one text: kind first, kind last, the operation as an
  // array, kind given as index 0, and the whole request as an array.
  const std::string read_ok = R"(ok {"request_id":"q","window_id":"w","expires_at":"t","operation":{"kind":"read","image":true}})";
  // Both members are owned strings because got holds a computed result. The rows also fix which
  // fault is reported first: an undeclared x wins over the missing action, and a wrongly typed
  // request_id over the members missing after it. A kind index must be below 2, a repeated member
  // is refused even with the same value, and a surplus null still counts, giving length 5 for 4
  // elements.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {request(R"({"kind":"read","image":true})"), read_ok},
      {request(R"({"image":true,"kind":"read"})"), read_ok},
      {request(R"(["read",true])"), read_ok},
      {request(R"({"kind":0,"image":true})"), read_ok},
      {from_buffered<WindowControlRequest>(R"(["q","w","t",{"kind":"read","image":true}])"), read_ok},
      {request(R"({"kind":"act","view_id":"v","action":{"kind":"click","target":2},"image":false})"),
       R"(ok {"request_id":"q","window_id":"w","expires_at":"t","operation":{"kind":"act","view_id":"v",)"
       R"("action":{"kind":"click","target":2},"image":false}})"},
      {request(R"(["act","v",["key",null,"Enter"],true])"),
       R"(ok {"request_id":"q","window_id":"w","expires_at":"t","operation":{"kind":"act","view_id":"v",)"
       R"("action":{"kind":"key","key":"Enter"},"image":true}})"},
      {request(R"({"kind":"read","image":true})", R"(,"note":1)"),
       "unknown field `note`, expected one of `request_id`, `window_id`, `expires_at`, `operation`"},
      {from_buffered<WindowControlRequest>(R"({"request_id":"q","expires_at":"t"})"), "missing field `window_id`"},
      {from_buffered<WindowControlRequest>(R"({"request_id":12})"), "invalid type: integer `12`, expected a string"},
      {request(R"({"image":true})"), "missing field `kind`"},
      {request("[]"), "missing field `kind`"},
      {request(R"({"kind":"click"})"), "unknown variant `click`, expected `read` or `act`"},
      {request(R"({"kind":2,"image":true})"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {request(R"({"kind":true,"image":true})"), "invalid type: boolean `true`, expected variant identifier"},
      {request(R"({"kind":"read","kind":"read","image":true})"), "duplicate field `kind`"},
      {request(R"("read")"), R"(invalid type: string "read", expected internally tagged enum WindowControlOperation)"},
      {request(R"({"kind":"read","image":true,"extra":1})"), "unknown field `extra`, expected `image`"},
      {request(R"({"kind":"read"})"), "missing field `image`"},
      {request(R"({"kind":"act","view_id":"v","image":true,"x":1})"),
       "unknown field `x`, expected one of `view_id`, `action`, `image`"},
      {request(R"({"kind":"read","image":true})", R"(,"operation":{"kind":"read","image":false})"),
       "duplicate field `operation`"},
      {from_buffered<WindowControlRequest>(R"(["q","w","t"])"),
       "invalid length 3, expected struct WindowControlRequest with 4 elements"},
      {from_buffered<WindowControlRequest>(R"(["q","w","t",["read",true],null])"),
       "invalid length 5, expected 4 elements in sequence"},
      {from_buffered<WindowControlRequest>("null"), "invalid type: null, expected struct WindowControlRequest"},
      // Window actions given as arrays: the kind first, then its fields.
      {from_parsed<WindowAction>("[]"), "missing field `kind`"},
      {from_parsed<WindowAction>(R"(["hover"])"),
       "unknown variant `hover`, expected one of `click`, `type`, `select`, `scroll`, `key`, `point`"},
      {from_parsed<WindowAction>("[5]"), "invalid type: integer `5`, expected variant identifier"},
      {from_parsed<WindowAction>(R"(["click"])"), "invalid length 0, expected struct variant WindowAction::Click with 2 elements"},
      {from_buffered<WindowAction>("[]"), "missing field `kind`"},
      {from_buffered<WindowAction>(R"(["hover"])"),
       "unknown variant `hover`, expected one of `click`, `type`, `select`, `scroll`, `key`, `point`"},
      {from_buffered<WindowAction>(R"(["click"])"), "invalid length 0, expected struct variant WindowAction::Click with 2 elements"},
      {from_buffered<WindowAction>(R"(["point",1,2,"double_click"])"),
       R"(ok {"kind":"point","x":1.0,"y":2.0,"gesture":"double_click"})"},
  };
  // Rows carry no name; on a failure the printed got and want texts have to identify the row.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace qv::decl
