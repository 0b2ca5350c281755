// The page's side of the shell interface: window.__qvShell = { invoke, listen }.
// Installed at document start in the main window, and served at BASE/interface.js for pages opened in a
// browser (already bound to BASE there). The page detects the shell by window.__qvShell being present.
//
// Commands:
//   invoke("core", { request })  -> the core's reply object; rejects with the error record
//                                   {id, code, message, details}
//   invoke("core_bytes", body: ArrayBuffer | TypedArray | DataView,
//          { headers: { "x-qv-operation", "x-qv-window", "x-qv-handle", "x-qv-offset" } })
//                                -> ArrayBuffer; rejects with the error record
//   invoke("shell_close_ready", { ready: boolean }) -> null: whether the page handles closing the window
//   invoke("shell_finish_close")                    -> null once the state is written and the program
//                                                      ends; rejects with the error record when the
//                                                      state cannot be written (the program stays open)
//   any other command rejects with a text naming it.
// Events (listen returns the function that stops listening):
//   "core-event"             payload: one core event object, tagged by "event"
//   "shell-close-requested"  payload: null (the main window was asked to close while the page handles it)
//   "shell-shortcut"         payload: {code, shift, alt} (a shell key combination pressed with Ctrl)
//   "core-events-ended"      payload: null, once: the event stream broke and BASE no longer answers as
//                            this core (the program stopped, or started again at another address)
(() => {
  "use strict";
  const BASE = __QV_BASE__;
  // In the main window the shell's own commands go to the program through a script world of its own,
  // which only the top document of the page reaches (by DOM events); frames inside the page do not.
  const NATIVE = __QV_NATIVE__;
  if (window.__qvShell) return;

  const listeners = new Map();
  let source = null;

  function dispatch(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (err) {
        console.error(err);
      }
    }
  }

  function openEvents() {
    if (source) return;
    source = new EventSource(BASE + "/events");
    source.onmessage = (message) => {
      let event;
      try {
        event = JSON.parse(message.data);
      } catch (_) {
        return;
      }
      dispatch("core-event", event);
    };
    // The browser tries a broken stream again by itself, unless what answered was no stream at all; either
    // way the core is asked once whether it is still there, and when it is not the events have ended.
    let probing = false;
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      source.close();
      dispatch("core-events-ended", null);
    };
    source.onerror = () => {
      if (ended || probing) return;
      if (source.readyState === EventSource.CLOSED) return end();
      probing = true;
      fetch(BASE + "/core", { method: "POST", body: JSON.stringify({ op: "state.get" }), headers: { "content-type": "application/json" }, cache: "no-store" })
        .then((r) => (r.ok ? r.json() : null))
        .then(
          (reply) => reply !== null && typeof reply === "object" && reply.op === "state.get",
          () => false,
        )
        .then((alive) => {
          probing = false;
          if (!alive) end();
        });
    };
  }

  function isCoreError(v) {
    return v !== null && typeof v === "object" && typeof v.code === "string" && typeof v.message === "string";
  }

  async function failure(response) {
    const text = await response.text();
    try {
      const value = JSON.parse(text);
      if (isCoreError(value)) return value;
    } catch (_) {}
    return "HTTP " + response.status + (text ? ": " + text : "");
  }

  async function post(path, body, headers) {
    const response = await fetch(BASE + path, { method: "POST", body, headers, cache: "no-store" });
    if (!response.ok) throw await failure(response);
    return response;
  }

  function rawBody(args) {
    if (args instanceof ArrayBuffer) return args;
    if (ArrayBuffer.isView(args)) return args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
    return null;
  }

  let nextCall = 1;
  const pendingCalls = new Map();
  if (NATIVE) {
    window.addEventListener("qvshell-reply", (e) => {
      let reply;
      try {
        reply = JSON.parse(e.detail);
      } catch (_) {
        return;
      }
      const call = pendingCalls.get(reply.id);
      if (!call) return;
      pendingCalls.delete(reply.id);
      if (reply.fail !== undefined) call.reject(reply.fail);
      else call.resolve(reply.ok);
    });
  }
  function nativeCall(text) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      pendingCalls.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent("qvshell-request", { detail: JSON.stringify({ id, text }) }));
    });
  }

  async function shellCommand(command, args) {
    if (NATIVE) {
      const reply = await nativeCall(JSON.stringify({ command, args: args === undefined ? null : args }));
      const value = typeof reply === "string" ? JSON.parse(reply) : reply;
      if (value && value.error !== undefined) throw value.error;
      return null;
    }
    if (command === "shell_close_ready") {
      await post("/shell/close-ready", JSON.stringify(args === undefined ? {} : args), { "content-type": "application/json" });
    } else {
      await post("/shell/finish-close", "", {});
    }
    return null;
  }

  async function invoke(command, args, options) {
    switch (command) {
      case "core": {
        const request = args && typeof args === "object" ? args.request : undefined;
        const response = await post("/core", JSON.stringify(request === undefined ? null : request), {
          "content-type": "application/json",
        });
        return await response.json();
      }
      case "core_bytes": {
        const given = (options && options.headers) || {};
        const headers = {};
        for (const key of Object.keys(given)) headers[key.toLowerCase()] = String(given[key]);
        const body = rawBody(args);
        if (body === null) {
          headers["content-type"] = "application/json";
          const response = await post("/bytes", JSON.stringify(args === undefined ? null : args), headers);
          return await response.arrayBuffer();
        }
        headers["content-type"] = "application/octet-stream";
        const response = await post("/bytes", body, headers);
        return await response.arrayBuffer();
      }
      case "shell_close_ready":
      case "shell_finish_close":
        return shellCommand(command, args);
      default:
        throw "command " + command + " not allowed";
    }
  }

  function listen(event, handler) {
    if (typeof handler !== "function") throw new TypeError("listen needs a handler function");
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (payload) => handler(payload);
    set.add(entry);
    if (event === "core-event") openEvents();
    return () => {
      set.delete(entry);
    };
  }

  Object.defineProperty(window, "__qvShellEmit", { value: dispatch, enumerable: false, writable: false, configurable: false });
  Object.defineProperty(window, "__qvShell", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
