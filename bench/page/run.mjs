// Page benchmark: 50 open windows while the core publishes 200 "state.changed" per second, in Debian's
// chromium. The page runs over a stand-in shell interface (no core process), so only the page's own work is
// measured: for every event the main-thread time from delivery until the page has handled it and React has
// committed (a message-channel turn after the listener), plus long tasks (> 50 ms) and long animation
// frames, with the page's own responsiveness sampler reporting as it does in the shell.
// Prints p95 work per event, long tasks, and last `ratio: X` = 16.7 ms / p95 (≥ 1: every event in one frame).
// Usage: node bench/page/run.mjs [--seconds N]   (builds the page with vite first, from the generated sources
// the build wrote)
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage } from "./build.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const { chromium } = require("playwright-core");
const seconds = Number(process.argv[process.argv.indexOf("--seconds") + 1]) || 10;
const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(CHROMIUM)) {
  console.error("chromium is missing: scripts/setup.sh installs it");
  process.exit(1);
}

const out = mkdtempSync(join(tmpdir(), "qv-page-bench-"));
// the page as the shell embeds it, built from the generated sources as they are (nothing under ui/src is written)
await buildPage({ build: { outDir: out, emptyOutDir: true } });

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".webp": "image/webp" };
const server = createServer((req, res) => {
  const path = join(out, (req.url ?? "/").split("?")[0] === "/" ? "index.html" : (req.url ?? "/").split("?")[0]);
  if (!path.startsWith(out) || !existsSync(path)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = "http://127.0.0.1:" + server.address().port + "/";

// the stand-in shell: a snapshot of 50 windows; each event moves one window and changes one state key
const shellScript = `(() => {
  const apps = [{ id: "calculator", name: "계산기", current_version: 1 }];
  const versions = [{ app_id: "calculator", version: 1, definition: { name: "계산기", ui: { type: "stack", children: [] } } }];
  const windows = Array.from({ length: 50 }, (_, i) => ({ id: "w" + i, desktop_id: "d1", app_id: "calculator", app_version: 1,
    rect: { x: 48 + (i % 8) * 32, y: 48 + (i % 8) * 32, width: 420, height: 300 }, z: i, state: { n: 0 } }));
  let sequence = 1;
  const snap = () => ({ link: { state: "connected", mode: "embedded", server_url: "http://127.0.0.1:1" }, theme: "system",
    embedded_available: true, app_badges: {}, sharing: [], update: { state: "unavailable" },
    shared: { apps, app_versions: versions, workspaces: [{ id: "ws", name: "작업 1" }],
      desktops: [{ id: "d1", workspace_id: "ws", name: "데스크톱 1", position: 0 }], windows, desktop_shortcuts: [] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" }, grants: [] } });
  const listeners = [];
  const work = (window.__qvWork = []);
  window.__qvReports = 0;
  window.__qvShell = {
    invoke(command, args) {
      if (command !== "core") return Promise.resolve(null);
      const op = args.request.op;
      if (op === "state.get") return Promise.resolve({ op, sequence, snapshot: snap() });
      if (op === "profiler.report") window.__qvReports++;
      return Promise.resolve({ op });
    },
    listen(event, handler) { if (event === "core-event") listeners.push(handler); return Promise.resolve(() => {}); },
  };
  const channel = new MessageChannel();
  let pending = null;
  channel.port1.onmessage = () => { if (pending !== null) { work.push(performance.now() - pending); pending = null; } };
  window.__qvPublish = (count, intervalMs) => new Promise((resolve) => {
    let sent = 0;
    const tick = () => {
      const k = sent % 50;
      const w = windows[k];
      windows[k] = { ...w, rect: { ...w.rect, x: 48 + ((w.rect.x + 7) % 300) }, state: { n: w.state.n + 1 } };
      sequence++;
      const event = JSON.parse(JSON.stringify({ event: "state.changed", sequence, snapshot: snap() }));
      pending = performance.now();
      for (const l of listeners) l(event);
      channel.port2.postMessage(0);
      if (++sent >= count) setTimeout(resolve, 100); else setTimeout(tick, intervalMs);
    };
    tick();
  });
})();`;

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.addInitScript({ content: shellScript });
await page.goto(url);
await page.locator(".qv-window").nth(49).waitFor({ state: "attached" });
await page.evaluate(() => {
  window.__qvLong = 0;
  window.__qvFrames = [];
  new PerformanceObserver((l) => (window.__qvLong += l.getEntries().filter((e) => e.duration > 50).length)).observe({ type: "longtask" });
  try {
    new PerformanceObserver((l) => window.__qvFrames.push(...l.getEntries().map((e) => e.duration))).observe({ type: "long-animation-frame" });
  } catch {
    // older engines have no long-animation-frame entries
  }
});
const count = seconds * 200;
await page.evaluate(([n]) => window.__qvPublish(n, 5), [count]);
await page.waitForTimeout(2500); // one report of the page's sampler
const result = await page.evaluate(() => ({ work: window.__qvWork, long: window.__qvLong, frames: window.__qvFrames, reports: window.__qvReports }));
await browser.close();
server.close();
rmSync(out, { recursive: true, force: true });

const sorted = [...result.work].sort((a, b) => a - b);
const pct = (p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
const p95 = Math.max(pct(95), 0.001);
console.log(`events: ${sorted.length} (50 windows, 200 per second)`);
console.log(`work per event: p50 ${pct(50).toFixed(2)} ms, p95 ${p95.toFixed(2)} ms, max ${sorted[sorted.length - 1]?.toFixed(2)} ms`);
console.log(`long tasks over 50 ms: ${result.long}; long animation frames: ${result.frames.length}; sampler reports: ${result.reports}`);
console.log("no outside peer: the ratio is one frame (16.7 ms) over our p95 work per event");
console.log(`ratio: ${(16.7 / p95).toFixed(2)}`);
