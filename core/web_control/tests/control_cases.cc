/*
 * Runs one table of read and act checks against the channel it is given, comparing the texts and
 * errors the agent gets with the events the test site was sent. The runner opens the form page
 * anew for each case, empties the site's record and passes a fresh Ctx, whose state carries the
 * view id and the numbered references from one call to the next. Acts quote that view id and take
 * their targets from those references, so a read comes first except where staleness is itself
 * checked. Page events reach the site asynchronously, so cases wait for them.
 */
#include "core/web_control/tests/control_cases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <variant>
#include <vector>

#include "core/media/image_codec.h"
#include "data/asset_validation.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::web_control::testing {

namespace {

// What one case works with. The channel and the site are shared by the whole table, while the
// state belongs to the case and starts empty.
struct Ctx {
  ChannelUnderTest& channel;
  TestSite& site;
  WebControlState state;

  WebView view() { return WebView{channel.devtools, channel.view, nullptr, channel.pictures}; }
  decl::WindowControlResult run(const decl::WindowControlOperation& op) { return web_control_run(view(), state, op); }
  // A failed read is recorded and gives an empty observation, so the case goes on and its checks
  // on the text fail as well.
  decl::WindowObservation read(bool image = false) {
    auto r = run(decl::ReadWindowOperation{image});
    if (auto* failed = std::get_if<decl::WindowControlFailure>(&r)) {
      ADD_FAILURE() << "read failed: " << failed->error.id.value_or("") << " " << failed->error.message;
      return {};
    }
    return std::get<decl::WindowControlOk>(r).value.after;
  }
  // Quotes the view id the state holds now. A successful act ends with a read of its own that
  // renews the id and the references, so acts can follow one another without a read between them.
  decl::WindowControlResult act(decl::WindowAction action, bool image = false) {
    return run(decl::ActWindowOperation{state.view_id, std::move(action), image});
  }
  // Looks the element up among the current references, not in a text the case kept. An unlisted
  // element records a failure and gives 0.
  std::uint32_t number(const std::string& role_and_name) {
    const std::uint32_t n = number_of(state.refs.empty() ? std::string() : text_of_refs(), role_and_name);
    EXPECT_NE(n, 0u) << role_and_name << " is not listed";
    return n;
  }
  // Writes the references in the line form number_of parses, such as "[3] button 보내기". States and
  // values are left out.
  std::string text_of_refs() {
    std::string t;
    for (const auto& [n, ref] : state.refs) t += "[" + std::to_string(n) + "] " + ref.role + " " + ref.name + "\n";
    return t;
  }
  // Goes straight to the channel, past web_control_run, so the state does not learn what the
  // expression changed in the page. The cases use this to move the page on behind a reference they
  // hold.
  void evaluate(const std::string& expression) {
    auto r = channel.devtools.call("Runtime.evaluate", json::Value::object({{"expression", expression}}));
    ASSERT_TRUE(r) << r.error();
  }
};

// The pointer points into `r`, so a caller that reads it must keep the result in a variable.
// Passing a temporary is fine where the answer is dropped.
const decl::WindowControlSuccess* ok(const decl::WindowControlResult& r) {
  if (const auto* good = std::get_if<decl::WindowControlOk>(&r)) return &good->value;
  const auto& bad = std::get<decl::WindowControlFailure>(r);
  ADD_FAILURE() << "expected success, got " << bad.error.id.value_or("") << ": " << bad.error.message;
  return nullptr;
}

// Matches the id exactly and the message by a part of it. `applied` is false by default: a refusal
// must also tell the agent that nothing was done in the page.
void expect_error(const decl::WindowControlResult& r, const std::string& id, const std::string& message_part,
                  bool applied = false) {
  const auto* bad = std::get_if<decl::WindowControlFailure>(&r);
  ASSERT_NE(bad, nullptr) << "expected " << id << ", the act succeeded";
  EXPECT_EQ(bad->error.id.value_or(""), id) << bad->error.message;
  EXPECT_NE(bad->error.message.find(message_part), std::string::npos) << bad->error.message;
  EXPECT_EQ(bad->applied, applied) << id;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

decl::WindowChoice by_label(std::string label) { return decl::ChoiceByLabel{std::move(label)}; }
decl::WindowChoice by_value(json::Value v) { return decl::ChoiceByValue{std::move(v)}; }

struct Case {
  const char* name;
  std::function<void(Ctx&)> body;
};

// Built once, at the first call. The bodies capture nothing and get all they use through Ctx, so
// the same table serves several channels in one process.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a read lists what can be reached, with its states, and hands out view ids",
       [](Ctx& c) {
         auto first = c.read();
         const std::string& t = first.text;
         // Setting this variable prints the listing for a person to look at.
         if (std::getenv("QV_WEB_CONTROL_SHOW")) std::fprintf(stderr, "%s\n", t.c_str());
         EXPECT_TRUE(contains(t, "주문")) << t;
         EXPECT_TRUE(contains(t, "아래 칸을 채우세요.")) << t;
         EXPECT_TRUE(contains(t, "] textbox 이름")) << t;
         EXPECT_TRUE(contains(t, "] button 보내기")) << t;
         EXPECT_TRUE(contains(t, "] button 잠김 (비활성)")) << t;
         EXPECT_TRUE(contains(t, "] textbox 코드 = ABC (읽기 전용)")) << t;
         EXPECT_TRUE(contains(t, "] checkbox 동의 (checked: \"false\")")) << t;
         EXPECT_TRUE(contains(t, "] link 다른 쪽")) << t;
         // The button has a top margin of 3000px, which puts it outside the window until the page
         // is scrolled.
         EXPECT_FALSE(contains(t, "멀리")) << "below the viewport: " << t;
         EXPECT_EQ(first.window_title, "시험 양식");
         EXPECT_TRUE(first.settled);
         EXPECT_TRUE(first.app_name.empty());
         EXPECT_FALSE(first.geometry.has_value());
         EXPECT_EQ(first.view_id.rfind("web-" + c.channel.view + "-v", 0), 0u) << first.view_id;
         const std::uint32_t go = number_of(t, "button 보내기");
         auto second = c.read();
         // Each read gives a new view id, but an element that is still there keeps its number.
         EXPECT_NE(second.view_id, first.view_id);
         EXPECT_EQ(number_of(second.text, "button 보내기"), go) << "numbers follow the element";
       }},
      {"a page of more elements than the text holds lists the first ones in order, each at a point of its own",
       [](Ctx& c) {
         // 2,000 buttons of 32 x 16 pixels, 40 to a row from the top left, named b0, b1, ...
         c.channel.open(c.site.url(many_page_path(2000)));
         auto first = c.read();
         std::istringstream lines(first.text);
         std::uint32_t listed = 0;
         for (std::string line; std::getline(lines, line);) {
           ++listed;
           ASSERT_EQ(line, "[" + std::to_string(listed) + "] button b" + std::to_string(listed - 1));
         }
         EXPECT_GT(listed, 200u) << "several runs of questions";
         EXPECT_LT(listed, 2000u) << "the text is full before the page ends";
         // The text must be at least 16,344 bytes long. A line such as "[500] button b499" takes
         // 18 with its newline, so at most two more of them would fit below 16,383.
         EXPECT_GT(first.text.size() + 40, 16383u);
         ASSERT_EQ(c.state.refs.size(), listed);
         // the page itself says which element is at each listed point
         json::Value points = json::Value::array();
         for (const auto& [n, ref] : c.state.refs) points.push_back(json::Value::array({ref.x, ref.y}));
         // All points are asked about in one evaluation, and the names come back as one JSON
         // string. A point with no element under it gives null and fails the comparison below.
         auto at = c.channel.devtools.call(
             "Runtime.evaluate",
             json::Value::object({{"expression", "JSON.stringify(" + json::to_string(points) +
                                                     ".map(([x, y]) => { const e = document.elementFromPoint(x, y);"
                                                     " return e ? e.getAttribute('aria-label') : null; }))"},
                                  {"returnByValue", true}}));
         ASSERT_TRUE(at) << at.error();
         const json::Value* value = at->find("result") ? at->find("result")->find("value") : nullptr;
         ASSERT_TRUE(value && value->is_string());
         auto names = json::parse(value->as_string());
         ASSERT_TRUE(names && names->is_array() && names->size() == listed);
         for (std::uint32_t n = 1; n <= listed; ++n) {
           // Item n - 1 belongs to reference n, as the references are walked in ascending order:
           // the point of [1] must hit b0.
           EXPECT_EQ(names->items()[n - 1], json::Value("b" + std::to_string(n - 1))) << "the point of [" << n << "]";
         }
         auto second = c.read();
         EXPECT_EQ(second.text, first.text) << "numbers follow the elements";
       }},
      {"stale references are refused before anything happens",
       [](Ctx& c) {
         // Nothing has been read yet, so the state has no references and number 1 cannot be known.
         expect_error(c.act(decl::ClickWindowAction{1, std::nullopt}), "SHELL_WINDOW_CONTROL_REFERENCE_STALE", "창번 요소");
         c.read();
         const std::string old_view = c.state.view_id;
         const std::uint32_t go = c.number("button 보내기");
         c.read();
         // The number is still good, but the view id is that of the read before. The operation is
         // built by hand because act() would quote the newest id.
         expect_error(c.run(decl::ActWindowOperation{old_view, decl::ClickWindowAction{go, std::nullopt}, false}),
                      "SHELL_WINDOW_CONTROL_REFERENCE_STALE", "창번 요소");
         // Here the view id is current and the number is the one that does not exist.
         expect_error(c.act(decl::ClickWindowAction{999, std::nullopt}), "SHELL_WINDOW_CONTROL_REFERENCE_STALE", "999번");
         EXPECT_TRUE(c.site.seen().empty());
       }},
      {"typing replaces the field's text, Enter submits the form",
       [](Ctx& c) {
         c.read();
         const std::uint32_t name = c.number("textbox 이름");
         auto typed = c.act(decl::TypeWindowAction{name, "홍길동", decl::TextMode::Replace});
         if (const auto* good = ok(typed)) {
           EXPECT_TRUE(good->before_text.has_value());
           EXPECT_TRUE(contains(good->after.text, "] textbox 이름 = 홍길동")) << good->after.text;
           EXPECT_EQ(good->after.view_id, c.state.view_id);
         }
         // The same number serves again, since numbers stay with the element across the read that
         // ended the first act.
         auto appended = c.act(decl::TypeWindowAction{name, "님", decl::TextMode::Append});
         if (const auto* good = ok(appended)) {
           EXPECT_TRUE(contains(good->after.text, "= 홍길동님")) << good->after.text;
         }
         ok(c.act(decl::KeyWindowAction{name, "Enter"}));
         // Enter in the field causes both a keydown and a submit. The order of the two checks does
         // not matter, as wait_seen searches everything recorded so far.
         EXPECT_TRUE(c.site.wait_seen("submit:홍길동님"));
         EXPECT_TRUE(c.site.wait_seen("key:Enter"));
       }},
      {"typing into a text area fires input; an empty replace empties the field",
       [](Ctx& c) {
         c.read();
         const std::uint32_t note = c.number("textbox 메모");
         ok(c.act(decl::TypeWindowAction{note, "줄", decl::TextMode::Append}));
         EXPECT_TRUE(c.site.wait_seen("note:줄"));
         ok(c.act(decl::TypeWindowAction{note, "", decl::TextMode::Replace}));
         // Entries are compared whole, so the earlier "note:줄" does not satisfy this; the field
         // must have reported an empty value.
         EXPECT_TRUE(c.site.wait_seen("note:"));
       }},
      {"clicks reach the page: single, double, a checkbox",
       [](Ctx& c) {
         c.read();
         ok(c.act(decl::ClickWindowAction{c.number("button 보내기"), std::nullopt}));
         EXPECT_TRUE(c.site.wait_seen("clicked"));
         ok(c.act(decl::ClickWindowAction{c.number("button 보내기"), decl::PointGesture::DoubleClick}));
         EXPECT_TRUE(c.site.wait_seen("dblclick"));
         // The box starts unchecked, so one click must both reach the page as a change to true and
         // show in the listing after the act.
         auto checked = c.act(decl::ClickWindowAction{c.number("checkbox 동의"), std::nullopt});
         EXPECT_TRUE(c.site.wait_seen("agree:true"));
         if (const auto* good = ok(checked)) {
           EXPECT_TRUE(contains(good->after.text, "checkbox 동의 (checked: \"true\")")) << good->after.text;
         }
       }},
      {"select by label and by value; missing and ambiguous choices",
       [](Ctx& c) {
         c.read();
         const std::uint32_t size = c.number("combobox 크기");
         ok(c.act(decl::SelectWindowAction{size, by_label("중간")}));
         EXPECT_TRUE(c.site.wait_seen("size:2"));
         // The choice is the JSON number 3, while the option's value in the page is the text "3";
         // the two must match.
         ok(c.act(decl::SelectWindowAction{size, by_value(3)}));
         EXPECT_TRUE(c.site.wait_seen("size:3"));
         // Two options carry this label, with the values 3 and 3x, so the label alone does not
         // decide.
         expect_error(c.act(decl::SelectWindowAction{size, by_label("크게")}), "SHELL_WINDOW_CONTROL_OPTION_AMBIGUOUS",
                      "선택 항목 크게과");
         // The message names the choice only up to the question mark: "없음?x" is quoted as "없음".
         expect_error(c.act(decl::SelectWindowAction{size, by_label("없음?x")}), "SHELL_WINDOW_CONTROL_OPTION_NOT_FOUND",
                      "선택 항목 없음이");
         expect_error(c.act(decl::SelectWindowAction{c.number("textbox 이름"), by_value("1")}),
                      "SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED", "select 동작");
       }},
      {"refusals by the element's state and role",
       [](Ctx& c) {
         c.read();
         expect_error(c.act(decl::ClickWindowAction{c.number("button 잠김"), std::nullopt}),
                      "SHELL_WINDOW_CONTROL_TARGET_DISABLED", "비활성 상태");
         expect_error(c.act(decl::TypeWindowAction{c.number("textbox 코드"), "x", decl::TextMode::Replace}),
                      "SHELL_WINDOW_CONTROL_TARGET_READONLY", "읽기 전용");
         expect_error(c.act(decl::TypeWindowAction{c.number("button 보내기"), "x", decl::TextMode::Replace}),
                      "SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED", "type 동작");
         expect_error(c.act(decl::PointWindowAction{10, 10, decl::PointGesture::Click}),
                      "SHELL_WINDOW_CONTROL_ACTION_UNSUPPORTED", "웹 화면번 요소는 point");
         // The same modifier given twice makes the key invalid.
         expect_error(c.act(decl::KeyWindowAction{std::nullopt, "Control+Control+a"}),
                      "SHELL_WINDOW_CONTROL_KEY_INVALID", "Control+Control+a");
         // As with the choices above, the message quotes the key name only up to the question
         // mark.
         expect_error(c.act(decl::KeyWindowAction{std::nullopt, "Enter?x#y"}), "SHELL_WINDOW_CONTROL_KEY_INVALID",
                      "키 이름 Enter을");
         // None of the refused acts may have caused an event in the page.
         EXPECT_TRUE(c.site.seen().empty());
       }},
      {"a consent area is never acted on",
       [](Ctx& c) {
         c.read();
         // The button lies in an element marked data-qv-user-consent. It is listed and has a
         // number, yet a click on it is refused.
         expect_error(c.act(decl::ClickWindowAction{c.number("button 허용"), std::nullopt}),
                      "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED", "사용자가 직접");
         // A key without a target goes to the focused element, so focus alone must not open a way
         // into the consent area.
         c.evaluate("document.getElementById('allow').focus()");
         expect_error(c.act(decl::KeyWindowAction{std::nullopt, "Enter"}), "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED",
                      "사용자가 직접");
         // A report would arrive over HTTP a little later, so the record is looked at only after a
         // pause.
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
         EXPECT_TRUE(c.site.seen().empty());
       }},
      {"scrolling the window; an element scrolled away is hidden, one scrolled in is listed",
       [](Ctx& c) {
         c.read();
         const std::uint32_t go = c.number("button 보내기");
         c.evaluate("window.scrollTo(0, document.documentElement.scrollHeight)");
         // The view id and the number are still current because nothing was read since the scroll.
         // The refusal must therefore be about the element being out of sight, not about a stale
         // reference.
         expect_error(c.act(decl::ClickWindowAction{go, std::nullopt}), "SHELL_WINDOW_CONTROL_TARGET_HIDDEN",
                      std::to_string(go) + "번 요소는 지금");
         auto far = c.read();
         EXPECT_TRUE(contains(far.text, "] button 멀리")) << far.text;
         // The large amount has to bring the window back to its top, where the button returns
         // under its old number.
         auto back = c.act(decl::ScrollWindowAction{std::nullopt, decl::Direction::Up, 10000});
         if (const auto* good = ok(back)) {
           EXPECT_EQ(number_of(good->after.text, "button 보내기"), go) << good->after.text;
           EXPECT_FALSE(contains(good->after.text, "멀리")) << good->after.text;
         }
       }},
      {"a key without a target goes to the focused element",
       [](Ctx& c) {
         c.read();
         // Nothing on the fresh page has been focused, and the document's own listener still hears
         // the key. The page reports only the control modifier, so Shift leaves no mark in
         // "key:a".
         ok(c.act(decl::KeyWindowAction{std::nullopt, "Shift+a"}));
         EXPECT_TRUE(c.site.wait_seen("key:a"));
         ok(c.act(decl::KeyWindowAction{std::nullopt, "Control+Enter"}));
         EXPECT_TRUE(c.site.wait_seen("key:Enter:ctrl"));
       }},
      {"a new document restarts the numbering; old numbers are stale",
       [](Ctx& c) {
         c.read();
         const std::uint32_t link = c.number("link 다른 쪽");
         const auto other = c.act(decl::ClickWindowAction{link, std::nullopt});
         // The click navigates: the read after it may still see the old page or already the new one.
         ASSERT_TRUE(ok(other));
         std::string text;
         // Up to 50 reads with 100 ms between them, so about five seconds plus the reads
         // themselves.
         for (int i = 0; i < 50; ++i) {
           text = c.read().text;
           if (contains(text, "돌아가기")) break;
           std::this_thread::sleep_for(std::chrono::milliseconds(100));
         }
         // The other page has another path, so numbering starts again at 1.
         EXPECT_TRUE(contains(text, "[1] button 돌아가기")) << text;
       }},
      {"the same page under another query keeps the numbering: its new elements get new numbers",
       [](Ctx& c) {
         c.read();
         const std::size_t listed = c.state.refs.size();
         ASSERT_GT(listed, 0u);
         const std::uint32_t highest = c.state.refs.rbegin()->first;
         c.channel.open(c.site.url(std::string(kFormPage) + "?again=1"));
         // The reload makes a new document whose nodes are all new, but the path is the same. The
         // count stays equal because the old references are dropped, and even the lowest new
         // number lies above the highest old one.
         c.read();
         EXPECT_EQ(c.state.refs.size(), listed) << c.text_of_refs();
         EXPECT_GT(c.state.refs.begin()->first, highest) << c.text_of_refs();
       }},
      {"a read with a picture gives its size and a PNG",
       [](Ctx& c) {
         if (!c.channel.pictures) return;  // this channel has no pictures
         auto seen = c.read(true);
         ASSERT_TRUE(seen.geometry.has_value());
         ASSERT_TRUE(seen.image_base64.has_value());
         EXPECT_GT(seen.geometry->css_width, 0);
         auto png = data::decode_base64_strict(*seen.image_base64);
         ASSERT_TRUE(png);
         auto pixels = media::decode_image(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
         ASSERT_TRUE(pixels);
         // The reported pixel size must be that of the PNG as delivered, so it is compared with
         // the decoded picture.
         EXPECT_EQ(pixels->width, seen.geometry->pixel_width);
         EXPECT_EQ(pixels->height, seen.geometry->pixel_height);
         EXPECT_LE(std::max(pixels->width, pixels->height), 1600u);
       }},
  };
  return all;
}

}  // namespace

// Works line by line. In "[12] button 보내기 (비활성)" the closing bracket is at 3, the comparison
// starts at 5, and the digits between the brackets give 12.
std::uint32_t number_of(const std::string& text, const std::string& role_and_name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] != '[') continue;
    const std::size_t close = line.find("] ");
    if (close == std::string::npos) continue;
    if (line.compare(close + 2, role_and_name.size(), role_and_name) != 0) continue;
    const std::size_t end = close + 2 + role_and_name.size();
    // The name must end at the line's end or at a space, so that "button b1" passes over "[11]
    // button b10".
    if (end != line.size() && line[end] != ' ') continue;
    return static_cast<std::uint32_t>(std::stoul(line.substr(1, close - 1)));
  }
  // Listed numbers start at 1, which leaves 0 free to mean none.
  return 0;
}

void run_control_cases(ChannelUnderTest& channel, TestSite& site) {
  for (const Case& one : cases()) {
    SCOPED_TRACE(one.name);
    channel.open(site.url(kFormPage));
    // Emptied after the page has been opened, so that reports of the previous case's page that
    // came in by then do not count for this one.
    site.clear_seen();
    Ctx c{channel, site, {}};
    one.body(c);
  }
}

}  // namespace qv::web_control::testing
