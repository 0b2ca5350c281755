// The web control against a page model of its own: what a read makes of an accessibility tree, the
// exact calls of the actions, key names, the picture of a read.

#include <gtest/gtest.h>

#include <set>
#include <variant>
#include <vector>

#include "core/media/image_codec.h"
#include "core/web_control/script_channel.h"
#include "core/web_control/web_control.h"
#include "data/asset_validation.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::web_control {
namespace {

// The parse result is dereferenced without a check, so the text passed in has to be well-formed
// JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// A page as the DevTools protocol shows it: a tree, boxes for the ids in `boxed`, the visible point
// (10, 20) for every node, and the calls it received.
struct FakePage : DevTools {
  json::Value nodes = json::Value::array();
  std::string doc_key = "http://site/a";
  // Filled by add() from each node's backendDOMNodeId. A test erases an id to make DOM.getBoxModel
  // fail for it, as for an element without layout.
  std::set<std::int64_t> boxed;
  json::Value select_answer = "ok";
  // Matches on the word "replace" in the function's source, which only the typing preparation
  // contains. Reads, consent checks and selections therefore go on working while it is set.
  bool throw_in_function = false;
  bool exception_null = false;
  std::vector<std::pair<std::string, std::string>> calls;

  // Each call is recorded before it is answered, so calls that fail show up in `calls` too.
  Result<json::Value, std::string> call(std::string_view method, const json::Value& params) override {
    calls.emplace_back(std::string(method), json::to_string(params));
    if (method == "Accessibility.enable") return json::Value::object();
    if (method == "Accessibility.getFullAXTree") return json::Value::object({{"nodes", nodes}});
    if (method == "Runtime.evaluate") {
      // Every Runtime.evaluate gets this object, whatever its expression. The question whether the
      // focused element is in a consent area therefore gets no boolean, which counts as inside,
      // and a key without a target would be refused on this page. The fractional height makes the
      // reader take the viewport as floating point.
      return json::Value::object({{"result", json::Value::object({{"value", json::Value::object({{"width", 800},
                                                                                                    {"height", 600.5},
                                                                                                    {"docKey", doc_key},
                                                                                                    {"title", "제목"},
                                                                                                    {"ready", true}})}})}});
    }
    if (method == "DOM.getBoxModel") {
      const auto id = static_cast<std::int64_t>(params.find("backendNodeId")->as_uint());
      if (!boxed.count(id)) return Err(std::string("Could not compute box model."));
      // The corners span x 1 to 50 and y 1 to 30, well inside the 800 by 600.5 viewport.
      return parse(R"({"model":{"content":[1,1,50,1,50,30,1,30]}})");
    }
    if (method == "DOM.resolveNode")
      return json::Value::object({{"object", json::Value::object({{"objectId", "o" + json::to_string(*params.find("backendNodeId"))}})}});
    if (method == "Runtime.callFunctionOn") {
      // Functions are told apart by a word in their source text. Renaming such a word in a page
      // script of the web control changes which answer the script gets here.
      const std::string_view f = params.find("functionDeclaration")->as_string();
      // As in the protocol, a throwing function is a successful call whose answer carries
      // exceptionDetails; only that member reveals the failure.
      if (throw_in_function && f.find("replace") != std::string_view::npos) return parse(R"({"result":{"type":"object"},"exceptionDetails":{"text":"boom"}})");
      json::Value answer = json::Value::object();
      if (exception_null) answer["exceptionDetails"] = json::Value();
      if (f.find("elementFromPoint") != std::string_view::npos) answer["result"] = parse(R"({"value":{"x":10,"y":20}})");
      else if (f.find("HTMLSelectElement") != std::string_view::npos) answer["result"] = json::Value::object({{"value", select_answer}});
      else if (f.find("user-consent") != std::string_view::npos) answer["result"] = parse(R"({"value":false})");
      else answer["result"] = parse(R"({"type":"undefined"})");
      return answer;
    }
    return json::Value::object();
  }
  // Parameters are kept as serialised JSON, so comparing them with a literal also checks member
  // order and number formatting.
  std::vector<std::string> calls_of(std::string_view method) const {
    std::vector<std::string> out;
    for (const auto& [m, p] : calls)
      if (m == method) out.push_back(p);
    return out;
  }
  // A node whose backendDOMNodeId is missing or not an unsigned number is added to the tree
  // without a box.
  void add(std::string_view json_node) {
    json::Value n = parse(json_node);
    if (const json::Value* id = n.find("backendDOMNodeId"); id && id->is_uint()) boxed.insert(static_cast<std::int64_t>(id->as_uint()));
    nodes.push_back(std::move(n));
  }
};

// The name and `more` are pasted in unescaped. `more` has to begin with a comma, because it
// continues the node's object after "name".
std::string node(int id, std::string_view role, std::string_view name, std::string_view more = "") {
  return "{\"nodeId\":\"" + std::to_string(id) + "\",\"backendDOMNodeId\":" + std::to_string(id) +
         ",\"role\":{\"value\":\"" + std::string(role) + "\"},\"name\":{\"value\":\"" + std::string(name) + "\"}" +
         std::string(more) + "}";
}

// A failed read is reported as a test failure and yields an empty observation, so the calling test
// goes on to its own checks. The null pictures are fine because no image is asked for.
decl::WindowObservation read_ok(FakePage& page, WebControlState& state) {
  auto seen = read_accessibility_tree(WebView{page, "w1", nullptr, nullptr}, state, false);
  EXPECT_TRUE(seen) << (seen ? "" : seen.error().message);
  return seen ? *seen : decl::WindowObservation{};
}

// Of the eleven nodes, ids 2, 7, 8 and 9 get the numbers 1 to 4. The heading and the loose text
// are listed without a number, and the rest are left out.
TEST(WebControlRead, ListsNodesByTheirRoleAndState) {
  FakePage page;
  page.add(node(1, "heading", "주문"));
  page.add(node(2, "button", "보내기"));
  page.add(node(3, "button", "숨김", ",\"ignored\":true"));
  // A control without a DOM id could not be acted on, so it is dropped, unlike the static text
  // without an id further down.
  page.add(R"({"nodeId":"4","role":{"value":"button"},"name":{"value":"번호 없음"}})");
  // Roles are compared exactly: "Button" is not "button", and it is no heading or static text
  // either.
  page.add(node(5, "Button", "대문자"));
  page.add(node(6, "heading", ""));
  page.add(node(7, "textbox", "이름",
                R"(,"value":{"value":"홍"},"properties":[{"name":"disabled","value":{"value":true}},{"name":"readonly","value":{"value":true}}])"));
  // The checked state is the string "true" here, so its JSON form keeps the quotes in the line;
  // the tab's selected state is a boolean and shows none.
  page.add(node(8, "checkbox", "동의", R"(,"properties":[{"name":"checked","value":{"type":"tristate","value":"true"}}])"));
  page.add(node(9, "tab", "첫째", R"(,"properties":[{"name":"selected","value":{"value":true}}])"));
  page.add(R"({"nodeId":"10","role":{"value":"StaticText"},"name":{"value":"떠 있는 글"}})");
  page.add(node(11, "link", "밖"));
  page.boxed.erase(11);  // no box: left out
  WebControlState state;
  auto seen = read_ok(page, state);
  EXPECT_EQ(seen.text,
            "주문\n"
            "[1] button 보내기\n"
            "[2] textbox 이름 = 홍 (비활성) (읽기 전용)\n"
            "[3] checkbox 동의 (checked: \"true\")\n"
            "[4] tab 첫째 (selected: true)\n"
            "떠 있는 글");
  EXPECT_EQ(seen.window_title, "제목");
  EXPECT_TRUE(seen.settled);
  ASSERT_EQ(state.refs.size(), 4u);
  // The number in the listing and the DOM id are separate: [2] is the textbox with DOM id 7.
  EXPECT_EQ(state.refs.at(2).backend_node_id, 7);
  EXPECT_TRUE(state.refs.at(2).disabled && state.refs.at(2).readonly);
  EXPECT_EQ(state.refs.at(1).x, 10);
  EXPECT_EQ(state.refs.at(1).y, 20);
}

// A number belongs to a DOM id for as long as the document key stays the same, whether or not the
// element is in every read.
TEST(WebControlRead, NumbersFollowTheDocumentAndViewIdsAdvance) {
  FakePage page;
  page.add(node(1, "button", "하나"));
  page.add(node(2, "button", "둘"));
  WebControlState state;
  auto first = read_ok(page, state);
  // The first element leaves and comes back; a new one gets the next number.
  page.nodes = json::Value::array();
  page.add(node(2, "button", "둘"));
  page.add(node(3, "button", "셋"));
  auto second = read_ok(page, state);
  EXPECT_EQ(second.text, "[2] button 둘\n[3] button 셋");
  page.add(node(1, "button", "하나"));
  // The button with DOM id 1 gets its old number back. Lines follow the tree's order rather than
  // the numbers, so [1] comes last.
  EXPECT_EQ(read_ok(page, state).text, "[2] button 둘\n[3] button 셋\n[1] button 하나");
  EXPECT_NE(first.view_id, second.view_id);
  // This prefix is eight characters long, which is why the counter is cut out with substr(8)
  // below.
  EXPECT_EQ(first.view_id.rfind("web-w1-v", 0), 0u);
  EXPECT_EQ(std::stoull(second.view_id.substr(8)), std::stoull(first.view_id.substr(8)) + 1);
  // Another document starts at 1 again.
  page.doc_key = "http://site/b";
  // The same three DOM ids are numbered afresh in tree order: 2 becomes [1], 3 becomes [2] and 1
  // becomes [3].
  EXPECT_EQ(read_ok(page, state).text, "[1] button 둘\n[2] button 셋\n[3] button 하나");
}

TEST(WebControlRead, EmptyPagesAndTheTextLimit) {
  FakePage page;
  WebControlState state;
  auto empty = read_ok(page, state);
  EXPECT_EQ(empty.text, "");
  EXPECT_TRUE(state.refs.empty());
  // 100-byte lines: 162 fit (16,200 bytes and 161 line feeds); a 163rd would pass 16,383.
  const std::string line(100, 'x');
  // Without DOM ids these texts need no question to the page. Nodes are handled in runs of 64, so
  // the line that no longer fits falls into the third run (nodes 129 to 192), and the nodes after
  // it are not looked at.
  for (int i = 0; i < 400; ++i) page.add(R"({"nodeId":"t)" + std::to_string(i) + R"(","role":{"value":"StaticText"},"name":{"value":")" + line + "\"}}");
  auto full = read_ok(page, state);
  EXPECT_EQ(full.text.size(), 162u * 100 + 161);
  EXPECT_LE(full.text.size(), 16383u);
}

