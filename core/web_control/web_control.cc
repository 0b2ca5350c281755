/*
 * Turns a web page into a text listing of its visible controls and texts, and carries out actions
 * on the numbers in it. A read fetches the accessibility tree, asks the page in batches where each
 * node can be hit, and then replaces the view id and the refs in WebControlState. An action has to
 * quote the view id of the latest successful read. It reads the page again, matches its target
 * with the fresh listing, asks about consent, sends the input and reads once more.
 * WebControlStates keeps one state per view and runs the operations on a view one at a time.
 */
#include "core/web_control/web_control.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <thread>
#include <variant>

#include "contract/error/catalogue_gen.h"
#include "core/media/image_codec.h"
#include "platform/json/writer.h"
#include "platform/text/base64.h"

namespace qv::web_control {

namespace {

// The error text of a failed page call is not passed on; the errors for reading, finding a node
// and input carry these fixed causes instead.
constexpr std::string_view kCauseRead = "웹뷰의 접근성 정보를 가져오지 못했습니다";
constexpr std::string_view kCauseNode = "웹뷰의 요소를 찾지 못했습니다";
constexpr std::string_view kCauseInput = "웹뷰에 동작을 전달하지 못했습니다";
// Counted in bytes of UTF-8, line feeds included, not in characters.
constexpr std::size_t kTextLimit = 16383;
// The longest side of a returned picture, in pixels.
constexpr std::uint32_t kPictureSide = 1600;

// Shared by all views of the process, so a view id is not given out twice, even when a view's
// state was forgotten and built anew.
std::atomic<std::uint64_t> g_view_counter{1};

// The viewport, the document key, the title and readiness of the page.
constexpr std::string_view kViewportExpression =
    "(() => { const d = document.documentElement;"
    " const w = Math.max(1, window.innerWidth || (d && d.clientWidth) || 800);"
    " const h = Math.max(1, window.innerHeight || (d && d.clientHeight) || 600);"
    " return { width: w, height: h, docKey: location.origin + location.pathname,"
    " title: document.title || '', ready: document.readyState === 'complete' }; })()";

// The first point of the element that a hit at it would reach, within the viewport and the clips of
// its scrolling ancestors; null when none.
constexpr std::string_view kVisiblePointFunction = R"JS(function () {
  const el = this;
  let l = 0, t = 0, r = window.innerWidth, b = window.innerHeight;
  const clipped = /^(auto|scroll|hidden|clip)$/;
  const up = (n) => n.parentElement || (n.parentNode instanceof ShadowRoot ? n.parentNode.host : null);
  for (let a = up(el); a; a = up(a)) {
    const s = getComputedStyle(a);
    const q = a.getBoundingClientRect();
    if (clipped.test(s.overflowX)) { l = Math.max(l, q.left); r = Math.min(r, q.right); }
    if (clipped.test(s.overflowY)) { t = Math.max(t, q.top); b = Math.min(b, q.bottom); }
  }
  let rects = [];
  if (el.getClientRects) rects = Array.from(el.getClientRects());
  else { const range = document.createRange(); range.selectNodeContents(el); rects = Array.from(range.getClientRects()); }
  if (!rects.length && el.getBoundingClientRect) rects = [el.getBoundingClientRect()];
  const roots = [];
  for (let n = el.getRootNode(); n instanceof ShadowRoot; n = n.host.getRootNode()) roots.unshift(n);
  for (const q of rects) {
    const x1 = Math.max(q.left, l), y1 = Math.max(q.top, t), x2 = Math.min(q.right, r), y2 = Math.min(q.bottom, b);
    if (x2 - x1 <= 0.5 || y2 - y1 <= 0.5) continue;
    for (const [fx, fy] of [[0.5, 0.5], [0.2, 0.2], [0.8, 0.2], [0.2, 0.8], [0.8, 0.8]]) {
      const x = x1 + (x2 - x1) * fx, y = y1 + (y2 - y1) * fy;
      let hit = document.elementFromPoint(x, y);
      for (const root of roots) {
        if (hit !== root.host) break;
        hit = root.elementFromPoint(x, y) || hit;
      }
      if (hit && (hit === el || el.contains(hit))) return { x, y };
    }
  }
  return null;
})JS";

// Whether the element lies inside a consent area, which only the user answers.
constexpr std::string_view kConsentFunction = R"JS(function () {
  const el = this.nodeType === 1 ? this : this.parentElement;
  return !!(el && el.closest('[data-qv-user-consent]'));
})JS";
// For focus inside a shadow tree, document.activeElement names just the host, so the loop follows
// each open shadow root down to the element that really has the focus.
constexpr std::string_view kFocusConsentExpression =
    "(() => { let a = document.activeElement; while (a && a.shadowRoot && a.shadowRoot.activeElement)"
    " a = a.shadowRoot.activeElement; return !!(a && a.closest && a.closest('[data-qv-user-consent]')); })()";

// Replacing clears the field through the prototype's setter, so a `value` property that a page
// script put on the element itself does not intercept it. "change" is sent here when no text will
// follow. Appending moves the caret to the end; setSelectionRange throws for input types without a
// text selection, such as number, hence the try.
constexpr std::string_view kPrepareTypingFunction = R"JS(function (replace, empty) {
  const el = this;
  if (replace) {
    if (el.isContentEditable) el.textContent = '';
    else {
      const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      const d = Object.getOwnPropertyDescriptor(proto, 'value');
      if (d && d.set) d.set.call(el, ''); else el.value = '';
    }
    el.dispatchEvent(new Event('input', { bubbles: true }));
    if (empty) el.dispatchEvent(new Event('change', { bubbles: true }));
  } else if (el.isContentEditable) {
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  } else {
    try { const n = String(el.value || '').length; el.setSelectionRange(n, n); } catch (e) {}
  }
})JS";

// Values are compared as strings, so the number 3 matches an option with value "3". A label shared
// by several options is refused as ambiguous, while a shared value takes the first match. The word
// returned is what dispatch_select turns into a result.
constexpr std::string_view kSelectFunction = R"JS(function (by, value) {
  if (!(this instanceof HTMLSelectElement)) return 'unsupported';
  const options = Array.from(this.options);
  const matches = by === 'label' ? options.filter((o) => o.label === value)
                                 : options.filter((o) => o.value === String(value));
  if (!matches.length) return 'missing';
  if (by === 'label' && matches.length > 1) return 'ambiguous';
  this.value = matches[0].value;
  this.dispatchEvent(new Event('input', { bubbles: true }));
  this.dispatchEvent(new Event('change', { bubbles: true }));
  return 'ok';
})JS";

