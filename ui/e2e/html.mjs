// End-to-end cases of HTML views: an HTML value in a sandboxed frame with the bridge running inside it.
import assert from "node:assert/strict";
import { boot, contrast, core, importAndOpen, maximize, until, windowState } from "./helpers.mjs";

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

export const DOC_APP = {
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

export const PLAN =
  "<!doctype html><html><head><title>plan</title></head><body style=\"font: 16px sans-serif; padding: 24px\">" +
  "<h1>출시 계획</h1><p id=\"goal\">이번 분기에는 검색 속도를 두 배로 올리고 설정 화면을 새로 만듭니다.</p>" +
  "<ul><li>검색 색인 다시 만들기</li><li>설정 화면 그리기</li></ul></body></html>";

async function storedKeys(shell, windowId) {
  const listed = await core(shell, { op: "storage.list", window_id: windowId, entry: "reports" });
  return (listed.result?.items ?? []).map((i) => i.doc).sort();
}

// The box of an element inside the frame once the layout around it stopped moving (rails appearing
// re-flow the document after a mode change).
async function settledBox(locator) {
  let last = null;
  return until(async () => {
    const box = await locator.boundingBox();
    const same = box && last && JSON.stringify(box) === JSON.stringify(last);
    last = box;
    return same && box;
  }, "a settled layout");
}

async function readThread(shell, windowId) {
  const got = await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/thread.json" });
  return { thread: JSON.parse(got.result.content), revision: got.result.revision };
}

tests.push({
  name: "an HTML document of app storage is reviewed: it arrives live, a text comment gets a reply, an edit becomes a new revision, an agent's revision is followed",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    await block.getByText("문서가 없습니다").waitFor();
    // the document written after the window opened shows without a reload
    const written = await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r1.html", content: PLAN, expected_revision: null });
    assert.equal(written.op, "storage.write", JSON.stringify(written));
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await frame.locator("h1", { hasText: "출시 계획" }).waitFor();
    // the header's document and revision choices are the page's own select buttons
    assert.equal(await block.locator("button.qv-html-doc .qv-select-choice-label").textContent(), "plan");
    assert.equal(await block.locator("button.qv-html-rev .qv-select-choice-label").textContent(), "v1");
    assert.equal(await block.locator("select").count(), 0);
    // elements of a stored document carry numbers
    assert.ok(await frame.locator("#goal").getAttribute("data-qv-n"));
    await block.locator("iframe.qv-html-frame[data-qv-frame-ready]").waitFor();

    await block.getByRole("button", { name: "고르기" }).click();
    await block.locator(".qv-html-rails.is-comments").waitFor();
    // drag over the start of the paragraph's first line: a text comment
    const box = await settledBox(frame.locator("#goal"));
    const y = box.y + 10;
    await page.mouse.move(box.x + 2, y);
    await page.mouse.down();
    await page.mouse.move(box.x + 60, y, { steps: 4 });
    await page.mouse.move(box.x + 120, y, { steps: 4 });
    await page.mouse.up();
    const compose = block.getByRole("textbox", { name: "커멘트", exact: true });
    // a text selection hands the focus to the composer
    await until(() => compose.evaluate((el) => document.activeElement === el), "the composer's focus");
    await compose.fill("이 문장을 짧게 줄여 주세요");
    await compose.press("Enter");
    const card = block.locator(".qv-html-comment", { hasText: "이 문장을 짧게 줄여 주세요" });
    await card.waitFor();
    assert.equal(await card.locator(".qv-html-comment-number").textContent(), "1");
    const first = (await readThread(shell, windowId)).thread.comments[0];
    assert.equal(first.anchor.kind, "text");
    assert.equal(first.anchor.tag, "p");
    assert.ok(first.anchor.quote.exact.length > 0 && "이번 분기에는 검색 속도를".startsWith(first.anchor.quote.exact.slice(0, 5)), JSON.stringify(first.anchor.quote));
    assert.equal(first.anchor.quote.prefix, "출시 계획");
    await page.waitForFunction(() => (document.querySelector('[data-qv-block-type="html_view"]')?.getAttribute("data-qv-capture") ?? "").includes("미해결 커멘트 1건"));
    await shot("html-document-comment");

    // a reply from the card, then the agent's answer written by another party arrives in the open card
    await card.locator(".qv-html-comment-target").click();
    const reply = card.getByRole("textbox", { name: "답글" });
    await reply.fill("첫 문장만이라도요");
    await reply.press("Enter");
    await card.locator(".qv-html-reply", { hasText: "첫 문장만이라도요" }).waitFor();
    const { thread, revision } = await readThread(shell, windowId);
    assert.deepEqual(thread.comments[0].replies.map((r) => [r.role, r.body]), [["user", "첫 문장만이라도요"]]);
    thread.comments[0].replies.push({ id: "a-1", role: "agent", body: "줄였습니다", created_at: new Date().toISOString(), rev: 1 });
    thread.comments[0].status = "needs_user_reply";
    const agentWrite = await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/thread.json", content: JSON.stringify(thread), expected_revision: revision });
    assert.equal(agentWrite.op, "storage.write", JSON.stringify(agentWrite));
    await card.locator(".qv-html-reply.is-agent", { hasText: "줄였습니다" }).waitFor();
    await card.getByText("답변 도착").waitFor();
    await card.locator(".qv-html-reply-author", { hasText: "에이전트" }).waitFor();
    await shot("html-document-replies");
    // Escape in the open card closes it and gives its target the focus
    await reply.press("Escape");
    await until(() => card.locator(".qv-html-comment-target").evaluate((el) => document.activeElement === el), "the card target's focus");
    assert.equal(await card.getByRole("textbox", { name: "답글" }).count(), 0);

    // edit the heading in place and save it as revision 2: once the heading shows as chosen (the frame holds the
    // focus), a double click opens it for typing
    await frame.locator("h1").click();
    await block.locator(".qv-html-rails.is-comments .qv-html-target-name", { hasText: /^h1$/ }).waitFor();
    await frame.locator("h1").dblclick();
    await frame.locator("h1[contenteditable]").waitFor();
    await page.keyboard.press("Control+A");
    await page.keyboard.type("새 출시 계획");
    await page.keyboard.press("Enter");
    const save = block.getByRole("button", { name: "변경 1건 새 리비전으로 저장" });
    await save.waitFor();
    await shot("html-document-edit");
    await save.click();
    await block.locator("button.qv-html-rev .qv-select-choice-label", { hasText: /^v2$/ }).waitFor();
    await frame.locator("h1", { hasText: "새 출시 계획" }).waitFor();
    assert.deepEqual(await storedKeys(shell, windowId), ["plan/r1.html", "plan/r2.html", "plan/thread.json"]);
    const r2 = await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/r2.html" });
    assert.ok(r2.result.content.includes("<h1>새 출시 계획</h1>"), r2.result.content);
    assert.ok(!r2.result.content.includes("data-qv-n"));
    const after = (await readThread(shell, windowId)).thread;
    assert.equal(after.revisions["2"].title, "직접 수정 1건");
    assert.equal(after.revisions["2"].base_rev, 1);
    // the comment stays on the paragraph of the new revision
    await card.waitFor();
    await shot("html-document-saved");

    // an agent writes revision 3: with nothing unsaved the view moves to it
    const r3 = PLAN.replace("출시 계획", "출시 계획 셋째판");
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r3.html", content: r3, expected_revision: null })).op, "storage.write");
    await frame.locator("h1", { hasText: "출시 계획 셋째판" }).waitFor();
    const revButton = block.locator("button.qv-html-rev");
    assert.equal(await revButton.locator(".qv-select-choice-label").textContent(), "v3");
    assert.equal(await revButton.locator(".qv-select-group-label").count(), 0);

    // an older revision chosen with the keyboard: the menu opens on the shown one, newest first, each with its title
    await revButton.focus();
    await page.keyboard.press("Enter");
    const menu = page.getByRole("menu");
    await menu.waitFor();
    assert.deepEqual(await menu.locator(".qv-menu-item-label").allTextContents(), ["v3", "v2", "v1"]);
    assert.equal(await menu.locator(".qv-menu-item", { hasText: "v2" }).locator(".qv-menu-item-description").textContent(), "직접 수정 1건");
    await until(() => menu.locator(".qv-menu-item", { hasText: "v3" }).evaluate((el) => document.activeElement === el), "the shown revision's focus");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    await frame.locator("h1", { hasText: /^새 출시 계획$/ }).waitFor();
    assert.equal(await revButton.locator(".qv-select-choice-label").textContent(), "v2");
    assert.equal(await revButton.locator(".qv-select-group-label").textContent(), "/ 3");
    assert.ok(await revButton.evaluate((el) => document.activeElement === el));
    await until(async () => (await windowState(shell, DOC_APP.id)).revision === 2, "the chosen revision in the window state");
    // and back to the latest with the pointer: the window follows the latest again
    await revButton.click();
    await menu.getByRole("menuitem", { name: /^v3/ }).click();
    await frame.locator("h1", { hasText: "출시 계획 셋째판" }).waitFor();
    await until(async () => (await windowState(shell, DOC_APP.id)).revision === null, "following the latest revision");
    assert.equal(await revButton.locator(".qv-select-group-label").count(), 0);

    // the comment is deleted from its card's menu
    await card.getByRole("button", { name: "더 보기" }).click();
    await page.getByRole("menuitem", { name: "삭제" }).click();
    await card.waitFor({ state: "detached" });
    assert.equal((await readThread(shell, windowId)).thread.comments.length, 0);
    await block.getByText("요소나 글을 고르세요").waitFor();
  },
});

