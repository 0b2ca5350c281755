// The page-side shell interface in Debian's chromium against qv-shell --headless: the script served at
// BASE/interface.js, injected at document start, carries core requests, byte requests and events, and the
// page's security policy keeps other origins out.
//   node transport.mjs QV_SHELL_BINARY        exit 0 passed, 1 failed, 77 skipped
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import readline from "node:readline";

const SKIP = 77;
const chromiumPath = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("skipped: playwright-core is not installed (scripts/setup.sh installs it)");
  process.exit(SKIP);
}
if (!existsSync(chromiumPath)) {
  console.log("skipped: no chromium at " + chromiumPath);
  process.exit(SKIP);
}

const dir = mkdtempSync(join(tmpdir(), "qv-shell-browser-"));
// The updater asks a closed loopback port only.
const child = spawn(process.argv[2], ["--headless", "--data-dir", dir], {
  stdio: ["ignore", "pipe", "inherit"],
  env: { ...process.env, QUORVELLANTA_UPDATE_ENDPOINTS: "http://127.0.0.1:9/latest.json" },
});
const line = await new Promise((resolve, reject) => {
  readline.createInterface({ input: child.stdout }).once("line", resolve);
  child.once("exit", (code) => reject(new Error("qv-shell exited with " + code)));
});
const { page: pageUrl, mode } = JSON.parse(line);
const base = new URL(pageUrl).searchParams.get("core");

let failures = 0;
function check(ok, what, detail) {
  if (ok) console.log("ok   " + what);
  else {
    failures += 1;
    console.log("FAIL " + what + (detail === undefined ? "" : ": " + JSON.stringify(detail)));
  }
}

const browser = await chromium.launch({ executablePath: chromiumPath });
try {
  check(mode === "headless", "ready line names the headless mode", line);
  const context = await browser.newContext();
  const script = await (await fetch(base + "/interface.js")).text();
  await context.addInitScript({ content: script });
  const page = await context.newPage();
  await page.goto(new URL(pageUrl).origin + "/");

  const r = await page.evaluate(async () => {
    const shell = window.__qvShell;
    const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
    const out = {};
    out.present = typeof shell?.invoke === "function" && typeof shell?.listen === "function";
    out.frozen = Object.isFrozen(shell);
    const events = [];
    const stop = shell.listen("core-event", (e) => events.push(e));
    out.state = await settle(shell.invoke("core", { request: { op: "state.get" } }));
    out.unknown = await settle(shell.invoke("core", { request: { op: "no.such.op" } }));
    out.coreError = await settle(shell.invoke("core", { request: { op: "window.close", window_id: "missing" } }));
    out.noOperation = await settle(shell.invoke("core_bytes", new ArrayBuffer(0), { headers: { "x-qv-window": "w" } }));
    out.noOffset = await settle(
      shell.invoke("core_bytes", new Uint8Array([1, 2, 3]), {
        headers: { "x-qv-operation": "export.write", "x-qv-window": "w", "x-qv-handle": "s" },
      }),
    );
    out.notBytes = await settle(
      shell.invoke("core_bytes", { bytes: [1] }, { headers: { "x-qv-operation": "process.write", "x-qv-window": "w" } }),
    );
    out.other = await settle(shell.invoke("plugin:updater|check"));
    out.closeReady = await settle(shell.invoke("shell_close_ready", { ready: false }));
    await shell.invoke("core", { request: { op: "workspace.create", name: "from chromium" } });
    for (let i = 0; i < 100 && !events.some((e) => JSON.stringify(e).includes("from chromium")); i++)
      await new Promise((res) => setTimeout(res, 50));
    stop();
    out.events = events.map((e) => ({ event: e.event, sequence: e.sequence, mine: JSON.stringify(e).includes("from chromium") }));
    // Other origins are outside the page's security policy.
    out.foreignFetch = await settle(fetch("http://127.0.0.2:9/x").then(() => "reached"));
    return out;
  });

  check(r.present && r.frozen, "the interface object is installed and frozen");
  check(r.state.value?.op === "state.get" && typeof r.state.value?.sequence === "number", "core: state.get", r.state);
  check(r.unknown.error?.id === "SHELL_CALL_UNEXPECTED_FAILURE" && r.unknown.error?.code === "io", "core: an unknown op is refused with an error record", r.unknown);
  check(typeof r.coreError.error?.id === "string" && Array.isArray(r.coreError.error?.details), "core: the core's own error comes back", r.coreError);
  check(r.noOperation.error?.id === "SHELL_IPC_OPERATION_HEADER_INVALID", "bytes: operation header checked first", r.noOperation);
  check(r.noOffset.error?.id === "SHELL_IPC_EXPORT_OFFSET_INVALID", "bytes: export without an offset", r.noOffset);
  check(r.notBytes.error?.id === "SHELL_IPC_BODY_INVALID", "bytes: an argument object is not a body", r.notBytes);
  check(typeof r.other.error === "string" && r.other.error.includes("not allowed"), "other commands are refused", r.other);
  check(r.closeReady.value === null, "shell_close_ready answers null", r.closeReady);
  check(r.events[0]?.event === "state.changed", "events: the stream starts with the snapshot", r.events[0]);
  const seqs = r.events.filter((e) => e.event === "state.changed").map((e) => e.sequence);
  check(seqs.every((s, i) => i === 0 || s > seqs[i - 1]), "events: snapshots in increasing order", seqs);
  check(r.events.some((e) => e.mine), "events: the commit's snapshot arrives", r.events);
  check(r.foreignFetch.error !== undefined, "the policy blocks other origins", r.foreignFetch);

  // Browser mode without the interface: the page's own transport speaks to the same routes.
  const plain = await (await browser.newContext()).newPage();
  await plain.goto(pageUrl);
  const b = await plain.evaluate(async (core) => {
    const res = await fetch(core + "/core", { method: "POST", headers: { "content-type": "application/json" }, body: '{"op":"state.get"}' });
    const first = await new Promise((resolve) => {
      const es = new EventSource(core + "/events");
      es.onmessage = (m) => (es.close(), resolve(JSON.parse(m.data).event));
    });
    return { status: res.status, op: (await res.json()).op, first, shell: "__qvShell" in window };
  }, base);
  check(b.status === 200 && b.op === "state.get" && b.first === "state.changed" && !b.shell, "browser mode: core and events without the interface", b);
} finally {
  await browser.close();
  child.kill("SIGTERM");
  const code = await new Promise((res) => child.once("exit", res));
  check(code === 0, "SIGTERM exits 0", code);
  rmSync(dir, { recursive: true, force: true });
}
process.exit(failures ? 1 : 0);