// Climbs from the element, or from a text node's parent, to the nearest one that overflows and may
// scroll on at least one axis. When there is none, the window scrolls.
constexpr std::string_view kScrollFunction = R"JS(function (dx, dy) {
  for (let el = this.nodeType === 1 ? this : this.parentElement; el; el = el.parentElement) {
    const s = getComputedStyle(el);
    const y = el.scrollHeight > el.clientHeight && /^(auto|scroll)$/.test(s.overflowY);
    const x = el.scrollWidth > el.clientWidth && /^(auto|scroll)$/.test(s.overflowX);
    if (x || y) { el.scrollBy(dx, dy); return; }
  }
  window.scrollBy(dx, dy);
})JS";

// Roles that get a number and can be acted on. The comparison is exact, so the capitals in
// "Summary" and "DisclosureTriangle" matter.
const std::string_view kInteractive[] = {
    "tab",      "link",      "radio",      "button",        "option",          "switch",            "slider",
    "textbox",  "listbox",   "Summary",    "combobox",      "checkbox",        "menuitem",          "treeitem",
    "searchbox", "spinbutton", "menuitemradio", "menuitemcheckbox", "DisclosureTriangle"};

bool is_interactive(std::string_view role) {
  return std::find(std::begin(kInteractive), std::end(kInteractive), role) != std::end(kInteractive);
}

struct Failed {
  CoreError error;
  // True once the page has accepted part of the action, so that the caller knows a plain repeat
  // could do something twice.
  bool applied = false;
};

json::Value obj(std::initializer_list<std::pair<std::string_view, json::Value>> entries) {
  return json::Value::object(entries);
}

// Yields an empty view when either level is missing or has another type. The view points into `v`,
// which has to outlive it.
std::string_view text_at(const json::Value& v, std::string_view a, std::string_view b) {
  const json::Value* x = v.find(a);
  if (!x || !x->is_object()) return {};
  const json::Value* y = x->find(b);
  return y && y->is_string() ? y->as_string() : std::string_view{};
}

std::optional<std::int64_t> backend_id(const json::Value& node) {
  const json::Value* v = node.find("backendDOMNodeId");
  if (!v) return std::nullopt;
  // An unsigned id above INT64_MAX counts as missing, since the cast would turn it into a
  // different, negative one.
  if (v->is_uint() && v->as_uint() <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v->as_uint());
  if (v->is_int()) return v->as_int();
  return std::nullopt;
}

// The node's property of that name: its "value"."value", null when missing; none without the property.
std::optional<json::Value> ax_property(const json::Value& node, std::string_view name) {
  const json::Value* props = node.find("properties");
  if (!props || !props->is_array()) return std::nullopt;
  for (const json::Value& p : props->items()) {
    const json::Value* n = p.find("name");
    // The first property of that name decides. For "checked" with the value
    // {"type":"tristate","value":"true"} the result is the string "true".
    if (!n || !n->is_string() || n->as_string() != name) continue;
    const json::Value* v = p.find("value");
    const json::Value* vv = v && v->is_object() ? v->find("value") : nullptr;
    return vv ? *vv : json::Value();
  }
  return std::nullopt;
}

// Requires a JSON true; the string "true" or a missing property counts as false.
bool property_true(const json::Value& node, std::string_view name) {
  auto v = ax_property(node, name);
  return v && v->is_bool() && v->as_bool();
}

// The content quad is four corners as x, y pairs, and a transformed element need not be upright,
// so its bounding rectangle is used. [1,1,50,1,50,30,1,30] gives x 1 to 50 and y 1 to 30.
bool box_in_viewport(const json::Value& answer, double width, double height) {
  const json::Value* model = answer.find("model");
  const json::Value* content = model && model->is_object() ? model->find("content") : nullptr;
  if (!content || !content->is_array() || content->size() != 8) return false;
  double xs[4], ys[4];
  for (std::size_t i = 0; i < 8; ++i) {
    const json::Value& v = (*content)[i];
    if (!v.is_number()) return false;
    (i % 2 == 0 ? xs[i / 2] : ys[i / 2]) = v.as_double();
  }
  const double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  const double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  // The same half pixel limit as in the visible point script: anything thinner has no point worth
  // hitting.
  if (x1 - x0 <= 0.5 || y1 - y0 <= 0.5) return false;
  // A partial overlap is enough, but a box that merely touches an edge, for example one ending at
  // x = 0, is outside.
  if (x0 >= width || y0 >= height) return false;
  return x1 > 0 && y1 > 0;
}

Result<json::Value, std::string> box_model(DevTools& dt, std::int64_t id) {
  return dt.call("DOM.getBoxModel", obj({{"backendNodeId", id}}));
}

// A failed call and an answer without an object id give the same error. The object id is what
// call_function_on needs as `this`.
Result<std::string, CoreError> resolve_dom_node(DevTools& dt, const std::string& view, std::int64_t id) {
  auto answer = dt.call("DOM.resolveNode", obj({{"backendNodeId", id}}));
  if (answer) {
    const json::Value* o = answer->find("object");
    const json::Value* oid = o && o->is_object() ? o->find("objectId") : nullptr;
    if (oid && oid->is_string()) return std::string(oid->as_string());
  }
  return Err(err_web_control_node_resolve_failed(view, kCauseNode));
}