tests.push({
  name: "an HTML review editor in a small window shows one rail at a time, chosen by its face buttons",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r1.html", content: PLAN, expected_revision: null })).op, "storage.write");
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await frame.locator("h1", { hasText: "출시 계획" }).waitFor();
    // wide: both rails with their dividers, which move with the arrow keys
    assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 20, y: 60, width: 1200, height: 640 } })).op, "window.set_rect");
    await block.getByRole("button", { name: "고르기" }).click();
    const divider = block.getByRole("separator", { name: "문서와 커멘트 사이 크기 조절" });
    await divider.waitFor();
    assert.equal(await block.getByRole("separator", { name: "속성과 문서 사이 크기 조절" }).count(), 1);
    const rail = block.locator(".qv-html-rails.is-comments");
    const before = (await rail.boundingBox()).width;
    await divider.focus();
    await divider.press("ArrowLeft");
    await divider.press("ArrowLeft");
    await until(async () => (await rail.boundingBox()).width === before + 16, "a wider comment rail");
    // compact: one rail, chosen by the faces; pressing the shown face hides it
    assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 40, y: 60, width: 720, height: 560 } })).op, "window.set_rect");
    const faces = block.locator(".qv-html-header-faces");
    await faces.waitFor();
    await block.locator(".qv-html-content.is-compact").waitFor();
    assert.equal(await block.locator(".qv-html-rails").count(), 1);
    assert.equal(await block.locator(".qv-html-divider").count(), 0);
    await rail.waitFor();
    await faces.getByRole("button", { name: "속성" }).click();
    await block.locator(".qv-html-rails.is-properties").waitFor();
    assert.equal(await rail.count(), 0);
    // the crumbs of the selected element lead to its parent
    await frame.locator("li").first().click();
    const crumbs = block.locator(".qv-html-rails.is-properties nav.qv-html-crumbs");
    await crumbs.getByText("li", { exact: true }).waitFor();
    await crumbs.getByRole("button", { name: "ul" }).click();
    await crumbs.locator(".qv-html-target-name", { hasText: "ul" }).waitFor();
    await shot("html-document-compact");
    // an unsaved edit, then an agent's revision: the header offers to move to it, and names the latest beside the
    // shown revision once there is no room for that offer
    const opacity = block.getByRole("textbox", { name: "불투명" });
    await opacity.fill("50");
    await opacity.press("Enter");
    await block.getByRole("button", { name: "변경 1건 새 리비전으로 저장" }).waitFor();
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r2.html", content: PLAN, expected_revision: null })).op, "storage.write");
    await block.getByRole("button", { name: "v2 도착, 이동" }).waitFor();
    const revButton = block.locator("button.qv-html-rev");
    assert.equal(await revButton.locator(".qv-select-choice-label").textContent(), "v1");
    assert.equal(await revButton.locator(".qv-select-group-label").count(), 0);
    await faces.getByRole("button", { name: "속성" }).click();
    await until(async () => (await block.locator(".qv-html-rails").count()) === 0, "no rail");
    // narrow: no rail until one is chosen
    assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 40, y: 60, width: 520, height: 560 } })).op, "window.set_rect");
    await win.locator(".qv-html-view.is-narrow").waitFor();
    assert.equal(await block.locator(".qv-html-rails").count(), 0);
    assert.equal(await block.locator(".qv-html-new-rev").count(), 0);
    assert.equal(await revButton.locator(".qv-select-group-label").textContent(), "/ 2");
    await faces.getByRole("button", { name: "커멘트" }).click();
    await rail.waitFor();
    await shot("html-document-narrow");
    // the composer is drawn as the page's other fields, from its tokens
    const look = await block.getByRole("textbox", { name: "커멘트", exact: true }).evaluate((el) => {
      const probe = document.createElement("span");
      probe.style.cssText = "border: 1px solid var(--qv-color-border); background: var(--qv-color-surface-solid); border-radius: var(--qv-radius-small)";
      el.parentElement.append(probe);
      const want = getComputedStyle(probe);
      const got = getComputedStyle(el);
      const pick = (s) => ({ border: s.borderTopColor, background: s.backgroundColor, radius: s.borderTopLeftRadius });
      const result = { got: pick(got), want: pick(want) };
      probe.remove();
      return result;
    });
    assert.deepEqual(look.got, look.want);
    // its send button holds what it shows and stays inside the rail
    const send = await block.getByRole("button", { name: "보내기" }).evaluate((b) => {
      const r = b.getBoundingClientRect();
      const rail = b.closest(".qv-html-rail").getBoundingClientRect();
      return { overflow: b.scrollWidth - b.clientWidth, inside: r.right <= rail.right + 0.5 && r.left >= rail.left - 0.5 };
    });
    assert.deepEqual(send, { overflow: 0, inside: true });
  },
});