TEST(WebControlRead, PageFailuresFailTheReadAndKeepTheView) {
  struct Broken : FakePage {
    Result<json::Value, std::string> call(std::string_view method, const json::Value& params) override {
      // Accessibility.enable still succeeds, so the failure comes from the tree request itself.
      if (method == "Accessibility.getFullAXTree") return Err(std::string("gone"));
      return FakePage::call(method, params);
    }
  } page;
  WebControlState state;
  state.view_id = "web-w1-v7";
  auto seen = read_accessibility_tree(WebView{page, "w1", nullptr, nullptr}, state, false);
  ASSERT_FALSE(seen);
  EXPECT_EQ(seen.error().id, "WEB_CONTROL_AX_READ_FAILED");
  EXPECT_EQ(seen.error().message,
            "w1 웹 화면의 요소를 읽지 못했습니다. 화면을 다시 읽고 원인을 확인하세요. 원인: 웹뷰의 접근성 정보를 가져오지 못했습니다");
  // The view id is replaced at the very end of a successful read, so the failed one leaves the
  // earlier id in place.
  EXPECT_EQ(state.view_id, "web-w1-v7");
}

// Quotes the state's current view id, so the action does not fail as stale. Each action reads the
// page again and changes that id, which is why the state is asked every time.
decl::WindowControlResult act(FakePage& page, WebControlState& state, decl::WindowAction action) {
  return web_control_run(WebView{page, "w1", nullptr, nullptr}, state,
                         decl::ActWindowOperation{state.view_id, std::move(action), false});
}