// Runs a function with the object as `this`. Each argument is wrapped as {"value": ...}, and
// returnByValue brings the result back as JSON instead of a handle to an object in the page.
Result<json::Value, CoreError> call_function_on(DevTools& dt, const std::string& view, const std::string& object_id,
                                                std::string_view function, std::initializer_list<json::Value> args) {
  json::Value arguments = json::Value::array();
  for (const json::Value& a : args) arguments.push_back(obj({{"value", a}}));
  auto answer = dt.call("Runtime.callFunctionOn", obj({{"objectId", object_id},
                                                       {"functionDeclaration", function},
                                                       {"arguments", std::move(arguments)},
                                                       {"returnByValue", true}}));
  if (!answer) return Err(err_web_control_input_failed(view, kCauseInput));
  // When the function throws, the call itself still succeeds, so without this check a failed
  // preparation would pass for a finished one. A null exceptionDetails means no exception.
  if (const json::Value* ex = answer->find("exceptionDetails"); ex && !ex->is_null())
    return Err(err_web_control_input_failed(view, kCauseInput));
  const json::Value* result = answer->find("result");
  const json::Value* value = result && result->is_object() ? result->find("value") : nullptr;
  // A function that returns nothing has no "value"; that becomes a JSON null and not an error.
  return value ? *value : json::Value();
}

// The text goes to whatever has the focus in the page, so DOM.focus has to come first.
Result<void, CoreError> insert_text(DevTools& dt, const std::string& view, const std::string& text) {
  if (!dt.call("Input.insertText", obj({{"text", text}}))) return Err(err_web_control_input_failed(view, kCauseInput));
  return Ok();
}

// The object id in an answer of DOM.resolveNode.
std::optional<std::string> resolved_object(const Result<json::Value, std::string>& answer) {
  if (!answer) return std::nullopt;
  const json::Value* o = answer->find("object");
  const json::Value* oid = o && o->is_object() ? o->find("objectId") : nullptr;
  if (!oid || !oid->is_string()) return std::nullopt;
  return std::string(oid->as_string());
}

// Builds the call without sending it, so that a whole run of nodes can be asked in one batch.
DevToolsCall visible_point_call(const std::string& object_id) {
  return {"Runtime.callFunctionOn", obj({{"objectId", object_id},
                                         {"functionDeclaration", kVisiblePointFunction},
                                         {"arguments", json::Value::array()},
                                         {"returnByValue", true}})};
}

// The point in an answer of the visible point function.
std::optional<std::pair<double, double>> visible_point(const Result<json::Value, std::string>& answer) {
  if (!answer) return std::nullopt;
  // An exception in the page counts as no point: the one node is left out and the read goes on.
  if (const json::Value* ex = answer->find("exceptionDetails"); ex && !ex->is_null()) return std::nullopt;
  const json::Value* result = answer->find("result");
  const json::Value* point = result && result->is_object() ? result->find("value") : nullptr;
  // Also catches the null that the script returns when no tried point of the element can be hit.
  if (!point || !point->is_object()) return std::nullopt;
  const json::Value* x = point->find("x");
  const json::Value* y = point->find("y");
  if (!x || !y || !x->is_number() || !y->is_number()) return std::nullopt;
  return std::pair{x->as_double(), y->as_double()};
}

// Appends a line unless the text would grow past its limit; false once it is full.
bool add_line(std::string& text, const std::string& line) {
  // The separating line feed counts, except before the first line. With 16,300 bytes held, a line
  // of 82 bytes just fits (16,300 + 83 = 16,383), and one of 83 is refused whole rather than cut.
  const std::size_t added = line.size() + (text.empty() ? 0 : 1);
  if (text.size() + added > kTextLimit) return false;
  if (!text.empty()) text.push_back('\n');
  text += line;
  return true;
}

// Builds a line such as "[2] textbox 이름 = 홍 (비활성)"; an empty name or value is left out together
// with its separator.
std::string element_line(const WebControlRef& ref, const json::Value& node) {
  std::string line = "[" + std::to_string(ref.number) + "] " + ref.role;
  if (!ref.name.empty()) line += " " + ref.name;
  if (!ref.value.empty()) line += " = " + ref.value;
  if (ref.disabled) line += " (비활성)";
  if (ref.readonly) line += " (읽기 전용)";
  // Shown whenever the property exists, also when it is false. The JSON form keeps the string
  // "mixed" apart from a boolean.
  for (std::string_view name : {"checked", "selected"}) {
    if (auto v = ax_property(node, name)) line += " (" + std::string(name) + ": " + json::to_string(*v) + ")";
  }
  return line;
}