const CARD =
  "<!doctype html><html><head><title>card</title></head><body style=\"font: 16px sans-serif; padding: 16px; color: rgb(20, 30, 40)\">" +
  "<h2 id=\"title\" style=\"color: rgb(200, 40, 40)\">카드 제목</h2>" +
  "<div id=\"row\" style=\"display: flex; gap: 8px; background: rgb(240, 240, 250)\"><span>가</span><span>나</span></div></body></html>";

tests.push({
  name: "the HTML property rail writes typed, scrubbed, aligned and swatch values as undoable edits",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 20, y: 60, width: 1200, height: 680 } })).op, "window.set_rect");
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "card/r1.html", content: CARD, expected_revision: null })).op, "storage.write");
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await frame.locator("#title").waitFor();
    await block.getByRole("button", { name: "고르기" }).click();
    const rail = block.locator(".qv-html-rail.is-properties");
    await frame.locator("#title").click();
    await rail.getByRole("textbox", { name: "문구" }).waitFor();
    const styleOf = (sel, prop) => frame.locator(sel).evaluate((el, p) => el.style.getPropertyValue(p), prop);
    const waitStyle = (sel, prop, value) => until(async () => (await styleOf(sel, prop)) === value, sel + " " + prop + " " + value);

    // typed values: opacity in percent, a size the browser refuses
    const opacity = rail.getByRole("textbox", { name: "불투명" });
    await opacity.fill("50");
    await opacity.press("Enter");
    await waitStyle("#title", "opacity", "0.5");
    const size = rail.getByRole("textbox", { name: "크기" });
    await size.fill("abc");
    await size.press("Enter");
    assert.equal(await size.getAttribute("aria-invalid"), "true");
    assert.notEqual(await size.inputValue(), "abc");
    // scrubbing the label: 12 px to the right from the computed size
    const from = Number(await size.inputValue());
    const label = rail.locator(".qv-html-prop.is-number", { has: page.getByRole("textbox", { name: "크기" }) }).locator(".qv-html-prop-label");
    const lb = await label.boundingBox();
    await page.mouse.move(lb.x + lb.width / 2, lb.y + lb.height / 2);
    await page.mouse.down();
    await page.mouse.move(lb.x + lb.width / 2 + 6, lb.y + lb.height / 2, { steps: 3 });
    await page.mouse.move(lb.x + lb.width / 2 + 12, lb.y + lb.height / 2, { steps: 3 });
    await page.mouse.up();
    await waitStyle("#title", "font-size", from + 12 + "px");
    // alignment as a segmented group
    await rail.getByRole("group", { name: "글 정렬" }).getByRole("button", { name: "가운데" }).click();
    await waitStyle("#title", "text-align", "center");
    await until(async () => (await rail.getByRole("group", { name: "글 정렬" }).getByRole("button", { name: "가운데" }).getAttribute("aria-pressed")) === "true", "the pressed alignment");
    // the box model: the top margin typed into its field
    const top = rail.getByRole("group", { name: "간격" }).getByRole("textbox", { name: "바깥 위" });
    await top.fill("30");
    await top.press("Enter");
    await waitStyle("#title", "margin-top", "30px");
    // swatches of the document's colours open under the focused colour field; a chip commits
    await rail.getByRole("textbox", { name: "배경", exact: true }).focus();
    await rail.locator(".qv-html-swatches").waitFor();
    assert.ok((await rail.locator(".qv-html-swatch-chip").count()) >= 2);
    await rail.getByRole("button", { name: "#c82828" }).click();
    await waitStyle("#title", "background-color", "rgb(200, 40, 40)");
    await shot("html-properties");
    // every commit is one batch: five undos take the heading back
    const save = block.getByRole("button", { name: "변경 5건 새 리비전으로 저장" });
    await save.waitFor();
    for (let i = 0; i < 5; i++) await block.getByRole("button", { name: "되돌리기" }).click();
    await waitStyle("#title", "opacity", "");
    await waitStyle("#title", "background-color", "");
    await save.waitFor({ state: "detached" });

    // a flex container has the layout group; its direction changes flex-direction
    await frame.locator("#row").click({ position: { x: 200, y: 4 } });
    const layout = rail.getByRole("group", { name: "방향" });
    await layout.waitFor();
    await layout.getByRole("button", { name: "세로" }).click();
    await waitStyle("#row", "flex-direction", "column");
    await rail.getByRole("group", { name: "주축" }).getByRole("button", { name: "주축 가운데" }).click();
    await waitStyle("#row", "justify-content", "center");
    // the shadow presets are the page's select, chosen from its menu with the keyboard
    const shadow = rail.getByRole("button", { name: "그림자" });
    assert.equal(await shadow.locator(".qv-select-choice-label").textContent(), "없음");
    await shadow.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menu").waitFor();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await until(async () => (await styleOf("#row", "box-shadow")).includes("12px 32px"), "the large shadow written");
    await until(async () => (await shadow.locator(".qv-select-choice-label").textContent()) === "크게", "the chosen shadow shown");
    await shot("html-properties-layout");
  },
});

