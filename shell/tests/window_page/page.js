// A page for the window tests: it reports what reaches it from the shell as workspaces, which the test
// reads back through the core.
const shell = window.__qvShell;
const record = (name) => shell.invoke("core", { request: { op: "workspace.create", name } });
let closes = 0;
shell.listen("shell-shortcut", (p) => record(`k:${p.code}:${p.shift ? 1 : 0}:${p.alt ? 1 : 0}`));
// a failed finish moves the first window to x = 300 + the request's number: a deferred change, which
// needs no state file write
const noteFailedFinish = async () => {
  const state = await shell.invoke("core", { request: { op: "state.get" } });
  const first = state.snapshot.shared.windows[0];
  if (first) await shell.invoke("core", { request: { op: "window.set_rect", window_id: first.id, rect: { ...first.rect, x: 300 + closes } } });
};
shell.listen("shell-close-requested", async (payload) => {
  closes += 1;
  // a record fails while the state cannot be written; the page goes on to finish all the same
  await record(`close:${closes}:${payload === null ? "null" : typeof payload}`).catch(() => undefined);
  if (closes >= 3) await shell.invoke("shell_finish_close").catch(noteFailedFinish);
});
(async () => {
  const other = await shell.invoke("plugin:updater|check").then(() => "accepted", () => "refused");
  const ready = await shell.invoke("shell_close_ready", { ready: 1 }).then(() => "accepted", () => "refused");
  await shell.invoke("shell_close_ready", { ready: true });
  await record(`loaded:${other}:${ready}`);
})();

// Clipboard reads on a click: one asked for by the page itself (the area at the bottom left), one by a
// sandboxed frame inside it (the area at the bottom right), each recorded with its outcome.
const readClipboard = () =>
  navigator.clipboard.readText().then(
    () => "ok",
    (e) => e.name,
  );
const pageArea = document.createElement("div");
pageArea.style.cssText = "position:fixed;left:0;top:600px;width:300px;height:200px";
pageArea.addEventListener("click", async () => record(`clip:page:${await readClipboard()}`));
document.body.append(pageArea);
const frameScript = `document.addEventListener("click", () => {
  const answer = (v) => parent.postMessage(v, "*");
  try { navigator.clipboard.readText().then(() => answer("ok"), (e) => answer(e.name)); } catch (e) { answer(e.name); }
});`;
const frameDocument = `<!doctype html><body style="margin:0;height:100vh;background:#23405f">
<script src="data:text/javascript,${encodeURIComponent(frameScript)}"></script></body>`;
const frame = document.createElement("iframe");
frame.sandbox = "allow-scripts";
frame.style.cssText = "position:fixed;left:1000px;top:600px;width:300px;height:200px;border:0";
frame.src = URL.createObjectURL(new Blob([frameDocument], { type: "text/html" }));
window.addEventListener("message", (e) => {
  if (e.source === frame.contentWindow) record(`clip:frame:${e.data}`);
});
document.body.append(frame);