// The shortest decimal form, without a fraction when the number is whole.
std::string number_text(double d) {
  // Below 1e15 the cast to an integer is exact. It writes -120.0 as "-120" and also turns a
  // negative zero into "0".
  if (std::nearbyint(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  return json::f64_text(d);
}

// Clicks at the point found by the latest read, so the ref has to come from a read made just
// before.
Result<void, Failed> dispatch_click(DevTools& dt, const std::string& view, const WebControlRef& ref, bool twice) {
  bool applied = false;
  // clickCount is the number of the click, not of the event: a double click sends 1, 1, 2, 2 for
  // press, release, press, release.
  for (int i = 1; i <= (twice ? 2 : 1); ++i) {
    for (bool press : {true, false}) {
      auto r = dt.call("Input.dispatchMouseEvent", obj({{"type", press ? "mousePressed" : "mouseReleased"},
                                                        {"x", ref.x},
                                                        {"y", ref.y},
                                                        {"button", "left"},
                                                        {"buttons", press ? 1 : 0},
                                                        {"clickCount", i}}));
      // If the press went through and the release fails, `applied` is already true and reports the
      // half-finished click.
      if (!r) return Err(Failed{err_web_control_input_failed(view, kCauseInput), applied});
      applied = true;
    }
  }
  return Ok();
}

// The checks that need no page come first, so a refused target keeps its focus and text. After
// that the order is fixed: focus, prepare the field or caret, insert.
Result<void, Failed> dispatch_type(DevTools& dt, const std::string& view, const WebControlRef& ref,
                                   const decl::TypeWindowAction& a) {
  const std::string number = std::to_string(ref.number);
  if (ref.readonly) return Err(Failed{err_shell_window_control_target_readonly(number)});
  static const std::string_view kTypable[] = {"textbox", "combobox", "searchbox", "spinbutton"};
  if (std::find(std::begin(kTypable), std::end(kTypable), ref.role) == std::end(kTypable))
    return Err(Failed{err_shell_window_control_action_unsupported(number, "type")});
  if (!dt.call("DOM.focus", obj({{"backendNodeId", ref.backend_node_id}})))
    return Err(Failed{err_web_control_node_resolve_failed(view, kCauseNode)});
  auto object = resolve_dom_node(dt, view, ref.backend_node_id);
  if (!object) return Err(Failed{std::move(object.error())});
  const bool replace = a.mode == decl::TextMode::Replace;
  if (auto prepared = call_function_on(dt, view, *object, kPrepareTypingFunction, {replace, a.text.empty()}); !prepared)
    return Err(Failed{std::move(prepared.error())});
  if (!a.text.empty()) {
    // After a replace the old text is already gone, so a failed insertion has changed the page.
    // After an append just the caret has moved, which does not count as applied.
    if (auto typed = insert_text(dt, view, a.text); !typed) return Err(Failed{std::move(typed.error()), replace});
  }
  return Ok();
}

// The user's choice as shown in messages: a string as it is, any other value as its JSON text,
// both cut by message_cut.
std::string choice_text(const decl::WindowChoice& choice) {
  if (const auto* label = std::get_if<decl::ChoiceByLabel>(&choice)) return message_cut(label->label);
  const json::Value& v = std::get<decl::ChoiceByValue>(choice).value;
  return message_cut(v.is_string() ? std::string(v.as_string()) : json::to_string(v));
}

// Sends no mouse or key events: the page function changes the selection itself and fires the input
// and change events.
Result<void, Failed> dispatch_select(DevTools& dt, const std::string& view, const WebControlRef& ref,
                                     const decl::SelectWindowAction& a) {
  auto object = resolve_dom_node(dt, view, ref.backend_node_id);
  if (!object) return Err(Failed{std::move(object.error())});
  Result<json::Value, CoreError> answer =
      std::holds_alternative<decl::ChoiceByLabel>(a.choice)
          ? call_function_on(dt, view, *object, kSelectFunction, {"label", std::get<decl::ChoiceByLabel>(a.choice).label})
          : call_function_on(dt, view, *object, kSelectFunction, {"value", std::get<decl::ChoiceByValue>(a.choice).value});
  if (!answer) return Err(Failed{std::move(answer.error())});
  // An answer that is not a string becomes empty and ends, like "unsupported", in the last return.
  const std::string_view said = answer->is_string() ? answer->as_string() : std::string_view{};
  if (said == "ok") return Ok();
  if (said == "missing") return Err(Failed{err_shell_window_control_option_not_found(choice_text(a.choice))});
  if (said == "ambiguous") return Err(Failed{err_shell_window_control_option_ambiguous(choice_text(a.choice))});
  return Err(Failed{err_shell_window_control_action_unsupported(std::to_string(ref.number), "select")});
}

// With a ref the nearest scrollable element around it moves; without one the window does.
Result<void, Failed> dispatch_scroll(DevTools& dt, const std::string& view, const WebControlRef* ref,
                                     const decl::ScrollWindowAction& a) {
  const double amount = static_cast<double>(a.amount);
  double dx = 0, dy = 0;
  switch (a.direction) {
    // Page coordinates grow to the right and downwards, so up and left are negative.
    case decl::Direction::Up: dy = -amount; break;
    case decl::Direction::Down: dy = amount; break;
    case decl::Direction::Left: dx = -amount; break;
    case decl::Direction::Right: dx = amount; break;
  }
  if (ref) {
    auto object = resolve_dom_node(dt, view, ref->backend_node_id);
    if (!object) return Err(Failed{std::move(object.error())});
    if (auto r = call_function_on(dt, view, *object, kScrollFunction, {dx, dy}); !r) return Err(Failed{std::move(r.error())});
    return Ok();
  }
  // The numbers become script text here, so they go through number_text: up by 120 gives
  // window.scrollBy(0,-120).
  const std::string expression = "window.scrollBy(" + number_text(dx) + "," + number_text(dy) + ")";
  if (!dt.call("Runtime.evaluate", obj({{"expression", expression}})))
    return Err(Failed{err_web_control_input_failed(view, kCauseInput)});
  return Ok();
}

Result<void, Failed> dispatch_key(DevTools& dt, const std::string& view, const WebControlRef* ref,
                                  const decl::KeyWindowAction& a) {
  // The name is checked before the focus moves, so an invalid key leaves the page untouched.
  auto chord = parse_key_chord(a.key);
  if (!chord) return Err(Failed{err_shell_window_control_key_invalid(message_cut(a.key))});
  // Without a ref the key goes to the element that has the focus already.
  if (ref && !dt.call("DOM.focus", obj({{"backendNodeId", ref->backend_node_id}})))
    return Err(Failed{err_web_control_node_resolve_failed(view, kCauseNode)});
  bool applied = false;
  // The text is sent with keyDown and is empty for keyUp; otherwise the character could be typed
  // twice.
  for (bool down : {true, false}) {
    auto r = dt.call("Input.dispatchKeyEvent", obj({{"type", down ? "keyDown" : "keyUp"},
                                                    {"key", chord->key},
                                                    {"code", chord->code},
                                                    {"windowsVirtualKeyCode", chord->virtual_key},
                                                    {"nativeVirtualKeyCode", chord->virtual_key},
                                                    {"modifiers", chord->modifiers},
                                                    {"text", down ? chord->text : std::string()}}));
    // A keyUp that fails after an accepted keyDown is reported as applied.
    if (!r) return Err(Failed{err_web_control_input_failed(view, kCauseInput), applied});
    applied = true;
  }
  return Ok();
}

// Whether the element, or (without one) the focused element, is inside a consent area. A question that
// cannot be answered counts as inside: acting is refused rather than risked.
bool in_consent_area(DevTools& dt, const std::string& view, const WebControlRef* ref) {
  if (!ref) {
    auto answer = dt.call("Runtime.evaluate", obj({{"expression", kFocusConsentExpression}, {"returnByValue", true}}));
    if (!answer) return true;
    const json::Value* result = answer->find("result");
    const json::Value* value = result && result->is_object() ? result->find("value") : nullptr;
    // An explicit JSON false is the one answer that lets the action through; null, a missing value
    // or another type yields true.
    return !(value && value->is_bool() && !value->as_bool());
  }
  auto object = resolve_dom_node(dt, view, ref->backend_node_id);
  if (!object) return true;
  // The function looks up the element's ancestors, so a control nested deep inside a consent area
  // is found too.
  auto inside = call_function_on(dt, view, *object, kConsentFunction, {});
  return !(inside && inside->is_bool() && !inside->as_bool());
}

// Click, type and select dereference `fresh`, so it must not be null for them; run_act passes one
// for each action with a target. Scroll and key accept null.
Result<void, Failed> perform_window_action(DevTools& dt, const std::string& view, const decl::WindowAction& action,
                                           const WebControlRef* fresh) {
  return std::visit(
      [&](const auto& a) -> Result<void, Failed> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, decl::ClickWindowAction>)
          return dispatch_click(dt, view, *fresh, a.gesture == decl::PointGesture::DoubleClick);
        else if constexpr (std::is_same_v<A, decl::TypeWindowAction>)
          return dispatch_type(dt, view, *fresh, a);
        else if constexpr (std::is_same_v<A, decl::SelectWindowAction>)
          return dispatch_select(dt, view, *fresh, a);
        else if constexpr (std::is_same_v<A, decl::ScrollWindowAction>)
          return dispatch_scroll(dt, view, fresh, a);
        else if constexpr (std::is_same_v<A, decl::KeyWindowAction>)
          return dispatch_key(dt, view, fresh, a);
        else
          return Err(Failed{err_shell_window_control_action_unsupported("웹 화면", "point")});
      },
      static_cast<const decl::WindowAction::Variant&>(action));
}