tests.push({
  name: "a comment pin in an HTML document is reached with Tab and opened with Enter",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r1.html", content: PLAN, expected_revision: null })).op, "storage.write");
    const anchor = {
      kind: "element", selector: "h1", selector_stable: false, path: "body > h1", tag: "h1", text: "출시 계획",
      attrs: { id: null, role: null, aria_label: null, alt: null, href: null, src_hash: null },
      quote: null, label: "h1", heading: "", rect: { x: 0, y: 0, w: 1, h: 1, vw: 1 },
    };
    const thread = { comments: [{ id: "c-1", rev: 1, status: "needs_agent_review", anchor, comment: "제목을 바꿔 주세요", created_at: new Date().toISOString(), resolved_rev: null, replies: [] }] };
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/thread.json", content: JSON.stringify(thread), expected_revision: null })).op, "storage.write");
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await frame.locator("h1", { hasText: "출시 계획" }).waitFor();
    await block.locator("iframe.qv-html-frame[data-qv-frame-ready]").waitFor();
    await block.getByRole("button", { name: "고르기" }).click();
    const card = block.locator(".qv-html-comment", { hasText: "제목을 바꿔 주세요" });
    await card.waitFor();
    assert.equal(await card.getAttribute("class").then((c) => c.includes("is-active")), false);
    // with nothing selected Tab keeps its meaning: from the heading the focus moves on to the pin
    assert.equal(await block.locator(".qv-html-rails.is-comments .qv-html-target-name").count(), 0);
    // (the pin is drawn once the frame has the comments and found its place)
    await until(async () => {
      await frame.locator("h1").evaluate((el) => {
        el.tabIndex = -1;
        el.focus();
      });
      await page.keyboard.press("Tab");
      return frame.locator("[data-qv-overlay]").evaluate((host) => host.ownerDocument.activeElement === host);
    }, "the pin's focus");
    await page.keyboard.press("Enter");
    await until(async () => (await card.getAttribute("class")).includes("is-active"), "the opened comment");
    await shot("html-pin-keyboard");
  },
});

