// Page benchmark: a 100,000-row list and table scrolled end to end with a fixed script, in Debian's chromium,
// drawn by the page's own list and table blocks and, side by side in the same run, by a page on
// @tanstack/react-virtual showing the same rows. Per side: p95 and p50 frame time while scrolling, long tasks
// over 50 ms, the most rows in the document at any time, and the drift of the row under the pointer when the
// rows above it re-measure (0 is ideal). Last line `ratio: X` = the peer's p95 frame time / ours (≥ 1: ours is
// at least as smooth).
// Usage: node bench/page/lists.mjs [--rows N] [--step PX]   (builds the benchmark page with vite first)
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
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i >= 0 ? Number(process.argv[i + 1]) || fallback : fallback;
};
const rows = arg("--rows", 100_000);
const step = arg("--step", 6000);
const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(CHROMIUM)) {
  console.error("chromium is missing: scripts/setup.sh installs it");
  process.exit(1);
}
const { chromium } = require("playwright-core");

// build the benchmark page: React and the peer resolve from the page's own packages
const out = mkdtempSync(join(tmpdir(), "qv-lists-bench-"));
const mod = (name) => dirname(require.resolve(name + "/package.json"));
await buildPage({
  root: join(here, "lists"),
  base: "./",
  esbuild: { jsx: "automatic" },
  resolve: {
    alias: { react: mod("react"), "react-dom": mod("react-dom"), "@tanstack/react-virtual": mod("@tanstack/react-virtual"), "lucide-react": mod("lucide-react") },
  },
  build: { outDir: out, emptyOutDir: true, modulePreload: false, chunkSizeWarningLimit: 8192 },
});

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".webp": "image/webp" };
const server = createServer((req, res) => {
  const p = (req.url ?? "/").split("?")[0];
  const path = join(out, p === "/" ? "index.html" : p);
  if (!path.startsWith(out) || !existsSync(path)) {
    res.writeHead(404);
    res.end();
    return;
  }
  res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = "http://127.0.0.1:" + server.address().port + "/";

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });

async function measure(impl, kind) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${base}?impl=${impl}&kind=${kind}&rows=${rows}`);
  page.on("console", (m) => m.type() === "error" && !m.text().startsWith("Failed to load resource") && errors.push(m.text()));
  await page
    .waitForFunction(() => window.__bench?.ready && window.__bench.container()?.querySelector("[data-index]"), null, { timeout: 30_000 })
    .catch(async (e) => {
      throw new Error(impl + " " + kind + " did not draw: " + errors.join("; ") + " " + (await page.content()).slice(0, 2000) + " " + e.message);
    });
  const result = await page.evaluate(async (stepPx) => {
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    const el = window.__bench.container();
    let long = 0;
    new PerformanceObserver((l) => (long += l.getEntries().filter((e) => e.duration > 50).length)).observe({ type: "longtask" });
    const countRows = () => el.querySelectorAll("[data-index]").length;
    let maxRows = countRows();
    for (let i = 0; i < 10; i++) await frame();
    // the fixed script: one step per frame from the top to the end
    const frames = [];
    let last = performance.now();
    let atEndFrames = 0;
    for (let n = 0; n < 20_000; n++) {
      el.scrollTop += stepPx;
      await frame();
      const now = performance.now();
      frames.push(now - last);
      last = now;
      maxRows = Math.max(maxRows, countRows());
      // at the end for five frames in a row: rows measured there may still grow the content
      if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
        if (++atEndFrames >= 5) break;
      } else atEndFrames = 0;
    }
    for (let i = 0; i < 10; i++) await frame();
    const atEnd = el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
    // drift: the row under the pointer while every row above the viewport grows
    el.scrollTop = el.scrollHeight / 2;
    for (let i = 0; i < 20; i++) await frame();
    const box = el.getBoundingClientRect();
    const x = box.left + box.width / 3;
    const y = box.top + box.height / 2;
    const under = document.elementFromPoint(x, y)?.closest("[data-index]");
    const index = Number(under?.getAttribute("data-index"));
    const before = under.getBoundingClientRect().top;
    const first = [...el.querySelectorAll("[data-index]")].map((r) => [Number(r.getAttribute("data-index")), r.getBoundingClientRect()]).filter(([, r]) => r.bottom > box.top).sort((a, b) => a[0] - b[0])[0][0];
    window.__bench.grow(first);
    for (let i = 0; i < 20; i++) await frame();
    const again = el.querySelector(`[data-index="${index}"]`);
    const drift = again ? Math.abs(again.getBoundingClientRect().top - before) : Infinity;
    maxRows = Math.max(maxRows, countRows());
    return { frames, long, maxRows, drift, atEnd, steps: frames.length };
  }, step);
  await page.close();
  if (errors.length) throw new Error(impl + " " + kind + ": " + errors.join("; "));
  return result;
}

const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? 0;
};

const results = {};
for (const kind of ["list", "table"]) {
  // alternate the sides so that neither always runs on a warmer browser
  for (const impl of kind === "list" ? ["ours", "peer"] : ["peer", "ours"]) results[impl + " " + kind] = await measure(impl, kind);
}
await browser.close();
server.close();
rmSync(out, { recursive: true, force: true });

console.log(`${rows} rows, ${step} px per frame from the top to the end`);
for (const [name, r] of Object.entries(results)) {
  console.log(
    `${name.padEnd(11)} frames ${String(r.steps).padStart(5)}  p50 ${pct(r.frames, 50).toFixed(1)} ms  p95 ${pct(r.frames, 95).toFixed(1)} ms  ` +
      `long tasks ${r.long}  most rows in the document ${r.maxRows}  drift ${r.drift.toFixed(1)} px${r.atEnd ? "" : "  (did not reach the end)"}`,
  );
}
const pooled = (impl) => [...results[impl + " list"].frames, ...results[impl + " table"].frames];
const ours = Math.max(pct(pooled("ours"), 95), 0.001);
const peer = pct(pooled("peer"), 95);
console.log(`p95 frame time: ours ${ours.toFixed(2)} ms, peer ${peer.toFixed(2)} ms`);
console.log(`ratio: ${(peer / ours).toFixed(2)}`);