// A point action names no element. For the others the target is converted to an optional, so a
// plain number gives a value and an absent one stays absent.
std::optional<std::uint32_t> action_target(const decl::WindowAction& action) {
  return std::visit(
      [](const auto& a) -> std::optional<std::uint32_t> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, decl::PointWindowAction>) return std::nullopt;
        else return a.target;
      },
      static_cast<const decl::WindowAction::Variant&>(action));
}

decl::WindowControlResult failure(CoreError error, bool applied) {
  return decl::WindowControlFailure{std::move(error), applied};
}

// An action works on a fresh read, not on the one the caller saw. The old refs serve to recognise
// the target in the new listing.
decl::WindowControlResult run_act(const WebView& view, WebControlState& state, const decl::ActWindowOperation& op) {
  // The first test covers a view that was not read yet; without it an operation with an empty view
  // id would match the empty state.
  if (state.view_id.empty() || op.view_id != state.view_id)
    return failure(err_shell_window_control_reference_stale("창"), false);
  const std::optional<std::uint32_t> target = action_target(op.action);
  std::optional<WebControlRef> old;
  if (target) {
    auto it = state.refs.find(*target);
    if (it == state.refs.end()) return failure(err_shell_window_control_reference_stale(std::to_string(*target)), false);
    // Copied, because the read below replaces state.refs and the iterator with it.
    old = it->second;
  }
  const std::string doc_before = state.doc_key;
  // This read already gives the view a new id. If the action is refused or fails from here on, the
  // caller's view id is out of date and the page has to be read again.
  auto before = read_accessibility_tree(view, state, false);
  if (!before) return failure(std::move(before.error()), false);
  // In another document the numbers start again, so the same number could now mean a different
  // element.
  if (state.doc_key != doc_before) return failure(err_shell_window_control_reference_stale("창"), false);
  if (std::holds_alternative<decl::PointWindowAction>(op.action))
    return failure(err_shell_window_control_action_unsupported("웹 화면", "point"), false);
  const WebControlRef* fresh = nullptr;
  if (old) {
    const std::string number = std::to_string(old->number);
    auto it = state.refs.find(old->number);
    if (it != state.refs.end()) {
      // The DOM node can be the same and still have become something else: if [1] was a button and
      // is a link now, the action is refused.
      if (it->second.backend_node_id != old->backend_node_id || it->second.role != old->role)
        return failure(err_shell_window_control_reference_stale(number), false);
      fresh = &it->second;
    } else if (box_model(view.devtools, old->backend_node_id)) {
      // The element still has a box but is not in the listing, for instance because it is scrolled
      // out, covered or past the text limit. Without a box it counts as gone.
      return failure(err_shell_window_control_target_hidden(number), false);
    } else {
      return failure(err_shell_window_control_reference_stale(number), false);
    }
    // `fresh` is set here, since the other two branches have returned. This holds for every action
    // with a target, scrolling included.
    if (fresh->disabled) return failure(err_shell_window_control_target_disabled(number), false);
  }
  // Scrolling the window is the one action that skips the consent question. A key without a target
  // still asks it, about the focused element.
  const bool window_scroll = std::holds_alternative<decl::ScrollWindowAction>(op.action) && !fresh;
  if (!window_scroll && in_consent_area(view.devtools, view.view, fresh))
    return failure(err_shell_window_control_consent_blocked(), false);
  // The reference is copied: the read after the action replaces the refs it points into.
  std::optional<WebControlRef> acting = fresh ? std::optional<WebControlRef>(*fresh) : std::nullopt;
  if (auto done = perform_window_action(view.devtools, view.view, op.action, acting ? &*acting : nullptr); !done)
    return failure(std::move(done.error().error), done.error().applied);
  // Gives the page a moment to react, so that the read that follows can show the effect.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto after = read_accessibility_tree(view, state, op.image);
  // The action itself went through, hence applied is true although the result could not be read.
  if (!after) return failure(std::move(after.error()), true);
  // Carries the text from just before the action beside the full new observation, so that the two
  // can be compared.
  return decl::WindowControlOk{decl::WindowControlSuccess{std::move(before->text), std::move(*after)}};
}

}  // namespace

// Keeps what comes before the first "?" or "#": "Enter?x#y" becomes "Enter". Without either sign,
// `cut` is npos and the whole text stays.
std::string message_cut(std::string_view text) {
  const std::size_t cut = text.find_first_of("?#");
  return std::string(text.substr(0, cut));
}

