import { chromium } from "playwright-core";
import { CHROMIUM, startShell } from "./harness.mjs";
import { boot, importAndOpen, core } from "./helpers.mjs";
const shell = await startShell(process.argv[2]);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
await boot(page, shell);
const lines = Array.from({ length: 60 }, (_, i) => "줄 " + (i + 1)).join("\n");
const def = { id: "e2e-log", name: "기록 보기", requires: { blocks: 49 }, permissions: [], state: { log: lines },
  ui: { type: "stack", direction: "column", children: [
    { type: "button", label: "줄 추가", on_click: [{ set_state: "log", value: { expr: "$state.log & '\\n새 줄'" } }] },
    { type: "code", value: { state: "log" }, follow: true } ] } };
const { win, windowId } = await importAndOpen(page, shell, def);
const view = win.locator(".qv-code-view");
await view.getByText("줄 1", { exact: true }).waitFor();
const info = () => view.evaluate((el) => { const out = []; for (let e = el.querySelector(".cm-scroller"); e; e = e.parentElement) { if (e.scrollHeight > e.clientHeight + 1) out.push(e.className.split(" ")[0] + ":" + e.scrollTop + "/" + e.scrollHeight + "/" + e.clientHeight); } return out.join(" ; "); });
console.log("start", await info());
const scroller = await view.evaluate((el) => { for (let e = el.querySelector(".cm-scroller"); e; e = e.parentElement) if (e.scrollHeight > e.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(e).overflowY)) { e.setAttribute("data-probe", "1"); return e.className; } });
console.log("scroller", scroller);
await page.locator("[data-probe]").evaluate((e) => (e.scrollTop = 200));
await page.waitForTimeout(300);
console.log("after scroll", await info());
await win.getByRole("button", { name: "줄 추가" }).click();
await page.waitForTimeout(800);
console.log("after add", await info());
await core(shell, { op: "window.patch_state", window_id: windowId, patch: { log: lines + "\n패치" } });
await page.waitForTimeout(800);
console.log("after patch", await info());
await browser.close(); await shell.stop();
