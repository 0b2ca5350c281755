// A patch storm with a page that cannot keep up: `qv-shell --headless` with 100 open windows while window
// state is patched through the core at a high rate, the desktop shown in Debian's chromium. Every snapshot
// holds all 100 windows, so the page cannot take them as fast as they come. Measures the shell's resident
// memory over the storm and the page's lag: the time from a patch the core acknowledged until the page shows
// it (a probe window on top draws its state). Prints both, and last `ratio: X` = the shell's memory when the
// storm starts / its peak during the storm (1 when it stays flat; lower when it grows with what waits for
// the page).
// Usage: node bench/page/patch_storm.mjs [--shell build/bin/qv-shell] [--seconds 20] [--rate 150] [--windows 100]
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));
const { chromium } = require("playwright-core");
const { CHROMIUM, startShell } = await import(join(ui, "e2e/harness.mjs"));
const { boot, core, importApp, until } = await import(join(ui, "e2e/helpers.mjs"));

const args = process.argv.slice(2);
const opt = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const shellPath = resolve(opt("--shell", resolve(here, "../../build/bin/qv-shell")));
const seconds = Number(opt("--seconds", "20")) || 20;
const rate = Number(opt("--rate", "150")) || 150;
const windowCount = Number(opt("--windows", "100")) || 100;
for (const [what, path] of [["qv-shell", shellPath], ["chromium", CHROMIUM]]) {
  if (!existsSync(path)) {
    console.error(`${what} is missing at ${path}`);
    process.exit(1);
  }
}

const rssMiB = (pid) => {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line.split(/\s+/)[1]) / 1024;
};
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted.length ? sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] : NaN;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A window drawing its state: a few fields of text each, so that every snapshot is of a realistic size.
const app = {
  id: "patch-storm",
  name: "패치 폭풍",
  requires: { blocks: 26 },
  permissions: [],
  state: { n: "", note: "" },
  ui: { type: "stack", direction: "column", children: [{ type: "text", value: { state: "n" } }, { type: "text", value: { state: "note" } }] },
};

const shell = await startShell(shellPath);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
let failed = false;
try {
  const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await boot(page, shell);
  await importApp(shell, app);
  const snap = (await core(shell, { op: "state.get" })).snapshot;
  const ws = snap.device.active_workspace_id;
  const desktop = snap.device.active_desktop_ids[ws];
  const ids = [];
  for (let i = 0; i < windowCount; i++) {
    const r = await core(shell, { op: "window.open", desktop_id: desktop, app_id: app.id, rect: { x: 20 + (i % 20) * 8, y: 20 + (i % 20) * 8, width: 360, height: 240 } });
    if (!r.window) throw new Error("window.open: " + JSON.stringify(r));
    ids.push(r.window.id);
  }
  // the last window opened is on top: the probe
  const probe = ids[ids.length - 1];
  const probeText = page.locator(`[data-window-id="${probe}"]`).first();
  await until(async () => (await page.locator(".qv-window").count()) === windowCount, "every window drawn", 60_000);

  const note = "가".repeat(200);
  const rssStart = rssMiB(shell.pid);
  let rssPeak = rssStart;
  const lags = [];
  let sent = 0;
  let stop = false;
  const end = Date.now() + seconds * 1000;
  // the storm: `rate` patches a second over every window but the probe
  const storm = (async () => {
    const started = Date.now();
    while (!stop && Date.now() < end) {
      const due = Math.floor(((Date.now() - started) / 1000) * rate);
      const batch = [];
      while (sent < due) {
        const id = ids[sent % (ids.length - 1)];
        batch.push(core(shell, { op: "window.patch_state", window_id: id, patch: { n: "n" + sent, note: note + sent } }));
        sent++;
      }
      await Promise.all(batch);
      await sleep(5);
    }
  })();
  // the probe: a patch acknowledged by the core, then how long until the page shows it
  for (let round = 1; Date.now() < end; round++) {
    const acked = await core(shell, { op: "window.patch_state", window_id: probe, patch: { n: "probe " + round + " " } });
    if (acked.error) throw new Error("patch: " + JSON.stringify(acked));
    const t0 = Date.now();
    const want = "probe " + round + " ";
    // a page that is minutes behind counts as behind by at least the rest of the storm
    while (!(await probeText.textContent().catch(() => ""))?.includes(want) && Date.now() < end + 5000) await sleep(20);
    lags.push(Date.now() - t0);
    rssPeak = Math.max(rssPeak, rssMiB(shell.pid));
    await sleep(250);
  }
  stop = true;
  await storm;
  const rssEnd = rssMiB(shell.pid);
  console.log(`windows ${windowCount}, ${sent} patches in ${seconds} s (${Math.round(sent / seconds)}/s), ${lags.length} probes`);
  console.log(`page lag ms: p50 ${percentile(lags, 50)}, p95 ${percentile(lags, 95)}, max ${Math.max(...lags)}`);
  console.log(`qv-shell resident MiB: at the start ${rssStart.toFixed(0)}, peak ${rssPeak.toFixed(0)}, at the end ${rssEnd.toFixed(0)}`);
  console.log("no outside peer: the shell's own memory at the start of the storm against its peak");
  console.log(`ratio: ${(rssStart / rssPeak).toFixed(3)}`);
} catch (e) {
  failed = true;
  console.error(e instanceof Error ? e.stack : e);
} finally {
  await browser.close();
  await shell.stop();
}
process.exit(failed ? 1 : 0);