// Splits a name into modifiers and one final key, then looks the key up among the named ones or
// takes it as a single character. "Meta+Shift+z" gives modifiers 4 + 8 = 12, key "z", code "KeyZ"
// and no text.
std::optional<KeyChord> parse_key_chord(std::string_view name) {
  struct Named {
    std::string_view name, key, code;
    int vk;
  };
  static constexpr Named kNamed[] = {
      {"Backspace", "Backspace", "Backspace", 8}, {"Tab", "Tab", "Tab", 9},
      {"Enter", "Enter", "Enter", 13},           {"Escape", "Escape", "Escape", 27},
      {"Space", " ", "Space", 32},               {"PageUp", "PageUp", "PageUp", 33},
      {"PageDown", "PageDown", "PageDown", 34},  {"End", "End", "End", 35},
      {"Home", "Home", "Home", 36},              {"ArrowLeft", "ArrowLeft", "ArrowLeft", 37},
      {"ArrowUp", "ArrowUp", "ArrowUp", 38},     {"ArrowRight", "ArrowRight", "ArrowRight", 39},
      {"ArrowDown", "ArrowDown", "ArrowDown", 40}, {"Delete", "Delete", "Delete", 46}};
  KeyChord chord;
  std::string_view key = name;
  // The plus sign is both the separator and a key. By itself it is the key; "Shift++" is refused,
  // because the second plus sign closes an empty part.
  if (name != "+") {
    std::size_t start = 0;
    for (;;) {
      const std::size_t plus = name.find('+', start);
      if (plus == std::string_view::npos) break;
      const std::string_view part = name.substr(start, plus - start);
      int bit = part == "Alt" ? 1 : part == "Control" ? 2 : part == "Meta" ? 4 : part == "Shift" ? 8 : 0;
      // Refuses unknown and repeated modifiers. The spelling is exact, so "ctrl" is unknown.
      if (bit == 0 || (chord.modifiers & bit) != 0) return std::nullopt;
      chord.modifiers |= bit;
      start = plus + 1;
    }
    key = name.substr(start);
  }
  // Covers the empty name and one that ends after a modifier, such as "Control+". It also protects
  // the access to key[0] below.
  if (key.empty()) return std::nullopt;
  // Shift alone still types. Alt, Control or Meta make the key a shortcut, and its text stays
  // empty.
  const bool typing = (chord.modifiers & (1 | 2 | 4)) == 0;
  for (const Named& n : kNamed) {
    if (n.name != key) continue;
    chord.key = n.key;
    chord.code = n.code;
    chord.virtual_key = n.vk;
    // Space is the one named key whose key value is a single character, so the other names leave
    // the text empty, apart from Enter below.
    if (typing && chord.key.size() == 1) chord.text = chord.key;
    // Enter types a carriage return as a real key press does, so that a form is submitted by it.
    if (typing && chord.key == "Enter") chord.text = "\r";
    return chord;
  }
  // One character: one UTF-8 sequence.
  const unsigned char lead = static_cast<unsigned char>(key[0]);
  // The lead byte tells the length of the sequence: 0xC3, the first byte of "é", gives 2. A
  // continuation byte gives 0 and is refused.
  const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // Refuses longer names such as "F13" or a lone "Shift": their first letter announces one byte,
  // but more follow.
  if (length == 0 || key.size() != length) return std::nullopt;
  chord.key = std::string(key);
  // The test for length 1 comes first, so isalpha is asked about ASCII bytes alone.
  if (length == 1 && std::isalpha(lead)) {
    const char upper = static_cast<char>(std::toupper(lead));
    chord.code = std::string("Key") + upper;
    // Key codes go by the capital letter, so "a" and "A" both get 65, while chord.key keeps the
    // letter as it was given.
    chord.virtual_key = upper;
  } else if (length == 1 && std::isdigit(lead)) {
    chord.code = std::string("Digit") + static_cast<char>(lead);
    chord.virtual_key = lead;
  } else {
    // Other ASCII characters use their own code, for example 43 for "+", and leave `code` empty.
    // Longer sequences have no key number and get 0.
    chord.virtual_key = length == 1 ? lead : 0;
  }
  if (typing) chord.text = chord.key;
  return chord;
}

std::pair<std::uint32_t, std::uint32_t> fitted_size(std::uint32_t width, std::uint32_t height) {
  if (std::max(width, height) <= kPictureSide) return {width, height};
  const double factor = std::min(static_cast<double>(kPictureSide) / width, static_cast<double>(kPictureSide) / height);
  // The lower bound of 1 keeps very flat pictures valid: 5000 by 1 is scaled by 0.32, which would
  // round the height to 0.
  auto side = [&](std::uint32_t v) { return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * factor))); };
  return {side(width), side(height)};
}

// Decodes, shrinks when needed and encodes again, so the result is a PNG whatever decodable format
// came in. The reported size is that of the shrunk picture.
Result<ReadPicture, std::string> fit_read_picture(std::string_view bytes) {
  QV_TRY_ASSIGN(auto pixels, media::decode_image(bytes));
  auto [w, h] = fitted_size(pixels.width, pixels.height);
  if (w != pixels.width || h != pixels.height) pixels = media::resize_lanczos3(pixels, w, h);
  QV_TRY_ASSIGN(auto png, media::encode_png(pixels));
  return ReadPicture{text::base64_encode(png), pixels.width, pixels.height};
}

// A plain capture comes first. If it gives nothing because the view is hidden, the view is shown
// for a second capture while the screen is held still.
Result<std::string, CoreError> capture_read_image(ViewPictures& pictures, const std::string& view) {
  auto unavailable = [&] { return err_share_control_image_unavailable(view); };
  auto first = pictures.capture();
  if (!first) return Err(unavailable());
  if (*first && !(*first)->empty()) return std::move(**first);
  const std::optional<bool> visible = pictures.visible();
  // Showing a view that is visible already would not help, and an unknown state could not be put
  // back properly, so both end here.
  if (!visible || *visible) return Err(unavailable());
  // Has to come before show(), so that the view does not appear on the live screen.
  if (!pictures.freeze()) return Err(unavailable());
  auto shown = pictures.show();
  // Holds an error until a capture replaces it, for the case that show() failed.
  Result<std::optional<std::string>, std::string> again = Err(std::string("not shown"));
  if (shown) again = pictures.capture();
  // Both steps run whatever show() and the capture gave, and their results are looked at after
  // both. An early return between them would leave the screen frozen.
  auto hidden = pictures.hide();
  auto unfrozen = pictures.unfreeze();
  if (!shown || !hidden || !unfrozen) return Err(unavailable());
  // A capture can succeed and still hold no picture or an empty one.
  if (!again || !*again || (*again)->empty()) return Err(unavailable());
  return std::move(**again);
}