TEST(WebControlAct, ClicksAndKeysSendTheExactEvents) {
  FakePage page;
  page.add(node(1, "button", "보내기"));
  page.add(node(2, "textbox", "이름"));
  WebControlState state;
  read_ok(page, state);
  ASSERT_TRUE(std::holds_alternative<decl::WindowControlOk>(act(page, state, decl::ClickWindowAction{1, decl::PointGesture::DoubleClick})));
  // The page answered with the whole numbers 10 and 20, but the point is kept as doubles, which
  // serialise with a fraction.
  const std::string at = R"("x":10.0,"y":20.0,"button":"left",)";
  // A double click is two full press and release pairs, with clickCount 1 for the first pair and 2
  // for the second.
  EXPECT_EQ(page.calls_of("Input.dispatchMouseEvent"),
            (std::vector<std::string>{R"({"type":"mousePressed",)" + at + R"("buttons":1,"clickCount":1})",
                                      R"({"type":"mouseReleased",)" + at + R"("buttons":0,"clickCount":1})",
                                      R"({"type":"mousePressed",)" + at + R"("buttons":1,"clickCount":2})",
                                      R"({"type":"mouseReleased",)" + at + R"("buttons":0,"clickCount":2})"}));
  struct Key {
    const char* name;
    const char* down;
  } keys[] = {
      {"Control+Enter", R"({"type":"keyDown","key":"Enter","code":"Enter","windowsVirtualKeyCode":13,"nativeVirtualKeyCode":13,"modifiers":2,"text":""})"},
      {"Shift+a", R"({"type":"keyDown","key":"a","code":"KeyA","windowsVirtualKeyCode":65,"nativeVirtualKeyCode":65,"modifiers":8,"text":"a"})"},
      {"+", R"({"type":"keyDown","key":"+","code":"","windowsVirtualKeyCode":43,"nativeVirtualKeyCode":43,"modifiers":0,"text":"+"})"},
      {"Space", R"({"type":"keyDown","key":" ","code":"Space","windowsVirtualKeyCode":32,"nativeVirtualKeyCode":32,"modifiers":0,"text":" "})"},
  };
  // The rows cover a modifier that suppresses the text, Shift that does not, the bare plus sign
  // and a named key that types a character.
  for (const Key& k : keys) {
    // Focus and key events of the previous row would otherwise be counted again.
    page.calls.clear();
    ASSERT_TRUE(std::holds_alternative<decl::WindowControlOk>(act(page, state, decl::KeyWindowAction{2, k.name}))) << k.name;
    auto sent = page.calls_of("Input.dispatchKeyEvent");
    ASSERT_EQ(sent.size(), 2u) << k.name;
    EXPECT_EQ(sent[0], k.down) << k.name;
    EXPECT_NE(sent[1].find(R"("type":"keyUp")"), std::string::npos);
    EXPECT_NE(sent[1].find(R"("text":"")"), std::string::npos) << "keyUp types nothing";
    EXPECT_EQ(page.calls_of("DOM.focus"), std::vector<std::string>{R"({"backendNodeId":2})"});
  }
}

