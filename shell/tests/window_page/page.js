// A page for the window tests: it reports what reaches it from the shell as workspaces, which the test
// reads back through the core.
const shell = window.__qvShell;
const record = (name) => shell.invoke("core", { request: { op: "workspace.create", name } });
let closes = 0;
shell.listen("shell-shortcut", (p) => record(`k:${p.code}:${p.shift ? 1 : 0}:${p.alt ? 1 : 0}`));
shell.listen("shell-close-requested", async (payload) => {
  closes += 1;
  await record(`close:${closes}:${payload === null ? "null" : typeof payload}`);
  if (closes >= 3) await shell.invoke("shell_finish_close");
});
(async () => {
  const other = await shell.invoke("plugin:updater|check").then(() => "accepted", () => "refused");
  const ready = await shell.invoke("shell_close_ready", { ready: 1 }).then(() => "accepted", () => "refused");
  await shell.invoke("shell_close_ready", { ready: true });
  await record(`loaded:${other}:${ready}`);
})();