/** The colour drawn most inside a clip of the page, as "rgb(r, g, b)". */
async function groundOf(page, clip) {
  const shot = await page.screenshot({ clip });
  return page.evaluate(async (b64) => {
    const bitmap = await createImageBitmap(await (await fetch("data:image/png;base64," + b64)).blob());
    const g = new OffscreenCanvas(bitmap.width, bitmap.height).getContext("2d");
    g.drawImage(bitmap, 0, 0);
    const data = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    const counts = new Map();
    for (let i = 0; i < data.length; i += 4) {
      const key = `rgb(${data[i]}, ${data[i + 1]}, ${data[i + 2]})`;
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
    return [...counts].sort((a, b) => b[1] - a[1])[0][0];
  }, shot.toString("base64"));
}

tests.push({
  name: "in dark mode an HTML document without colours of its own reads on its own light ground, and one drawn in the page's tokens on the window",
  colorScheme: "dark",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const plain = '<!doctype html><html><body><h1>주간 보고</h1><p id="p">색을 정하지 않은 보고입니다.</p></body></html>';
    const tokened = '<!doctype html><html><head><style>body { color: var(--qv-color-text) }</style></head><body><h1>토큰 보고</h1><p id="p">쉘의 글자색을 쓰는 보고입니다.</p></body></html>';
    await importAndOpen(page, shell, {
      id: "e2e-html-dark",
      name: "어두운 보고",
      requires: { blocks: 26 },
      permissions: [],
      state: { plain, tokened },
      ui: { type: "split", direction: "row", children: [{ type: "html_view", value: { state: "plain" } }, { type: "html_view", value: { state: "tokened" } }] },
    });
    const frames = page.locator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    const seen = [];
    for (const i of [0, 1]) {
      const text = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame >> nth=' + i).locator("#p");
      await text.waitFor();
      const colour = await text.evaluate((el) => getComputedStyle(el).color);
      const box = await frames.nth(i).boundingBox();
      const ground = await groundOf(page, { x: box.x + 4, y: box.y + box.height - 60, width: box.width - 8, height: 50 });
      // the window's own ground just beside the frame
      const beside = await groundOf(page, { x: box.x, y: box.y - 6, width: 40, height: 4 });
      seen.push({ colour, ground, beside });
    }
    await shot("html-dark");
    for (const s of seen) assert.ok(contrast(s.colour, s.ground) >= 4.5, "the text reads on its ground: " + JSON.stringify(seen));
    // the document in the page's tokens is not put on a ground darker than its window
    const lum = (c) => c.match(/\d+/g).map(Number).reduce((a, b) => a + b, 0);
    assert.ok(lum(seen[1].ground) >= lum(seen[1].beside), JSON.stringify(seen));
  },
});