// Fetches the tree and the viewport, picks the nodes worth listing, asks the page about them in
// runs and builds text and refs side by side. The view id and the refs in the state are replaced
// at the end, so a failed read leaves those two as they were.
Result<decl::WindowObservation, CoreError> read_accessibility_tree(const WebView& view, WebControlState& state,
                                                                   bool image) {
  DevTools& dt = view.devtools;
  auto read_failed = [&] { return err_web_control_ax_read_failed(view.view, kCauseRead); };
  auto enabled = dt.call("Accessibility.enable", json::Value::object());
  // Each step is skipped once an earlier one has failed, so one test of the last result covers all
  // three calls.
  auto tree = enabled ? dt.call("Accessibility.getFullAXTree", json::Value::object())
                      : Result<json::Value, std::string>(Err(std::string("not enabled")));
  auto viewport = tree ? dt.call("Runtime.evaluate", obj({{"expression", kViewportExpression}, {"returnByValue", true}}))
                       : Result<json::Value, std::string>(Err(std::string("no tree")));
  if (!viewport) return Err(read_failed());
  const json::Value* result = viewport->find("result");
  // Points into `viewport`, which stays alive to the end because the title and readiness are read
  // from it later.
  const json::Value* vp = result && result->is_object() ? result->find("value") : nullptr;
  const json::Value* width = vp && vp->is_object() ? vp->find("width") : nullptr;
  const json::Value* height = vp && vp->is_object() ? vp->find("height") : nullptr;
  const json::Value* doc_key = vp && vp->is_object() ? vp->find("docKey") : nullptr;
  if (!width || !height || !doc_key || !width->is_number() || !height->is_number() || !doc_key->is_string())
    return Err(read_failed());
  const double vw = width->as_double(), vh = height->as_double();
  // The key is origin and path, so a change of the query or the fragment keeps the numbers. With
  // another key they start at 1 again.
  if (doc_key->as_string() != state.doc_key) {
    state.doc_key = std::string(doc_key->as_string());
    state.numbers.clear();
    state.next_number = 0;
  }
  const json::Value* nodes = tree->find("nodes");
  if (!nodes || !nodes->is_array()) return Err(read_failed());

  std::string text;
  // Collected apart from state.refs, so that a failure further down does not leave a half-filled
  // set.
  std::map<std::uint32_t, WebControlRef> refs;
  // Parents are looked up by node id; built once instead of a scan per text node.
  std::map<std::string, const json::Value*> by_node_id;
  for (const json::Value& node : nodes->items()) {
    const json::Value* id = node.find("nodeId");
    // The key is the id's JSON text, quotes included; parentId is serialised the same way for the
    // lookup. The pointers stay valid because the tree is not changed.
    if (id) by_node_id.emplace(json::to_string(*id), &node);
  }
  // What a listed node needs from the page: its box (a text node's, else its parent's), then the first
  // visible point of it (or of a text's parent). The questions of a run of nodes go to the page together,
  // one step at a time, and the nodes are then listed in their order until the text is full.
  struct Candidate {
    const json::Value* node;
    // Views into the tree, not copies.
    std::string_view role, name;
    // The parent is recorded for texts and headings with an id of their own, for when their own
    // node has no box or cannot be hit.
    std::optional<std::int64_t> id, parent_id;
    bool interactive;
    bool in_view = false;
    std::optional<std::string> object;
    // Stays empty when an earlier step failed or no point can be hit; a node with an id is then
    // left out of the listing.
    std::optional<std::pair<double, double>> point;
  };
  // Bounds both the size of a batch and the work wasted once the text is full. 200 candidates make
  // runs of 64, 64, 64 and 8, with at most four batches each.
  constexpr std::size_t kRun = 64;
  std::vector<Candidate> run;
  std::vector<DevToolsCall> calls;
  // Runs parallel to `calls`: asked[i] gets the answer to calls[i]. The pointers lead into `run`,
  // which must not grow while they are in use.
  std::vector<Candidate*> asked;
  // Sends the collected calls and hands out the answers by position, then empties both lists. A
  // callback must therefore not add new calls itself; they would be thrown away.
  auto ask = [&](auto&& on_answer) {
    if (calls.empty()) return;
    auto answers = dt.call_all(calls);
    for (std::size_t i = 0; i < asked.size(); ++i) on_answer(*asked[i], answers[i]);
    calls.clear();
    asked.clear();
  };
  bool full = false;
  // Carries out the run's questions and lists its nodes; false once the text is full.
  auto list_run = [&] {
    for (Candidate& c : run) {
      // A text without an id cannot be asked about. It is listed further down without any test of
      // its visibility.
      if (!c.id) continue;
      calls.push_back({"DOM.getBoxModel", obj({{"backendNodeId", *c.id}})});
      asked.push_back(&c);
    }
    // Collected here and asked in a second round, because `calls` and `asked` are still in use
    // during the callback.
    std::vector<Candidate*> parent_box;
    ask([&](Candidate& c, const Result<json::Value, std::string>& box) {
      // The parent is asked when the node has no box at all. A node whose own box is outside the
      // viewport stays out.
      if (box) c.in_view = box_in_viewport(*box, vw, vh);
      else if (!c.interactive && c.parent_id) parent_box.push_back(&c);
    });
    for (Candidate* c : parent_box) {
      calls.push_back({"DOM.getBoxModel", obj({{"backendNodeId", *c->parent_id}})});
      asked.push_back(c);
    }
    ask([&](Candidate& c, const Result<json::Value, std::string>& box) { c.in_view = box && box_in_viewport(*box, vw, vh); });
    for (Candidate& c : run) {
      if (!c.in_view) continue;
      // A hit test returns elements and not text nodes, so a static text is judged by its parent.
      // Headings and controls are asked themselves. The id is present, because in_view can be set
      // for nodes with an id alone.
      const std::int64_t on = !c.interactive && c.role == "StaticText" && c.parent_id ? *c.parent_id : *c.id;
      calls.push_back({"DOM.resolveNode", obj({{"backendNodeId", on}})});
      asked.push_back(&c);
    }
    ask([&](Candidate& c, const Result<json::Value, std::string>& answer) { c.object = resolved_object(answer); });
    for (Candidate& c : run) {
      // A node that could not be resolved gets no point and is dropped below without failing the
      // read.
      if (!c.object) continue;
      calls.push_back(visible_point_call(*c.object));
      asked.push_back(&c);
    }
    ask([&](Candidate& c, const Result<json::Value, std::string>& answer) { c.point = visible_point(answer); });

    for (const Candidate& c : run) {
      // Nodes with an id need a visible point, texts without one pass.
      if (c.id && !c.point) continue;
      if (c.interactive) {
        // A known DOM id keeps its number and a new one gets the next. next_number holds the last
        // number given: with 2 given out, a new element becomes 3, while a returning one is still
        // 1.
        auto [found, fresh] = state.numbers.try_emplace(*c.id, state.next_number + 1);
        if (fresh) state.next_number = found->second;
        WebControlRef ref;
        ref.number = found->second;
        ref.role = std::string(c.role);
        ref.name = std::string(c.name);
        ref.value = std::string(text_at(*c.node, "value", "value"));
        ref.backend_node_id = *c.id;
        ref.x = c.point->first;
        ref.y = c.point->second;
        ref.disabled = property_true(*c.node, "disabled");
        ref.readonly = property_true(*c.node, "readonly");
        // The number is given before the limit is tested. An element that no longer fits keeps its
        // number for later reads but has no ref in this one, so it cannot be acted on.
        if (!add_line(text, element_line(ref, *c.node))) return false;
        refs[ref.number] = std::move(ref);
      } else if (!add_line(text, std::string(c.name))) {
        return false;
      }
    }
    // Emptied after the last use of the pointers into it, ready for the next 64 candidates.
    run.clear();
    return true;
  };
  for (const json::Value& node : nodes->items()) {
    if (const json::Value* ignored = node.find("ignored"); ignored && ignored->is_bool() && ignored->as_bool()) continue;
    Candidate c{&node, text_at(node, "role", "value"), text_at(node, "name", "value"), backend_id(node), std::nullopt,
                false};
    c.interactive = is_interactive(c.role);
    if (c.interactive) {
      // Without a DOM id a control can be neither located nor acted on.
      if (!c.id) continue;
    } else {
      // Of the other roles just headings and static texts with a name are listed, as plain lines
      // without a number.
      if ((c.role != "heading" && c.role != "StaticText") || c.name.empty()) continue;
      if (c.id) {
        if (const json::Value* pid = node.find("parentId")) {
          auto it = by_node_id.find(json::to_string(*pid));
          // One level up is enough: the parent stands in for the text itself and no further
          // ancestor is tried. It may lack a DOM id, and parent_id then stays empty.
          if (it != by_node_id.end()) c.parent_id = backend_id(*it->second);
        }
      }
    }
    run.push_back(std::move(c));
    // A full run is carried out at once; when it reports that the text is full, the remaining
    // nodes are not looked at.
    if (run.size() == kRun && !list_run()) {
      full = true;
      break;
    }
  }
  // The last, shorter run. Its result does not matter, because no more nodes follow.
  if (!full && !run.empty()) list_run();

  decl::WindowObservation observation;
  if (image) {
    // A request for an image fails as a whole when there is no source of pictures, although the
    // text is ready by now.
    if (!view.pictures) return Err(err_share_control_image_unavailable(view.view));
    QV_TRY_ASSIGN(auto bytes, capture_read_image(*view.pictures, view.view));
    auto picture = fit_read_picture(bytes);
    if (!picture) return Err(err_share_control_image_unavailable(view.view));
    // Holds the viewport in the page's own units beside the picture's size in pixels, so that a
    // place in the picture can be related to one in the page.
    observation.geometry = decl::WindowGeometry{vw, vh, picture->width, picture->height};
    observation.image_base64 = std::move(picture->png_base64);
  }
  // Taken after the last possible failure, so just completed reads use up a number.
  const std::uint64_t n = g_view_counter.fetch_add(1);
  state.view_id = "web-" + view.view + "-v" + std::to_string(n);
  state.refs = std::move(refs);
  observation.view_id = state.view_id;
  // The title and the readiness are optional: without them the title is empty and the page counts
  // as not settled.
  const json::Value* title = vp->find("title");
  observation.window_title = title && title->is_string() ? std::string(title->as_string()) : std::string();
  const json::Value* ready = vp->find("ready");
  // The callback may be absent; the page's own readiness then decides alone.
  const bool loading = view.loading ? view.loading() : false;
  observation.settled = ready && ready->is_bool() && ready->as_bool() && !loading;
  observation.text = std::move(text);
  return observation;
}

