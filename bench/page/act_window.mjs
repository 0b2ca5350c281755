// Agent round trips on a shared window, end to end: the official MCP client calls the local server of
// `qv-shell --headless`, the server hands the request to the core, the core to the page in Debian's chromium,
// the page carries it out and answers back the same way. Times 200 `act_window` calls (typing into the
// window's input, which also sends the text to the app) and, side by side in the same run and window,
// 200 `read_window` calls (the same road without an action), and prints p50/p99 of both.
// The last line is `ratio: X` = read_window p50 / act_window p50: how close an action's answer comes to a
// bare read of the window (1 would mean acting costs nothing over reading; higher is better).
// Usage: node bench/page/act_window.mjs [--shell build/bin/qv-shell] [--count 200]
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const { chromium } = require("playwright-core");
const { CHROMIUM, startShell } = await import(join(ui, "e2e/harness.mjs"));
const { connectAgent } = await import(join(ui, "e2e/helpers.mjs"));
const { numberOf, openSharedApp } = await import(join(ui, "e2e/control.mjs"));

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const shellPath = resolve(opt("--shell", resolve(here, "../../build/bin/qv-shell")));
const count = Number(opt("--count", "200")) || 200;
for (const [what, path] of [["qv-shell", shellPath], ["chromium", CHROMIUM]]) {
  if (!existsSync(path)) {
    console.error(`${what} is missing at ${path}`);
    process.exit(1);
  }
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

const shell = await startShell(shellPath);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
let agent;
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  agent = await connectAgent(shell);
  const { win, windowId } = await openSharedApp(page, shell, agent);
  let view = null;
  for (let i = 0; i < 50 && !view; i++) {
    const r = await agent.call("read_window", { window_id: windowId });
    if (!r.error) view = r.body;
    else await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(view, "the shared window could be read");
  const input = numberOf(view.text, "입력칸", "할 일");

  const acts = [];
  const reads = [];
  for (let i = 0; i < count; i++) {
    // interleaved so both peers see the same machine load
    let t = performance.now();
    const acted = await agent.call("act_window", { window_id: windowId, view_id: view.view_id, action: { kind: "type", target: input, text: "항목 " + i, mode: "replace" } });
    acts.push(performance.now() - t);
    assert.equal(acted.error, false, JSON.stringify(acted.body));
    t = performance.now();
    const read = await agent.call("read_window", { window_id: windowId });
    reads.push(performance.now() - t);
    assert.equal(read.error, false, JSON.stringify(read.body));
    view = read.body;
  }
  // the last typed text reached the page
  assert.equal(await win.getByRole("textbox", { name: "할 일" }).inputValue(), "항목 " + (count - 1));
  const f = (v) => v.toFixed(2) + " ms";
  console.log(`act_window  (${count}): p50 ${f(percentile(acts, 50))}  p99 ${f(percentile(acts, 99))}`);
  console.log(`read_window (${count}): p50 ${f(percentile(reads, 50))}  p99 ${f(percentile(reads, 99))}`);
  console.log("no outside peer: the ratio is our read_window's p50 over our act_window's, on the same window");
  console.log(`ratio: ${(percentile(reads, 50) / percentile(acts, 50)).toFixed(2)}`);
} finally {
  await agent?.close().catch(() => undefined);
  await browser.close();
  await shell.stop();
}
