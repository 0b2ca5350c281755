// End-to-end tests of the page: qv-shell --headless with a temporary data folder, driven in chromium as a
// person would. Every test runs twice: over the browser transport (?core=) and over the shell's native
// interface injected into the page. Screenshots land in --out. Exit 77 when qv-shell, chromium or the
// playwright-core package is missing.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { resolve } from "node:path";
import { CHROMIUM, startShell } from "./harness.mjs";
import { tests as blockTests } from "./blocks.mjs";
import { tests as clientTests } from "./client.mjs";
import { tests as chatTests } from "./chat.mjs";
import { tests as commentTests } from "./comments.mjs";
import { tests as controlTests } from "./control.mjs";
import { tests as desktopTests } from "./desktop.mjs";
import { tests as detailTests } from "./details.mjs";
import { tests as documentTests } from "./documents.mjs";
import { tests as editingTests } from "./editing.mjs";
import { tests as feedTests } from "./feed.mjs";
import { tests as fileTests } from "./files.mjs";
import { tests as galleryTests } from "./gallery.mjs";
import { tests as htmlTests } from "./html.mjs";
import { tests as listTests } from "./lists.mjs";
import { tests as mediaTests } from "./media.mjs";
import { tests as pictureTests } from "./pictures.mjs";
import { tests as reachTests } from "./reach.mjs";
import { tests as scheduleTests } from "./schedule.mjs";
import { tests as sharedCodeTests } from "./shared-code.mjs";
import { tests as storeTests } from "./store.mjs";
import { tests as shellTests } from "./tests.mjs";
import { tests as viewTests } from "./views.mjs";
import { tests as webTests } from "./web.mjs";

// one suite per module; `--suite NAME` runs one of them (CTest runs them side by side, each with its own
// shells and data folders), no `--suite` runs them all
const suites = { shell: shellTests, desktop: desktopTests, blocks: blockTests, lists: listTests, gallery: galleryTests, documents: documentTests, editing: editingTests, files: fileTests, comments: commentTests, web: webTests, client: clientTests, control: controlTests, "shared-code": sharedCodeTests, chat: chatTests, media: mediaTests, pictures: pictureTests, schedule: scheduleTests, feed: feedTests, html: htmlTests, views: viewTests, store: storeTests, details: detailTests, reach: reachTests };

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const shellPath = resolve(opt("--shell", "../build/bin/qv-shell"));
const outDir = resolve(opt("--out", "../build/ui-e2e"));
const only = opt("--only", null);
const suite = opt("--suite", null);
if (suite !== null && !(suite in suites)) {
  console.log("unknown suite " + suite + "; the suites: " + Object.keys(suites).join(", "));
  process.exit(2);
}
const tests = suite !== null ? suites[suite] : Object.values(suites).flat();

if (!existsSync(shellPath)) {
  console.log("skipped: " + shellPath + " is not built");
  process.exit(77);
}
if (!existsSync(CHROMIUM)) {
  console.log("skipped: " + CHROMIUM + " is missing (scripts/setup.sh installs chromium)");
  process.exit(77);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch {
  console.log("skipped: the playwright-core package is missing (scripts/setup.sh installs it)");
  process.exit(77);
}
rmSync(outDir, { recursive: true, force: true });
mkdirSync(outDir, { recursive: true });

const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
let failed = 0;
let ran = 0;
for (const mode of ["browser", "native"]) {
  for (const t of tests) {
    if (only && !t.name.includes(only)) continue;
    if (t.modes && !t.modes.includes(mode)) continue;
    // a test may fill the data folder before the shell starts (and start helpers it stops afterwards)
    const dataDir = t.prepare ? mkdtempSync(join(tmpdir(), "qv-e2e-")) : undefined;
    const prepared = t.prepare ? await t.prepare(dataDir) : null;
    const shell = await startShell(shellPath, dataDir, t.env);
    // a case with `hasTouch` runs on a touch screen: a coarse pointer without hover
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: t.colorScheme ?? "light", hasTouch: t.hasTouch ?? false });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const started = Date.now();
    try {
      if (mode === "native") {
        const script = await (await fetch(shell.base.replace(/\/$/, "") + "/interface.js")).text();
        await context.addInitScript({ content: script });
      }
      await t.run({ page, context, shell, mode, outDir, prepared, shot: (name) => page.screenshot({ path: resolve(outDir, `${mode}-${name}.png`) }) });
      if (errors.length) throw new Error("page errors: " + errors.join("; "));
      ran++;
      console.log(`ok   ${mode} ${t.name} (${Date.now() - started} ms)`);
    } catch (e) {
      failed++;
      console.log(`FAIL ${mode} ${t.name}: ${e instanceof Error ? e.stack : e}`);
      if (errors.length) console.log("     page errors: " + errors.join("; "));
      await page.screenshot({ path: resolve(outDir, `${mode}-${t.name.replace(/\W+/g, "-")}-failure.png`) }).catch(() => undefined);
    } finally {
      await context.close();
      await shell.stop();
      await prepared?.cleanup?.();
    }
  }
}
await browser.close();
console.log(`${ran} passed, ${failed} failed; screenshots in ${outDir}`);
process.exit(failed ? 1 : 0);