// A plain read has no text from before and cannot have changed the page, hence the empty first
// member and applied = false.
decl::WindowControlResult web_control_run(const WebView& view, WebControlState& state,
                                          const decl::WindowControlOperation& operation) {
  if (const auto* read = std::get_if<decl::ReadWindowOperation>(&operation)) {
    auto observation = read_accessibility_tree(view, state, read->image);
    if (!observation) return failure(std::move(observation.error()), false);
    return decl::WindowControlOk{decl::WindowControlSuccess{std::nullopt, std::move(*observation)}};
  }
  // Whatever is not a read has to be an action; std::get throws if the variant holds anything
  // else.
  return run_act(view, state, std::get<decl::ActWindowOperation>(operation));
}

decl::WindowControlResult WebControlStates::with_state(
    const std::string& view, const std::function<decl::WindowControlResult(WebControlState&)>& body) {
  // A shared pointer of its own keeps the slot alive while the body runs, even when forget() drops
  // the view in the meantime.
  std::shared_ptr<Slot> slot;
  {
    // Held for the lookup alone. Holding it during the body would make every view wait for a slow
    // page.
    std::lock_guard lock(mu_);
    auto& held = slots_[view];
    if (!held) held = std::make_shared<Slot>();
    slot = held;
  }
  // Held for the whole body, so that two operations on one view cannot mix their reads and view
  // ids, while other views go on.
  std::lock_guard lock(slot->mu);
  return body(slot->state);
}

// Removes the map's entry without waiting for a running body, which finishes on its own slot. The
// next with_state() for the view starts with a new slot, so view ids from before no longer match.
void WebControlStates::forget(const std::string& view) {
  std::lock_guard lock(mu_);
  slots_.erase(view);
}

}  // namespace qv::web_control