tests.push({
  name: "an HTML document drawn in the page's tokens follows the theme setting, not the system, and changes with it while shown",
  async run({ page, shell, shot }) {
    await boot(page, shell);
    const tokened = '<!doctype html><html><head><style>body { color: var(--qv-color-text) }</style></head><body><h1>토큰 보고</h1><p id="p">쉘의 글자색을 쓰는 보고입니다.</p></body></html>';
    await importAndOpen(page, shell, {
      id: "e2e-html-theme",
      name: "테마 보고",
      requires: { blocks: 26 },
      permissions: [],
      state: { tokened },
      ui: { type: "html_view", value: { state: "tokened" } },
    });
    const frame = page.locator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    const text = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame').locator("#p");
    await text.waitFor();
    const lum = (c) => c.match(/\d+/g).map(Number).reduce((a, b) => a + b, 0);
    // the system's scheme, the theme setting: the document is drawn each time in the page's own scheme
    const cases = [
      ["dark", "light"],
      ["light", "dark"],
      ["dark", "system"],
      ["light", "system"],
    ];
    for (const [scheme, theme] of cases) {
      await page.emulateMedia({ colorScheme: scheme });
      const set = await core(shell, { op: "theme.set", theme });
      assert.equal(set.op, "theme.set", JSON.stringify(set));
      await until(async () => (await page.evaluate(() => document.documentElement.dataset.qvTheme ?? "system")) === theme, "the page on the theme " + theme);
      const want = await page.evaluate(() => {
        const probe = document.createElement("span");
        probe.style.color = "var(--qv-color-text)";
        document.body.append(probe);
        const colour = getComputedStyle(probe).color;
        probe.remove();
        return { colour, scheme: getComputedStyle(document.documentElement).colorScheme };
      });
      const label = `system ${scheme}, theme ${theme}`;
      await until(async () => (await text.evaluate((el) => getComputedStyle(el).color)) === want.colour, "the page's text colour in the frame, " + label);
      assert.equal(await text.evaluate((el) => getComputedStyle(el.ownerDocument.documentElement).colorScheme), want.scheme, label);
      const box = await frame.boundingBox();
      const ground = await groundOf(page, { x: box.x + 4, y: box.y + box.height - 60, width: box.width - 8, height: 50 });
      const beside = await groundOf(page, { x: box.x, y: box.y - 6, width: 40, height: 4 });
      await shot(`html-theme-${scheme}-${theme}`);
      const seen = JSON.stringify({ label, want, ground, beside });
      assert.ok(contrast(want.colour, ground) >= 4.5, "the text reads on its ground: " + seen);
      // the frame shows its window through: its ground is neither black on a light window nor white on a dark one
      assert.ok(Math.abs(lum(ground) - lum(beside)) <= 90, seen);
    }
    await page.emulateMedia({ colorScheme: "light" });
  },
});