TEST(WebControlAct, FunctionFailuresAndAnswers) {
  FakePage page;
  page.add(node(1, "combobox", "크기"));
  page.add(node(2, "textbox", "이름"));
  WebControlState state;
  read_ok(page, state);
  page.exception_null = true;  // "exceptionDetails": null is a success
  // The number 3 is passed on as a JSON value; the page model answers "ok" whatever the choice is.
  EXPECT_TRUE(std::holds_alternative<decl::WindowControlOk>(act(page, state, decl::SelectWindowAction{1, decl::ChoiceByValue{3}})));
  page.exception_null = false;
  page.select_answer = "missing";
  // The choice is an object, so the message shows its JSON text {"a":"1?x"}, cut before the
  // question mark to {"a":"1.
  auto missing = act(page, state, decl::SelectWindowAction{1, decl::ChoiceByValue{json::parse(R"({"a":"1?x"})").value()}});
  ASSERT_TRUE(std::holds_alternative<decl::WindowControlFailure>(missing));
  EXPECT_EQ(std::get<decl::WindowControlFailure>(missing).error.message,
            "선택 항목 {\"a\":\"1이 없습니다. 현재 선택 목록을 다시 읽으세요.");
  // A function that throws inside the page fails although the call itself succeeded.
  page.throw_in_function = true;
  auto thrown = act(page, state, decl::TypeWindowAction{2, "x", decl::TextMode::Replace});
  ASSERT_TRUE(std::holds_alternative<decl::WindowControlFailure>(thrown));
  const auto& failure = std::get<decl::WindowControlFailure>(thrown);
  EXPECT_EQ(failure.error.id, "WEB_CONTROL_INPUT_FAILED");
  // The function that clears the field failed before any text was inserted, so the action is
  // reported as not applied.
  EXPECT_FALSE(failure.applied);
  EXPECT_NE(failure.error.message.find("원인: 웹뷰에 동작을 전달하지 못했습니다"), std::string::npos);
}

