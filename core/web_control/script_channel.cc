/*
 * Carries out DevTools calls inside the page itself: each call is turned into a JavaScript
 * expression, evaluated through evaluate_, and its JSON text read back as a result or a failure
 * text. The script object held in kHelper does the work in the document, handing out node ids
 * while it builds the accessibility tree and taking them back for boxes, focus and function calls,
 * so a node is usable once an earlier answer has named its id and while it stays connected. Both
 * call and call_all build their text with call_expression, send it through run, which installs the
 * helper where it is absent, and unpack each answer with helper_answer. The state kept between
 * calls is the last node id in ids_ on this side, and the helper's id tables and pressed element
 * in the document.
 */
#include "core/web_control/script_channel.h"

#include <algorithm>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace qv::web_control {

namespace {

// The helper: one object in the script world, answering {ok: result} or {error: text}. It is made with the
// first node id it may hand out (the text that follows it closes the call).
constexpr std::string_view kHelper = R"JS(globalThis.__qvWebControl = ((first) => {
  const ids = new WeakMap();
  const refs = new Map();
  let next = first;
  const idOf = (n) => {
    let id = ids.get(n);
    if (!id) { id = next++; ids.set(n, id); refs.set(id, new WeakRef(n)); }
    return id;
  };
  const node = (id) => {
    const r = refs.get(id);
    const n = r && r.deref();
    return n && n.isConnected ? n : null;
  };
  const deepActive = () => {
    let a = document.activeElement;
    while (a && a.shadowRoot && a.shadowRoot.activeElement) a = a.shadowRoot.activeElement;
    return a;
  };
  const squash = (s) => String(s || '').replace(/\s+/g, ' ').trim();
  const textOf = (el) => squash(el.textContent);
  const FROM_CONTENT = new Set(['button', 'link', 'tab', 'option', 'heading', 'menuitem', 'menuitemradio',
    'menuitemcheckbox', 'treeitem', 'checkbox', 'radio', 'switch', 'DisclosureTriangle']);
  const INPUT_ROLES = { button: 'button', submit: 'button', reset: 'button', image: 'button', file: 'button',
    checkbox: 'checkbox', radio: 'radio', range: 'slider', number: 'spinbutton', search: 'searchbox', hidden: '' };
  const SKIP = new Set(['script', 'style', 'noscript', 'template', 'head', 'iframe', 'object']);
  const roleOf = (el) => {
    const explicit = squash(el.getAttribute('role')).split(' ')[0];
    if (explicit) return explicit;
    switch (el.localName) {
      case 'a': case 'area': return el.hasAttribute('href') ? 'link' : 'generic';
      case 'button': return 'button';
      case 'input': {
        const t = String(el.type || 'text').toLowerCase();
        return t in INPUT_ROLES ? INPUT_ROLES[t] : 'textbox';
      }
      case 'textarea': return 'textbox';
      case 'select': return el.multiple || el.size > 1 ? 'listbox' : 'combobox';
      case 'option': {
        const s = el.closest('select');
        return s && !(s.multiple || s.size > 1) ? 'MenuListOption' : 'option';
      }
      case 'summary': return 'DisclosureTriangle';
      case 'h1': case 'h2': case 'h3': case 'h4': case 'h5': case 'h6': return 'heading';
    }
    if (el.isContentEditable && !(el.parentElement && el.parentElement.isContentEditable)) return 'textbox';
    return 'generic';
  };
  const nameOf = (el, role) => {
    const aria = squash(el.getAttribute('aria-label'));
    if (aria) return aria;
    const by = el.getAttribute('aria-labelledby');
    if (by) {
      const t = by.split(/\s+/).map((id) => { const e = document.getElementById(id); return e ? textOf(e) : ''; })
        .filter(Boolean).join(' ');
      if (t) return t;
    }
    if (el.labels && el.labels.length) {
      const t = Array.from(el.labels).map(textOf).filter(Boolean).join(' ');
      if (t) return t;
    }
    if (el.localName === 'input' && ['button', 'submit', 'reset'].includes(el.type))
      return el.value || (el.type === 'submit' ? 'Submit' : el.type === 'reset' ? 'Reset' : '');
    if (el.localName === 'input' && el.type === 'image') return squash(el.alt);
    if (el.localName === 'option') return squash(el.label);
    if (FROM_CONTENT.has(role)) { const t = textOf(el); if (t) return t; }
    return squash(el.getAttribute('title')) || squash(el.getAttribute('placeholder'));
  };
  const valueOf = (el, role) => {
    if (el.localName === 'select') { const o = el.selectedOptions && el.selectedOptions[0]; return o ? squash(o.label) : ''; }
    if (el.localName === 'input' || el.localName === 'textarea') {
      if (['button', 'submit', 'reset', 'checkbox', 'radio', 'image', 'file'].includes(el.type)) return '';
      return el.type === 'password' ? '\u2022'.repeat(String(el.value).length) : String(el.value);
    }
    if (role === 'textbox' && el.isContentEditable) return textOf(el);
    return '';
  };
  const prop = (name, type, value) => ({ name, value: { type, value } });
  const propsOf = (el, role) => {
    const out = [];
    if (el.matches(':disabled') || el.getAttribute('aria-disabled') === 'true') out.push(prop('disabled', 'boolean', true));
    if (((el.localName === 'input' || el.localName === 'textarea') && el.readOnly) || el.getAttribute('aria-readonly') === 'true')
      out.push(prop('readonly', 'boolean', true));
    if (el.localName === 'input' && (el.type === 'checkbox' || el.type === 'radio'))
      out.push(prop('checked', 'tristate', el.indeterminate ? 'mixed' : el.checked ? 'true' : 'false'));
    else if (['checkbox', 'radio', 'switch', 'menuitemcheckbox', 'menuitemradio'].includes(role))
      out.push(prop('checked', 'tristate', el.getAttribute('aria-checked') || 'false'));
    if (role === 'tab') out.push(prop('selected', 'booleanOrUndefined', el.getAttribute('aria-selected') === 'true'));
    else if (el.localName === 'option') out.push(prop('selected', 'booleanOrUndefined', el.selected));
    return out;
  };
  const tree = () => {
    const nodes = [];
    let count = 0;
    const add = (n, fields) => {
      const nodeId = String(++count);
      fields.nodeId = nodeId;
      fields.backendDOMNodeId = idOf(n);
      nodes.push(fields);
      return nodeId;
    };
    const walk = (n, parent) => {
      if (n.nodeType === 3) {
        const t = squash(n.data);
        if (t) add(n, { ignored: false, role: { type: 'internalRole', value: 'StaticText' },
          name: { type: 'computedString', value: t }, parentId: parent });
        return;
      }
      if (n.nodeType !== 1) return;
      const el = n;
      if (SKIP.has(el.localName) || el.hidden || el.getAttribute('aria-hidden') === 'true') return;
      const style = getComputedStyle(el);
      if (style.display === 'none') return;
      const role = roleOf(el);
      const ignored = style.visibility === 'hidden' || style.visibility === 'collapse' || role === 'none' ||
        role === 'presentation' || role === 'MenuListOption';
      const fields = { ignored, role: { type: 'role', value: role }, parentId: parent };
      if (!ignored && role !== 'generic') {
        fields.name = { type: 'computedString', value: nameOf(el, role) };
        const v = valueOf(el, role);
        if (v) fields.value = { type: 'string', value: v };
        fields.properties = propsOf(el, role);
      }
      const id = add(el, fields);
      if ((el.localName === 'select' && role === 'combobox') || el.localName === 'textarea') return;
      const kids = el.localName === 'slot' ? el.assignedNodes({ flatten: true })
        : el.shadowRoot ? el.shadowRoot.childNodes : el.childNodes;
      for (const k of kids) walk(k, id);
    };
    const rootId = add(document, { ignored: false, role: { type: 'internalRole', value: 'RootWebArea' },
      name: { type: 'computedString', value: document.title || '' } });
    if (document.body) walk(document.body, rootId);
    return { nodes };
  };
  const rectsOf = (n) => {
    if (n.nodeType === 1) return Array.from(n.getClientRects());
    const range = document.createRange();
    range.selectNodeContents(n);
    return Array.from(range.getClientRects());
  };
  const need = (id) => {
    const n = node(id);
    if (!n) throw new Error('No node with given id found');
    return n;
  };
  const boxModel = (p) => {
    const n = need(p.backendNodeId);
    const rects = rectsOf(n);
    if (!rects.length) throw new Error('Could not compute box model.');
    let l = Infinity, t = Infinity, r = -Infinity, b = -Infinity;
    for (const q of rects) { l = Math.min(l, q.left); t = Math.min(t, q.top); r = Math.max(r, q.right); b = Math.max(b, q.bottom); }
    const quad = [l, t, r, t, r, b, l, b];
    return { model: { content: quad, border: quad, width: r - l, height: b - t } };
  };
  const focusable = (el) => el.closest && el.closest('a[href],button,input,select,textarea,summary,[tabindex],[contenteditable]');
  let pressed = null;
  const mouse = (p) => {
    const el = document.elementFromPoint(p.x, p.y);
    if (!el) return {};
    const init = { bubbles: true, cancelable: true, composed: true, view: window, clientX: p.x, clientY: p.y,
      button: 0, buttons: p.buttons || 0, detail: p.clickCount || 1 };
    if (p.type === 'mousePressed') {
      pressed = el;
      el.dispatchEvent(new PointerEvent('pointerdown', init));
      if (el.dispatchEvent(new MouseEvent('mousedown', init))) {
        const f = focusable(el);
        if (f && f.focus) f.focus(); else if (deepActive() && deepActive().blur) deepActive().blur();
      }
    } else if (p.type === 'mouseReleased') {
      el.dispatchEvent(new PointerEvent('pointerup', init));
      el.dispatchEvent(new MouseEvent('mouseup', init));
      if (pressed === el || (pressed && pressed.contains(el))) {
        el.dispatchEvent(new MouseEvent('click', init));
        if (p.clickCount === 2) el.dispatchEvent(new MouseEvent('dblclick', init));
      }
      pressed = null;
    } else if (p.type === 'mouseMoved') {
      el.dispatchEvent(new MouseEvent('mousemove', init));
    }
    return {};
  };
  const editable = (el) => el && (el.isContentEditable ||
    (el.localName === 'textarea') || (el.localName === 'input' && !INPUT_ROLES[String(el.type).toLowerCase()] &&
      String(el.type).toLowerCase() !== 'hidden') || (el.localName === 'input' && ['number', 'search'].includes(el.type)));
  const insertText = (text) => {
    const el = deepActive();
    if (!editable(el)) return {};
    if (el.readOnly || el.disabled) return {};
    if (document.execCommand('insertText', false, text)) return {};
    if (el.isContentEditable) {
      const sel = window.getSelection();
      if (sel.rangeCount) { const r = sel.getRangeAt(0); r.deleteContents(); r.insertNode(document.createTextNode(text)); r.collapse(false); }
    } else {
      const s = el.selectionStart ?? String(el.value).length, e = el.selectionEnd ?? s;
      el.setRangeText(text, s, e, 'end');
    }
    el.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
    return {};
  };
  const key = (p) => {
    const el = deepActive() || document.body;
    const init = { bubbles: true, cancelable: true, composed: true, key: p.key, code: p.code,
      keyCode: p.windowsVirtualKeyCode, which: p.windowsVirtualKeyCode,
      altKey: !!(p.modifiers & 1), ctrlKey: !!(p.modifiers & 2), metaKey: !!(p.modifiers & 4), shiftKey: !!(p.modifiers & 8) };
    if (p.type === 'keyUp') { el.dispatchEvent(new KeyboardEvent('keyup', init)); return {}; }
    if (!el.dispatchEvent(new KeyboardEvent('keydown', init))) return {};
    if (p.modifiers & (1 | 2 | 4)) return {};
    if (p.key === 'Enter') {
      if (el.form && el.localName === 'input') el.form.requestSubmit();
      else if (editable(el)) insertText('\n');
      else if (['button', 'a', 'summary'].includes(el.localName)) el.click();
      return {};
    }
    if (p.key === ' ' && ['button', 'summary'].includes(el.localName)) { el.click(); return {}; }
    if (p.text) { insertText(p.text); return {}; }
    if (p.key === 'Backspace' && editable(el)) { document.execCommand('delete', false); return {}; }
    if (p.key === 'Delete' && editable(el)) { document.execCommand('forwardDelete', false); return {}; }
    return {};
  };
  const run = (method, p) => {
    switch (method) {
      case 'Accessibility.enable': case 'DOM.enable': case 'Page.enable': return {};
      case 'Accessibility.getFullAXTree': return tree();
      case 'DOM.getBoxModel': return boxModel(p);
      case 'DOM.resolveNode': need(p.backendNodeId); return { object: { type: 'object', objectId: 'qv:' + p.backendNodeId } };
      case 'DOM.focus': {
        const n = need(p.backendNodeId);
        n.focus();
        if (deepActive() !== n) throw new Error('Element is not focusable');
        return {};
      }
      case 'Input.dispatchMouseEvent': return mouse(p);
      case 'Input.dispatchKeyEvent': return key(p);
      case 'Input.insertText': return insertText(String(p.text));
    }
    throw new Error("'" + method + "' wasn't found");
  };
  const answer = (f) => { try { return { ok: f() }; } catch (e) { return { error: String(e && e.message || e) }; } };
  const value = (v) => v === undefined ? { type: 'undefined' } : { type: v === null ? 'object' : typeof v, value: v };
  return {
    last: () => next - 1,
    call: (method, p) => answer(() => run(method, p || {})),
    evaluate: (f) => answer(() => {
      try { return { result: value(f()) }; } catch (e) { return { result: { type: 'object' }, exceptionDetails: { text: String(e) } }; }
    }),
    callOn: (objectId, f, args) => answer(() => {
      const n = need(Number(String(objectId).replace(/^qv:/, '')));
      try { return { result: value(f.apply(n, args)) }; }
      catch (e) { return { result: { type: 'object' }, exceptionDetails: { text: String(e) } }; }
    }),
  };
})()JS";

