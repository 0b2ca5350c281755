// Page benchmark: a streaming chat answer of 20 KB arriving in 500 chunks (one every 4 ms), in Debian's
// chromium, drawn by the page's agent chat block and, side by side in the same run, by a peer that draws the
// whole answer again with the same Markdown renderer once per frame (every chunk since the last frame at once). Main-thread time per chunk: its own
// handling, plus its share of the work of the frame that shows it (a frame that shows several chunks
// shares its work among them), layout included. Last line `ratio: X` = the peer's p95 / ours (≥ 1: ours
// spends no more per chunk).
// Usage: node bench/page/chat.mjs [--chunks N] [--interval MS]   (builds the benchmark page with vite first)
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
const chunks = arg("--chunks", 500);
const interval = arg("--interval", 4);
const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";
if (!existsSync(CHROMIUM)) {
  console.error("chromium is missing: scripts/setup.sh installs it");
  process.exit(1);
}
const { chromium } = require("playwright-core");

const out = mkdtempSync(join(tmpdir(), "qv-chat-bench-"));
const mod = (name) => dirname(require.resolve(name + "/package.json"));
await buildPage({
  root: join(here, "chat"),
  base: "./",
  esbuild: { jsx: "automatic" },
  resolve: { alias: { react: mod("react"), "react-dom": mod("react-dom"), "lucide-react": mod("lucide-react") } },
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

async function measure(impl) {
  const page = await browser.newPage({ viewport: { width: 1000, height: 800 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(`${base}?impl=${impl}&chunks=${chunks}`);
  await page.waitForFunction(() => window.__bench?.ready, null, { timeout: 30_000 });
  // the block shows its conversation once the stand-in core answered
  if (impl === "ours") await page.waitForSelector(".qv-agent-chat-user", { timeout: 30_000 });
  const result = await page.evaluate((ms) => window.__bench.run(ms), interval);
  await page.close();
  if (errors.length) throw new Error(impl + ": " + errors.join("; "));
  return result;
}

const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor((p / 100) * s.length))] ?? 0;
};
const sum = (values) => values.reduce((a, b) => a + b, 0);

const results = {};
// alternate the sides so that neither always runs on a warmer browser
for (const impl of ["peer", "ours", "ours", "peer", "peer", "ours"]) {
  const r = await measure(impl);
  const held = results[impl];
  results[impl] = held ? { chunk: [...held.chunk, ...r.chunk], frames: [...held.frames, ...r.frames], bytes: r.bytes, runs: held.runs + 1 } : { ...r, runs: 1 };
}
await browser.close();
server.close();
rmSync(out, { recursive: true, force: true });

console.log(`answer of ${results.ours.bytes} bytes in ${chunks} chunks, one every ${interval} ms; three runs per side`);
for (const [name, r] of Object.entries(results)) {
  console.log(
    `${name.padEnd(5)} per chunk p50 ${pct(r.chunk, 50).toFixed(2)} ms  p95 ${pct(r.chunk, 95).toFixed(2)} ms  max ${pct(r.chunk, 100).toFixed(2)} ms  ` +
      `total ${(sum(r.chunk) / r.runs).toFixed(0)} ms per answer  drawing frames ${r.frames.length / r.runs}` +
      (r.frames.length ? `  frame p95 ${pct(r.frames, 95).toFixed(2)} ms` : ""),
  );
}
const ours = Math.max(pct(results.ours.chunk, 95), 0.001);
const peer = pct(results.peer.chunk, 95);
console.log(`p95 main-thread time per chunk: ours ${ours.toFixed(2)} ms, peer ${peer.toFixed(2)} ms`);
console.log(`ratio: ${(peer / ours).toFixed(2)}`);