TEST(WebControlAct, EmptyAppendOnlyMovesTheCaretAndScrollsEvaluateWholeNumbers) {
  FakePage page;
  page.add(node(2, "textbox", "이름"));
  WebControlState state;
  read_ok(page, state);
  // The textbox has DOM id 2 but is the first control listed, so its number is 1.
  ASSERT_TRUE(std::holds_alternative<decl::WindowControlOk>(act(page, state, decl::TypeWindowAction{1, "", decl::TextMode::Append})));
  EXPECT_TRUE(page.calls_of("Input.insertText").empty());
  page.calls.clear();
  ASSERT_TRUE(std::holds_alternative<decl::WindowControlOk>(
      act(page, state, decl::ScrollWindowAction{std::nullopt, decl::Direction::Up, 120})));
  bool scrolled = false;
  // The reads before and after the action also use Runtime.evaluate for the viewport, so the
  // scroll is searched for among several calls. The amount has to read -120, not -120.0.
  for (const auto& p : page.calls_of("Runtime.evaluate")) scrolled = scrolled || p == R"J({"expression":"window.scrollBy(0,-120)"})J";
  EXPECT_TRUE(scrolled);
}

// The modifiers add up as bits: Control (2) and Alt (1) make 3, Meta (4) and Shift (8) make 12.
// The refused names have a repeated modifier, an unknown one, no key after the plus sign, or a key
// that is neither named nor a single character.
TEST(WebControlKeys, NamesAndTheirRefusals) {
  struct Row {
    const char* name;
    bool valid;
    const char* key;
    const char* code;
    int vk, modifiers;
    const char* text;
  } rows[] = {
      {"Enter", true, "Enter", "Enter", 13, 0, "\r"},
      {"Control+Alt+Delete", true, "Delete", "Delete", 46, 3, ""},
      {"Meta+Shift+z", true, "z", "KeyZ", 90, 12, ""},
      {"Shift+A", true, "A", "KeyA", 65, 8, "A"},
      {"7", true, "7", "Digit7", 55, 0, "7"},
      {"é", true, "é", "", 0, 0, "é"},
      {"Control+Control+a", false, "", "", 0, 0, ""},
      {"ctrl+a", false, "", "", 0, 0, ""},
      {"Control+", false, "", "", 0, 0, ""},
      {"Shift", false, "", "", 0, 0, ""},
      {"F13", false, "", "", 0, 0, ""},
      {"", false, "", "", 0, 0, ""},
  };
  for (const Row& r : rows) {
    auto chord = parse_key_chord(r.name);
    ASSERT_EQ(chord.has_value(), r.valid) << r.name;
    // A refused name has no chord to compare.
    if (!chord) continue;
    EXPECT_EQ(chord->key, r.key) << r.name;
    EXPECT_EQ(chord->code, r.code) << r.name;
    EXPECT_EQ(chord->virtual_key, r.vk) << r.name;
    EXPECT_EQ(chord->modifiers, r.modifiers) << r.name;
    EXPECT_EQ(chord->text, r.text) << r.name;
  }
  // The cut is made at whichever of the two signs comes first, in either order.
  EXPECT_EQ(message_cut("Enter?x#y"), "Enter");
  EXPECT_EQ(message_cut("a#b?c"), "a");
}

// Pictures that record the order of what was asked of them.
struct FakePictures : ViewPictures {
  std::vector<std::string> steps;
  // False is a hidden view, true a visible one, and no value means that the state is unknown.
  std::optional<bool> shown = false;
  std::string second;
  Result<std::optional<std::string>, std::string> capture() override {
    steps.push_back("capture");
    // The step is recorded first, so a size above one means that something came before this
    // capture. The first capture of a fresh object yields no picture, a later one yields `second`.
    if (steps.size() > 1) return std::optional<std::string>(second);
    return std::optional<std::string>();
  }
  std::optional<bool> visible() override {
    steps.push_back("visible");
    return shown;
  }
  // The comma operator records the step and then returns success; the three methods below work the
  // same way.
  Result<void, std::string> freeze() override { return steps.push_back("freeze"), Result<void, std::string>(Ok()); }
  Result<void, std::string> unfreeze() override { return steps.push_back("unfreeze"), Result<void, std::string>(Ok()); }
  Result<void, std::string> show() override { return steps.push_back("show"), Result<void, std::string>(Ok()); }
  Result<void, std::string> hide() override { return steps.push_back("hide"), Result<void, std::string>(Ok()); }
};

