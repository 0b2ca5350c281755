// End-to-end cases of HTML views: an HTML value in a sandboxed frame with the bridge running inside it.
import assert from "node:assert/strict";

async function core(shell, request) {
  const r = await fetch(shell.base.replace(/\/$/, "") + "/core", {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(request),
  });
  return r.json();
}

async function boot(page, shell) {
  await page.goto(shell.pageUrl);
  await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
}

async function importAndOpen(page, shell, app) {
  const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(app) });
  assert.equal(imported.op, "app.import", JSON.stringify(imported));
  await page.getByRole("button", { name: /^앱 열기/ }).click();
  await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: app.name }).click();
  const win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: app.name }) }).first();
  await win.waitFor();
  const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
  return { win, windowId };
}

const REPORT =
  '<!doctype html><html><head><title>r</title></head><body style="font-family: sans-serif">' +
  '<h1 style="color: var(--qv-color-accent)">주간 보고</h1>' +
  '<p id="p1" onclick="document.title=\'bad\'">첫 문단입니다.</p>' +
  '<a id="out" href="https://example.invalid/">바깥 주소</a>' +
  '<img id="pic" src="https://example.invalid/a.png" alt="그림">' +
  "<script>document.body.setAttribute('data-ran', 'yes')</script>" +
  "</body></html>";

const VALUE_APP = {
  id: "e2e-html-value",
  name: "HTML 값",
  requires: { blocks: 26 },
  permissions: [],
  state: { html: REPORT },
  ui: { type: "html_view", value: { state: "html" } },
};

export const tests = [
  {
    name: "an HTML value shows in a sandboxed frame without its scripts and outside addresses",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, VALUE_APP);
      const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
      const iframe = block.locator("iframe.qv-html-frame");
      await iframe.waitFor();
      assert.equal(await iframe.getAttribute("sandbox"), "allow-scripts");
      assert.equal(await iframe.getAttribute("title"), "HTML 값");
      const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
      await frame.locator("h1", { hasText: "주간 보고" }).waitFor();
      // the bridge runs: its overlay host is in the document; the document's own script never ran
      await frame.locator("[data-qv-overlay]").waitFor({ state: "attached" });
      assert.equal(await frame.locator("body").getAttribute("data-ran"), null);
      assert.equal(await frame.locator("#p1").getAttribute("onclick"), null);
      assert.equal(await frame.locator("#out").getAttribute("href"), null);
      assert.equal(await frame.locator("#out").getAttribute("data-qv-href"), "https://example.invalid/");
      assert.equal(await frame.locator("#pic").getAttribute("src"), null);
      assert.ok(await frame.locator("#pic").getAttribute("data-qv-src-hash"));
      // the design tokens reach the frame
      const accent = await frame.locator("h1").evaluate((el) => getComputedStyle(el).color);
      assert.notEqual(accent, "rgb(0, 0, 0)");
      // the visible text reported by the bridge becomes the block's share text
      await page.waitForFunction(() => (document.querySelector('[data-qv-block-type="html_view"]')?.getAttribute("data-qv-capture") ?? "").includes("첫 문단입니다."));
      const capture = await block.getAttribute("data-qv-capture");
      assert.ok(capture.startsWith("[HTML 값]\n\n"), capture);
      await shot("html-value");
    },
  },
];
