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

const DOC_APP = {
  id: "e2e-html-docs",
  name: "HTML 시안",
  requires: { blocks: 26, modules: { storage: 3 } },
  permissions: [],
  storage: { entries: [{ id: "reports", key: "reports", collection: true, kind: "md", default: "", label: "시안", presentation: "hidden" }] },
  state: { doc: null, revision: null },
  ui: {
    type: "html_view",
    document: { entry: "reports" },
    selected_doc: { state: "doc" },
    on_select_doc: { set_state: "doc" },
    selected_revision: { state: "revision" },
    on_select_revision: { set_state: "revision" },
  },
};

const PLAN =
  "<!doctype html><html><head><title>plan</title></head><body style=\"font: 16px sans-serif; padding: 24px\">" +
  "<h1>출시 계획</h1><p id=\"goal\">이번 분기에는 검색 속도를 두 배로 올리고 설정 화면을 새로 만듭니다.</p>" +
  "<ul><li>검색 색인 다시 만들기</li><li>설정 화면 그리기</li></ul></body></html>";

async function storedKeys(shell, windowId) {
  const listed = await core(shell, { op: "storage.list", window_id: windowId, entry: "reports" });
  return (listed.result?.items ?? []).map((i) => i.doc).sort();
}

tests.push({
  name: "an HTML document of app storage is reviewed: a comment on the paragraph is stored with its anchor, an edit is saved as a new revision",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    const written = await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r1.html", content: PLAN, expected_revision: null });
    assert.equal(written.op, "storage.write", JSON.stringify(written));
    // the window lists the entry when it is drawn again
    await page.reload();
    await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await frame.locator("h1", { hasText: "출시 계획" }).waitFor();
    assert.equal(await block.locator("select.qv-html-doc").inputValue(), "plan");
    // elements of a stored document carry numbers
    assert.ok(await frame.locator("#goal").getAttribute("data-qv-n"));

    await block.getByRole("button", { name: "고르기" }).click();
    // select a piece of the paragraph with the mouse
    const box = await frame.locator("#goal").boundingBox();
    await page.mouse.move(box.x + 4, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height / 2, { steps: 8 });
    await page.mouse.up();
    const compose = block.getByRole("textbox", { name: "커멘트" });
    await page.waitForFunction(() => !document.querySelector('[data-qv-block-type="html_view"] textarea[aria-label="커멘트"]')?.disabled);
    await compose.fill("이 문장을 짧게 줄여 주세요");
    await compose.press("Enter");
    const card = block.locator(".qv-html-comment", { hasText: "이 문장을 짧게 줄여 주세요" });
    await card.waitFor();
    assert.equal(await card.locator(".qv-html-comment-number").textContent(), "1");
    const thread = await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/thread.json" });
    const stored = JSON.parse(thread.result.content);
    assert.equal(stored.comments.length, 1);
    assert.equal(stored.comments[0].anchor.tag, "p");
    assert.equal(stored.comments[0].anchor.attrs.id, "goal");
    // the share text lists the open comment
    await page.waitForFunction(() => (document.querySelector('[data-qv-block-type="html_view"]')?.getAttribute("data-qv-capture") ?? "").includes("미해결 커멘트 1건"));
    await shot("html-document-comment");

    // edit the heading in place and save it as revision 2
    await frame.locator("h1").dblclick();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("새 출시 계획");
    await page.keyboard.press("Enter");
    const save = block.getByRole("button", { name: "변경 1건 새 리비전으로 저장" });
    await save.waitFor();
    await shot("html-document-edit");
    await save.click();
    await page.waitForFunction(() => document.querySelector('[data-qv-block-type="html_view"] select.qv-html-rev')?.value === "2");
    await frame.locator("h1", { hasText: "새 출시 계획" }).waitFor();
    assert.deepEqual(await storedKeys(shell, windowId), ["plan/r1.html", "plan/r2.html", "plan/thread.json"]);
    const r2 = await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/r2.html" });
    assert.ok(r2.result.content.includes("<h1>새 출시 계획</h1>"), r2.result.content);
    assert.ok(!r2.result.content.includes("data-qv-n"));
    const after = JSON.parse((await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/thread.json" })).result.content);
    assert.equal(after.revisions["2"].title, "직접 수정 1건");
    assert.equal(after.revisions["2"].base_rev, 1);
    // the comment stays on the paragraph of the new revision
    await card.waitFor();
    await shot("html-document-saved");
  },
});