TEST(WebControlPicture, AHiddenViewIsShownOnlyBehindAHeldScreen) {
  FakePictures hidden;
  hidden.second = "png";
  auto got = capture_read_image(hidden, "w1");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "png");
  // The order matters: the screen is held before the view is shown and released after it is hidden
  // again.
  EXPECT_EQ(hidden.steps, (std::vector<std::string>{"capture", "visible", "freeze", "show", "capture", "hide", "unfreeze"}));
  FakePictures visible;
  visible.shown = true;
  auto none = capture_read_image(visible, "w1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().id, "SHARE_CONTROL_IMAGE_UNAVAILABLE");
  EXPECT_EQ(visible.steps, (std::vector<std::string>{"capture", "visible"})) << "no freeze for a visible view";
  FakePictures empty_again;  // shown, but the second picture is empty: still unfrozen and hidden
  auto failed = capture_read_image(empty_again, "w1");
  ASSERT_FALSE(failed);
  // Both captures came back empty, yet the cleanup ran to its last step.
  EXPECT_EQ(empty_again.steps.back(), "unfreeze");
}

// Both sides shrink by one factor: 1000 by 4000 is scaled by 0.4 to 400 by 1600. For 5000 by 1 the
// factor 0.32 would round the height to 0, so it is raised to 1.
TEST(WebControlPicture, ShrinksToFitWithinSixteenHundred) {
  struct Size {
    std::uint32_t w, h, fw, fh;
  } sizes[] = {{1600, 900, 1600, 900}, {3200, 1800, 1600, 900}, {1000, 4000, 400, 1600}, {1601, 10, 1600, 10}, {5000, 1, 1600, 1}};
  for (const Size& s : sizes) EXPECT_EQ(fitted_size(s.w, s.h), std::make_pair(s.fw, s.fh)) << s.w << "x" << s.h;
  // Every byte is 200, so resampling between neighbours cannot change a value, and one byte of the
  // result is enough to check.
  media::Pixels big{3200, 1800, 4, std::vector<std::uint8_t>(3200u * 1800u * 4u, 200)};
  auto png = media::encode_png(big);
  ASSERT_TRUE(png);
  auto fitted = fit_read_picture(*png);
  ASSERT_TRUE(fitted) << fitted.error();
  EXPECT_EQ(fitted->width, 1600u);
  EXPECT_EQ(fitted->height, 900u);
  auto bytes = data::decode_base64_strict(fitted->png_base64);
  ASSERT_TRUE(bytes);
  auto back = media::decode_image(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 1600u);
  EXPECT_EQ(back->data[0], 200) << "a flat picture stays flat";
  EXPECT_FALSE(fit_read_picture("not a picture"));
}

// The helper of each new document goes on from the last id the page reported; a reported id that no
// script number can hold exactly (past 2^53 - 1, negative, not whole) is not taken, so the next
// helper still starts right after the last real one.
TEST(ScriptChannel, ANewDocumentsHelperStartsAfterTheLastRealIdOnly) {
  struct Case {
    const char* reported;
    const char* next_start;
  };
  for (const Case& c : {Case{"12", "13"}, Case{"9007199254740991", "9007199254740992"}, Case{"9007199254740992", "8"},
                        Case{"9223372036854775807", "8"}, Case{"18446744073709551615", "8"}, Case{"-3", "8"},
                        Case{"1e300", "8"}, Case{"\"12\"", "8"}, Case{"3", "8"}}) {
    // Answers in order of the scripts sent: "install" makes the channel send a script with the
    // helper, which reports id 7; the second call reports the id under test; the third meets a new
    // document and installs the helper again. The last case reports 3, less than 7, and the next
    // start stays 8.
    std::vector<std::string> answers = {"\"install\"", "[{}, 7]", std::string("[{}, ") + c.reported + "]", "\"install\"",
                                        "[{}, 0]"};
    std::vector<std::string> scripts;
    ScriptDevTools page([&](const std::string& script) -> Result<std::string, std::string> {
      scripts.push_back(script);
      // Keeps the index below within `answers` if the channel sends more scripts than planned.
      if (scripts.size() > answers.size()) return Err(std::string("the page is gone"));
      return answers[scripts.size() - 1];
    });
    // Three calls become five scripts, because the first and the third are each sent again
    // together with the helper.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(page.call("DOM.enable", json::Value::object())) << c.reported;
    ASSERT_EQ(scripts.size(), 5u) << c.reported;
    EXPECT_NE(scripts[1].find("})(1), ["), std::string::npos) << c.reported;
    EXPECT_NE(scripts[4].find(std::string("})(") + c.next_start + "), ["), std::string::npos)
        << c.reported << ": " << scripts[4].substr(scripts[4].size() - 120);
  }
}

}  // namespace
}  // namespace qv::web_control