// The methods this channel accepts, to be kept in step with the code that serves them. The two
// Runtime methods are built directly by call_expression, and the other ten are cases of the
// helper's switch. A name added here without a case there passes the check and comes back as the
// helper's "wasn't found" error; a case added there without a name here is refused before it
// reaches the page.
constexpr std::string_view kAnswered[] = {
    "Accessibility.enable", "Accessibility.getFullAXTree", "DOM.enable",      "Page.enable",
    "DOM.getBoxModel",      "DOM.resolveNode",             "DOM.focus",       "Input.dispatchMouseEvent",
    "Input.dispatchKeyEvent", "Input.insertText",          "Runtime.evaluate", "Runtime.callFunctionOn"};

// An absent field and one that is not a string both read as empty text, so the callers below
// cannot tell these cases apart. The text is copied out, so it does not depend on the parameters
// staying alive.
std::string string_field(const json::Value& params, std::string_view key) {
  const json::Value* v = params.find(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The helper's call of one method, as an expression of the page.
Result<std::string, std::string> call_expression(std::string_view method, const json::Value& params) {
  // The expression is wrapped in an arrow function so that the helper runs it inside its own try:
  // an exception comes back as exceptionDetails in a normal result, not as a failed evaluation.
  // The inner parentheses make a text such as {a: 1} an object rather than a function body. The
  // newline before them ends a trailing line comment: after "document.title // now" the closing
  // parentheses would otherwise be part of the comment.
  if (method == "Runtime.evaluate") {
    return "__qvWebControl.evaluate(() => (" + string_field(params, "expression") + "\n))";
  }
  // The helper strips "qv:" from the object id, looks the node up and applies the function with
  // that node as its `this`, so "qv:12" runs the function on node 12. A declaration that needs the
  // node must therefore be an ordinary function, as an arrow function ignores the `this` it is
  // given.
  if (method == "Runtime.callFunctionOn") {
    json::Value args = json::Value::array();
    // Without an array of arguments the function is still called, with an empty list.
    if (const json::Value* given = params.find("arguments"); given && given->is_array()) {
      for (const json::Value& a : given->items()) {
        // An argument that carries no "value" still takes a place in the list; leaving it out
        // would shift the later arguments onto the wrong parameters.
        const json::Value* v = a.is_object() ? a.find("value") : nullptr;
        args.push_back(v ? *v : json::Value());
      }
    }
    // The object id is data and goes in as an escaped string literal, while the function
    // declaration below is script and goes in as it is, with the same newline guard as above.
    std::string object_id;
    json::write_escaped_string(object_id, string_field(params, "objectId"));
    return "__qvWebControl.callOn(" + object_id + ", (" + string_field(params, "functionDeclaration") + "\n), " +
           json::to_string(args) + ")";
  }
  // Refused here, before any script is run, so in a batch only this call fails and the others
  // still go to the page. The Runtime methods have already returned and do not pass this check.
  if (!script_channel_answers(method)) return Err(std::string(method) + ": not answered by the page helper");
  // JSON text is also a JavaScript expression, so the parameters are written straight into the
  // call and need no parsing in the page. For example, DOM.focus with node 12 becomes
  // __qvWebControl.call("DOM.focus", {"backendNodeId":12}).
  std::string name;
  json::write_escaped_string(name, method);
  return "__qvWebControl.call(" + name + ", " + json::to_string(params) + ")";
}

}  // namespace

// The match is exact, including case. This function is defined between the two unnamed namespaces
// because it is visible outside this source, while call_expression above already uses it through
// its declaration in the header.
bool script_channel_answers(std::string_view method) {
  return std::find(std::begin(kAnswered), std::end(kAnswered), method) != std::end(kAnswered);
}

namespace {

// Unpacks the helper's envelope, {ok: result} or {error: text}, for one call. Putting the method
// name in front of each failure lets the caller tell which call of a batch it belongs to.
Result<json::Value, std::string> helper_answer(std::string_view method, const json::Value& answer) {
  // The empty value that run returns for an unreadable text ends up here and becomes a failure.
  if (!answer.is_object()) return Err(std::string(method) + " 응답을 읽지 못함");
  // An error wins over any result beside it. The helper writes its errors as strings; anything
  // else is kept as its JSON text so that no detail is lost.
  if (const json::Value* error = answer.find("error"))
    return Err(std::string(method) + ": " + (error->is_string() ? std::string(error->as_string()) : json::to_string(*error)));
  // An object with neither member counts as success with an empty object, the same result the
  // helper gives for methods that have nothing to report.
  const json::Value* ok = answer.find("ok");
  return ok ? *ok : json::Value::object();
}

}  // namespace

// Evaluates one expression that uses __qvWebControl and returns its value, still in the helper's
// envelope. It takes one evaluation when the helper is present and two when it must be installed.
// An error means the evaluation itself failed; a text that cannot be read comes back as an empty
// value, which both callers check for.
Result<json::Value, std::string> ScriptDevTools::run(const std::string& expression) {
  // Installed once per document of the script world; the first call of a new document installs it, going
  // on from the last node id of the view's earlier documents. Each answer comes with the last id handed
  // out so far.
  const std::string asked = "[" + expression + ", __qvWebControl.last()]";
  // Testing for the helper and using it share one evaluation, so the usual case costs a single
  // trip and no new document can come between the two. typeof does not throw on an undeclared
  // name, and the other branch is not evaluated when the helper is absent. A real answer is always
  // a pair, so the bare string "install" cannot be mistaken for one, whatever the page contains.
  auto text = evaluate_("(typeof __qvWebControl === 'object' ? " + asked + " : 'install')");
  // The helper's text ends with an open call, so the number and the parenthesis complete it; the
  // comma operator then yields the asked pair once the assignment is done. With 40 as the last id
  // the helper starts at 41. An id kept from an earlier document is then unknown to the new helper
  // and fails as "No node with given id found", where restarting the count would make it name some
  // unrelated element.
  if (text && *text == "\"install\"")
    text = evaluate_("(" + std::string(kHelper) + std::to_string(ids_->last + 1) + "), " + asked + ")");
  // The failure is passed on as it is and the last id stays unchanged; the callers add the method
  // name.
  if (!text) return Err(std::move(text).error());
  auto both = json::parse(*text);
  // Anything but a pair is given up before the id is looked at, so a malformed text cannot move
  // the count.
  if (!both || !both->is_array() || both->size() != 2) return json::Value();  // unreadable
  // A script's numbers are exact up to 2^53 - 1; a last id outside that is not one the helper handed
  // out, and is left unread so that the next document's helper still starts from a real id.
  constexpr std::int64_t kLargestScriptId = (std::int64_t{1} << 53) - 1;
  // This refers into the parsed array, so it has to be read before the answer is moved out of the
  // same array below.
  const json::Value& last = both->items()[1];
  // Stays at -1 unless an acceptable id is found, and a negative value is not stored.
  std::int64_t reported = -1;
  // An integer may be held as signed or unsigned, so both forms are tried, each checked against
  // the limit; for the unsigned form this comes before the cast, which therefore cannot overflow.
  // A fraction or a string matches neither and is ignored.
  if (last.is_uint() && last.as_uint() <= static_cast<std::uint64_t>(kLargestScriptId))
    reported = static_cast<std::int64_t>(last.as_uint());
  else if (last.is_int() && last.as_int() <= kLargestScriptId)
    reported = last.as_int();
  // The count only rises: if 40 is stored and a document reports 3, it stays 40, and the ids
  // already given out are not given out again. A fresh helper that has named no node reports first
  // - 1, which is the value already stored.
  if (reported >= 0) ids_->last = std::max(ids_->last, reported);
  return std::move(both->items()[0]);
}

// A method that cannot be expressed returns its error at once, without touching the page.
Result<json::Value, std::string> ScriptDevTools::call(std::string_view method, const json::Value& params) {
  QV_TRY_ASSIGN(auto expression, call_expression(method, params));
  auto answer = run(expression);
  // The evaluation's own error does not know the method, so its name is added here; the refusal
  // above already carries it.
  if (!answer) return Err(std::string(method) + ": " + answer.error());
  return helper_answer(method, *answer);
}

// Answers the whole batch with one evaluation, and the result always has one entry for each call,
// at the same index. JavaScript evaluates array elements from left to right, which keeps the calls
// in their order, and the helper catches what a method throws, so a later call still runs after an
// earlier one has failed.
std::vector<Result<json::Value, std::string>> ScriptDevTools::call_all(std::span<const DevToolsCall> calls) {
  std::vector<Result<json::Value, std::string>> answers;
  answers.reserve(calls.size());
  // One evaluation of the calls the helper answers, as an array in their order.
  std::string expression = "[";
  // Maps a position in the evaluated array to the index of its call. If the second of three calls
  // is refused, asked holds 0 and 2, the script has two elements, and its element 1 belongs to
  // answers[2].
  std::vector<std::size_t> asked;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto one = call_expression(calls[i].method, calls[i].params);
    // Every call gets its entry now, a placeholder or its final refusal, so that the loop at the
    // end can assign by index.
    answers.push_back(one ? Result<json::Value, std::string>(json::Value()) : Err(std::move(one).error()));
    if (!one) continue;
    // This looks at the calls accepted so far, not at i, and must come before the push below; a
    // refused first call would otherwise leave a leading comma, which in JavaScript adds an empty
    // element and shifts the answers.
    if (!asked.empty()) expression.push_back(',');
    expression += *one;
    asked.push_back(i);
  }
  expression.push_back(']');
  // With no calls, or with all of them refused, there is nothing to evaluate and the helper is not
  // installed for it.
  if (asked.empty()) return answers;
  auto all = run(expression);
  for (std::size_t k = 0; k < asked.size(); ++k) {
    const std::string_view method = calls[asked[k]].method;
    // One failed evaluation stands for all the calls it carried, so each gets the same error under
    // its own name. The error is copied rather than moved because the next round needs it again.
    if (!all) answers[asked[k]] = Err(std::string(method) + ": " + all.error());
    else if (!all->is_array() || all->size() != asked.size()) answers[asked[k]] = Err(std::string(method) + " 응답을 읽지 못함");
    else answers[asked[k]] = helper_answer(method, all->items()[k]);
  }
  return answers;
}

}  // namespace qv::web_control