tests.push({
  name: "the review editor keeps the keyboard where the person works: in the reply field after a reply is sent, on a card reopened or moved onto the chosen element, on the other history button after the last undo or redo",
  async run({ page, shell }) {
    await boot(page, shell);
    const { win, windowId } = await importAndOpen(page, shell, DOC_APP);
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/r1.html", content: PLAN, expected_revision: null })).op, "storage.write");
    const attrs = { id: null, role: null, aria_label: null, alt: null, href: null, src_hash: null };
    const anchor = (selector, path, tag, text) => ({ kind: "element", selector, selector_stable: selector.startsWith("#"), path, tag, text, attrs, quote: null, label: selector, heading: "", rect: { x: 0, y: 0, w: 1, h: 1, vw: 1 } });
    const comment = (id, a, text, status, resolved_rev = null) => ({ id, rev: 1, status, anchor: a, comment: text, created_at: new Date().toISOString(), resolved_rev, replies: [] });
    const thread = {
      comments: [
        comment("c-done", anchor("#goal", "body > p", "p", "이번 분기에는 검색 속도를 두 배로 올리고 설정 화면을 새로 만듭니다."), "끝난 말", "resolved", 1),
        comment("c-lost", anchor("section.gone", "body > section", "section", "없는 칸"), "잃은 말", "needs_agent_review"),
      ],
    };
    assert.equal((await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: "plan/thread.json", content: JSON.stringify(thread), expected_revision: null })).op, "storage.write");
    const block = win.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
    const frame = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame');
    await block.locator("iframe.qv-html-frame[data-qv-frame-ready]").waitFor();
    await maximize(win);
    await block.getByRole("button", { name: "고르기" }).click();
    const stored = async (id) => JSON.parse((await core(shell, { op: "storage.get", window_id: windowId, entry: "reports", doc: "plan/thread.json" })).result.content).comments.find((c) => c.id === id);
    const onTarget = (id) => page.evaluate((id) => document.activeElement?.matches(`[data-qv-comment-id="${id}"] .qv-html-comment-target`) ?? false, id);
    const focused = () => page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80) ?? null);
    // an element chosen: the property rail shows its text field, which the focus must not fall into
    await frame.locator("h1").click();
    await block.locator(".qv-html-rail.is-properties").getByRole("textbox", { name: "문구" }).waitFor();
    const steps = [
      ["c-lost", () => block.locator(".qv-html-group", { hasText: "제자리 없음" }).getByRole("button", { name: "여기로 옮기기" }), async () => (await stored("c-lost")).anchor.tag === "h1"],
      ["c-done", () => block.locator(".qv-html-group", { hasText: "해결됨" }).getByRole("button", { name: "다시 열기" }), async () => (await stored("c-done")).status === "needs_agent_review"],
    ];
    await block.locator(".qv-html-group", { hasText: "해결됨" }).locator(".qv-data-section-toggle").click();
    for (const [id, button, written] of steps) {
      await button().focus();
      await page.keyboard.press("Enter");
      await until(written, "the change of " + id + " in the thread");
      await until(() => onTarget(id), "the focus on the card of " + id, 5000).catch(async (e) => {
        throw new Error(e.message + "; the focus is on " + (await focused()));
      });
    }
    // typing now goes nowhere near the chosen element's text
    await page.keyboard.type("zz");
    const railText = block.locator(".qv-html-rail.is-properties").getByRole("textbox", { name: "문구" });
    assert.equal(await railText.inputValue(), "출시 계획");

    // two replies typed one after the other: the reply field keeps the keyboard while the first is written
    // (it used to drop it into the property rail's text field, which took the second reply)
    const card = block.locator('.qv-html-comment[data-qv-comment-id="c-done"]');
    await card.locator(".qv-html-comment-target").click();
    const reply = card.getByRole("textbox", { name: "답글" });
    await reply.click();
    await page.keyboard.type("첫 답");
    await page.keyboard.press("Enter");
    await card.locator(".qv-html-reply", { hasText: "첫 답" }).waitFor();
    await page.keyboard.type("둘째 답");
    await page.keyboard.press("Enter");
    await until(async () => (await stored("c-done")).replies.length === 2, "both replies in the thread");
    assert.deepEqual((await stored("c-done")).replies.map((r) => r.body), ["첫 답", "둘째 답"]);
    assert.equal(await reply.evaluate((el) => el === document.activeElement), true, "the reply field's focus");
    assert.equal(await railText.inputValue(), "출시 계획");

    // one edit undone and redone from the header by the keyboard: each last step hands the focus to the other button
    const opacity = block.locator(".qv-html-rail.is-properties").getByRole("textbox", { name: "불투명" });
    await opacity.fill("50");
    await opacity.press("Enter");
    await block.getByRole("button", { name: "변경 1건 새 리비전으로 저장" }).waitFor();
    const undo = block.getByRole("button", { name: "되돌리기", exact: true });
    const redo = block.getByRole("button", { name: "다시 실행", exact: true });
    for (const [from, to] of [
      [undo, redo],
      [redo, undo],
    ]) {
      await from.focus();
      await page.keyboard.press("Enter");
      await until(() => from.isDisabled(), "the pressed history button disabled");
      await until(() => to.evaluate((el) => el === document.activeElement), "the focus on the other history button", 5000).catch(async (e) => {
        throw new Error(e.message + "; the focus is on " + (await focused()));
      });
    }
    await page.keyboard.type("zz");
    assert.equal(await railText.inputValue(), "출시 계획");
  },
});

tests.push({
  name: "a copy from the context menu of a field inside an HTML frame gives the field its focus and selection back",
  async run({ page, context, shell }) {
    await context.grantPermissions(["clipboard-read", "clipboard-write"]);
    await boot(page, shell);
    const html = '<!doctype html><html><body><textarea id="ta">abc def</textarea></body></html>';
    const { win } = await importAndOpen(page, shell, { id: "e2e-html-field-copy", name: "틀 속 칸", requires: { blocks: 26 }, permissions: [], state: { html }, ui: { type: "html_view", value: { state: "html" } } });
    await win.locator("iframe.qv-html-frame[data-qv-frame-ready]").waitFor();
    const field = page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame').locator("#ta");
    await field.click();
    await field.evaluate((t) => t.setSelectionRange(4, 7));
    await page.keyboard.press("Shift+F10");
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: "복사" }).click();
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())) === "def", "the copied text");
    // (the frame's field had lost the focus: the next keys went nowhere)
    await until(() => field.evaluate((t) => document.activeElement === t && t.selectionStart === 4 && t.selectionEnd === 7), "the field's focus and selection back");
    await page.keyboard.type("Z");
    assert.equal(await field.inputValue(), "abc Z");
  },
});
