// Request metadata (the op and the request's own window) and the reply text.
#include <gtest/gtest.h>

#include <string>

#include "contract/core_request/core_request.h"
#include "platform/json/reader.h"

namespace qv::core_request {
namespace {

CoreRequest read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(static_cast<bool>(v)) << text;
  auto r = read_core_request(*v);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  // EXPECT_TRUE notes a failure without ending the test, so a default request is handed back and
  // the remaining rows still run.
  return r ? std::move(*r) : CoreRequest{};
}

// A window counts only when it is the operation's own member. The install permission row holds
// "w3" inside `owner` and must yield no window, and external.open with a null window gives the
// same result as one without the member.
TEST(RequestMetadata, OpAndTopLevelWindowOnly) {
  struct Case {
    const char* request;
    const char* op;
    std::optional<std::string> window;
  };
  const Case cases[] = {
      {R"({"op":"state.get"})", "state.get", std::nullopt},
      {R"({"op":"window.close","window_id":"w9"})", "window.close", "w9"},
      {R"({"op":"external.open","url":"https://x.test/"})", "external.open", std::nullopt},
      {R"({"op":"external.open","url":"https://x.test/","window_id":null})", "external.open", std::nullopt},
      {R"({"op":"external.open","url":"https://x.test/","window_id":"w2"})", "external.open", "w2"},
      {R"({"op":"app.respond_install_permission","owner":{"kind":"window","window_id":"w3","app_id":"a",)"
       R"("app_version":1},"request_id":"r",)"
       R"("digest":"d","allow":true})",
       "app.respond_install_permission", std::nullopt},
      {R"({"op":"conversation.attach","window_id":"w4","thread_id":"t"})", "conversation.attach", "w4"},
      {R"({"op":"storage.move","window_id":"w5","entry":"e","from":"a","to":"b","expected_revision":"r"})",
       "storage.move", "w5"},
      {R"({"op":"window.control.capture","request_id":"r","window_id":"w6","bounds":[0,0,1,1]})",
       "window.control.capture", "w6"},
  };
  for (const auto& c : cases) {
    RequestMetadata m = request_metadata(read(c.request));
    EXPECT_EQ(m.op, c.op) << c.request;
    EXPECT_EQ(m.window_id, c.window) << c.request;
  }
}

TEST(RequestMetadata, WindowOperationsAreThoseThatDeclareTheField) {
  std::vector<int> with;
  for (std::size_t i = 0; i < kCoreOpCount; ++i)
    if (core_op_info(static_cast<CoreOp>(i)).window_field) with.push_back(static_cast<int>(i));
  // The numbers are positions in CoreOp, so an operation inserted in the middle moves the ones
  // after it and this list must move too. It names 100 operations: 5 single ones, 8 from 34 to 41,
  // 65 from 49 to 113, then 1, 11, 9 and 1. It must stay ascending, because the loop above
  // collects in ascending order and the vectors are compared element by element.
  std::vector<int> expected = {9, 13, 14, 16, 17};
  for (int i = 34; i <= 41; ++i) expected.push_back(i);
  for (int i = 49; i <= 113; ++i) expected.push_back(i);
  expected.push_back(115);
  for (int i = 117; i <= 127; ++i) expected.push_back(i);
  for (int i = 129; i <= 137; ++i) expected.push_back(i);
  expected.push_back(141);
  EXPECT_EQ(with, expected);
}

TEST(CoreResponseWriter, CompactTextInTableOrder) {
  reply::StateGet state{};
  state.snapshot.theme = ShellTheme::Dark;
  state.snapshot.sharing = {"w1"};
  state.sequence = 42;

  // An absent optional is handled per member: without a saved_to the member is left out of the
  // text, while the empty sink_id of ExportBegin below is written as null.
  reply::DataMediaSave saved{true, std::nullopt};
  reply::DataMediaSave saved_to{false, std::string("C:/a \"b\"")};
  reply::ConversationHistory history{};
  reply::ExportBegin begin{false, std::nullopt};
  reply::ClientHttpRead http{{0, 7, 255}, "text/plain"};
  reply::CommentList comments{};
  comments.next_cursor = "c\n1";
  comments.app_revision = 3;
  // The text holds a backslash followed by the letter t and then a real tab. The first pair
  // becomes two backslashes and t, the tab becomes the short escape, and the expected text keeps
  // the two apart.
  reply::FilesPath escaped{std::string("q\"b\\t\tc\x01/\u00e9\ud55c\x7f")};
  reply::ProcessRead read_bytes{};
  // The largest 64-bit value must come out digit for digit; passing through a double would round
  // it up to 18446744073709551616.
  read_bytes.next = 18446744073709551615ull;
  reply::DataRead data_read{};
  // Put in as b, then a; the expected text has a first, so the members of the state are written by
  // key and not by insertion.
  data_read.state["b"] = json::Value(1);
  data_read.state["a"] = json::Value::array({json::Value("x"), json::Value()});

  struct Case {
    CoreResponse reply;
    const char* text;
  };
  const Case cases[] = {
      {CoreResponse(state),
       R"({"op":"state.get","snapshot":{"app_badges":{},"embedded_available":false,)"
       R"("host_features":{"pick_folder":false,"pc_files":false,"app_badges":false,"web_view":false},)"
       R"("shared":{"apps":[],"app_versions":[],"workspaces":[],"desktops":[],"windows":[],"preferences":null,)"
       R"("app_comments":null},"device":{"active_workspace_id":null,"active_desktop_ids":{},"grants":[],)"
       R"("pc_access":[],"default_folder_access":[],"process_access":[],"store_servers":[]},)"
       R"("supported":{"blocks":0,"modules":{}},"link":{"state":"unlinked"},"sharing":["w1"],)"
       R"("update":{"state":"unavailable"},"theme":"dark"},"sequence":42})"},
      {*bare_reply(CoreOp::ThemeSet), R"({"op":"theme.set"})"},
      {*bare_reply(CoreOp::WindowClose), R"({"op":"window.close"})"},
      {CoreResponse(saved), R"({"op":"data.media.save","cancelled":true})"},
      {CoreResponse(saved_to), R"({"op":"data.media.save","cancelled":false,"saved_to":"C:/a \"b\""})"},
      {CoreResponse(history), R"({"op":"conversation.history","items":[]})"},
      {CoreResponse(begin), R"({"op":"export.begin","cancelled":false,"sink_id":null})"},
      {CoreResponse(http), R"({"op":"client.http_read","bytes":[0,7,255],"mime":"text/plain"})"},
      {CoreResponse(comments), R"({"op":"comment.list","items":[],"next_cursor":"c\n1","app_revision":3})"},
      {CoreResponse(data_read), R"({"op":"data.read","state":{"a":["x",null],"b":1},"view":{"sources":{},"values":{}}})"},
      // Quote and backslash escaped, control characters short or \u00xx, the solidus, DEL and
      // non-ASCII text as they are.
      {CoreResponse(escaped), "{\"op\":\"files.path\",\"text\":\"q\\\"b\\\\t\\tc\\u0001/\u00e9\ud55c\x7f\"}"},
      {CoreResponse(read_bytes),
       R"({"op":"process.read","bytes":[],"next":18446744073709551615,"stderr_tail":[],"exit":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(write_core_response(c.reply), c.text);

  reply::ConversationGet get{};
  EXPECT_EQ(write_core_response(CoreResponse(get)),
            R"({"op":"conversation.get","thread":null,"items":[],"cursor":"","models":[],"profiles":[],)"
            R"("start":{"profile":"","model":null},"own":null,"adoptable":[]})");
  // `attached` is left out while false, as the text above shows, and appears just before `own`
  // once true.
  get.attached = true;
  EXPECT_NE(write_core_response(CoreResponse(get)).find(R"("attached":true,"own")"), std::string::npos);
}

// Walks the enumeration by number, so CoreOp must run from 0 without gaps. The reply variant is
// found through info.reply_index rather than i, so the two tables need not share an order.
TEST(CoreResponseWriter, EveryOperationHasItsReply) {
  for (std::size_t i = 0; i < kCoreOpCount; ++i) {
    auto op = static_cast<CoreOp>(i);
    const auto& info = core_op_info(op);
    // The reply at the operation's reply index answers to the same op name.
    const auto& d = qv_describe(static_cast<const CoreResponse*>(nullptr));
    EXPECT_EQ(d.variants[info.reply_index].name, info.name);
    // An operation without a bare reply gives nothing here and is passed over; for the rest the
    // text must hold the op and nothing more.
    if (auto bare = bare_reply(op)) {
      EXPECT_EQ(response_op_name(*bare), info.name);
      EXPECT_EQ(write_core_response(*bare), "{\"op\":\"" + std::string(info.name) + "\"}");
    }
  }
}

}  // namespace
}  // namespace qv::core_request
