// End-to-end cases of comments on app windows: comment mode picks a place, the comment is created with
// its anchor, and its pin comes back after the page reloads.
import assert from "node:assert/strict";
import { boot, core, importApp, openFromLauncher, until, uploadApp } from "./helpers.mjs";

const APP = {
  id: "e2e-comments",
  name: "장보기",
  requires: { blocks: 26, modules: {} },
  permissions: [],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: "오늘 살 것" },
      { type: "list", items: [{ key: "milk", title: "우유" }, { key: "bread", title: "빵" }] },
      { type: "button", label: "다 샀음", on_click: [{ set_state: "done", value: true }] },
    ],
  },
  state: { done: false },
};

export const tests = [
  {
    name: "comment mode picks a list row, creates the comment with its anchor and the pin comes back after a reload",
    async run({ page, shell, shot }) {
      await importApp(shell, APP);
      await boot(page, shell);
      let win = await openFromLauncher(page, APP.name);
      const title = win.getByRole("button", { name: /^커멘트/ });
      await title.click();
      await win.locator("[data-commenting=true]").or(page.locator('.qv-window[data-commenting="true"]')).first().waitFor();
      // in comment mode the app's button does nothing
      await win.getByRole("button", { name: "다 샀음" }).click();
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.waitFor();
      await composer.getByRole("button", { name: "취소" }).click();
      await win.getByRole("option", { name: "빵" }).click();
      await composer.waitFor();
      await composer.getByText("“빵”").waitFor();
      // the window's picture is taken for the comment (or the composer says why not)
      const thumb = composer.getByRole("button", { name: "창 그림 크게 보기" });
      await thumb.or(composer.getByText("창 그림을 찍지 못했습니다")).first().waitFor();
      const pictured = (await thumb.count()) > 0;
      // a press on the composer's plain text hands focus back to its field
      await page.evaluate(() => document.activeElement?.blur());
      await composer.locator(".qv-comment-sends-text").click();
      await until(async () => composer.getByLabel("커멘트").evaluate((el) => el === document.activeElement), "focus back in the comment field");
      await composer.getByLabel("커멘트").fill("빵은 두 개");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const pin = win.getByRole("button", { name: "커멘트 1", exact: true });
      await pin.waitFor();
      // the title's comment button is itself the labelled, pressed button with the count
      const titleButton = win.locator(".qv-comment-title-button");
      await until(async () => (await titleButton.getAttribute("aria-label")) === "커멘트 1개", "the count in the title button's label");
      assert.deepEqual(
        await titleButton.evaluate((el) => [el.tagName, el.getAttribute("aria-pressed"), el.classList.contains("has-count"), el.querySelector(".qv-comment-title-count")?.textContent]),
        ["BUTTON", "true", true, "1"],
      );
      await shot("comment-pin");
      const listed = await core(shell, { op: "comment.list", app_id: APP.id });
      assert.equal(listed.items.length, 1, JSON.stringify(listed));
      assert.equal(listed.items[0].text, "빵은 두 개");
      assert.deepEqual(listed.items[0].anchor.row_identity, "bread");
      assert.equal(listed.items[0].anchor.kind, "row");
      // a picture goes with the comment exactly when one was taken (a shell without window pictures creates it without)
      assert.equal(listed.items[0].image !== undefined, pictured, JSON.stringify(listed.items[0].image ?? null));
      const state = await core(shell, { op: "state.get" });
      const w = state.snapshot?.shared?.windows?.find((x) => x.app_id === APP.id) ?? state.shared?.windows?.find((x) => x.app_id === APP.id);
      assert.notEqual(w?.state?.done, true, "the app's button was not pressed");

      await page.reload();
      await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
      win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: APP.name }) }).first();
      await win.getByRole("option", { name: "빵" }).waitFor();
      await win.getByRole("button", { name: /^커멘트/ }).first().click();
      await win.getByRole("button", { name: "커멘트 1", exact: true }).waitFor();
      // the pin settles at the row once the window has laid out: centred on the row's first line (at most
      // 5/3 of a pin high), at its right edge less the scrollbar offset
      const seen = {};
      await until(async () => {
        seen.pin = await win.getByRole("button", { name: "커멘트 1", exact: true }).boundingBox();
        seen.row = await win.getByRole("option", { name: "빵" }).boundingBox();
        const { pin, row } = seen;
        if (!pin || !row) return false;
        const P = pin.height;
        return Math.abs(pin.y - (row.y + Math.min(row.height, (5 * P) / 3) / 2 - P / 2)) < 2 && Math.abs(pin.x - (row.x + row.width - 6)) < 2;
      }, "the pin at the row").catch((e) => {
        throw new Error(e.message + " " + JSON.stringify(seen));
      });
      await shot("comment-pin-after-reload");

      // the card: reply (kept as a draft while closed), resolve and reopen, delete
      await win.getByRole("button", { name: "커멘트 1", exact: true }).click();
      const card = page.getByRole("group", { name: "커멘트 1" });
      await card.getByText("빵은 두 개").waitFor();
      // a press elsewhere in the window only closes the open card: nothing is picked
      await win.getByRole("option", { name: "우유" }).click();
      await card.waitFor({ state: "detached" });
      assert.equal(await win.getByRole("dialog", { name: "커멘트 쓰기" }).count(), 0);
      await win.getByRole("button", { name: "커멘트 1", exact: true }).click();
      await card.getByText("빵은 두 개").waitFor();
      await card.getByLabel("답글").fill("하나만 살게요");
      await card.getByRole("button", { name: "닫기" }).click();
      await card.waitFor({ state: "detached" });
      await win.getByRole("button", { name: "커멘트 1", exact: true }).click();
      assert.equal(await card.getByLabel("답글").inputValue(), "하나만 살게요", "the reply draft survives closing the card");
      await card.getByLabel("답글").press("Enter");
      await card.locator(".qv-html-reply", { hasText: "하나만 살게요" }).waitFor();
      const id = listed.items[0].id;
      const thread = await core(shell, { op: "comment.get", app_id: APP.id, id });
      assert.deepEqual(thread.thread.replies.map((r) => [r.author, r.text]), [["user", "하나만 살게요"]]);
      await card.getByRole("button", { name: "해결" }).click();
      await until(async () => (await core(shell, { op: "comment.get", app_id: APP.id, id })).thread.resolved === true, "resolved");
      await card.getByRole("button", { name: "다시 열기" }).waitFor();
      await shot("comment-card");
      await card.getByRole("button", { name: "다시 열기" }).click();
      await until(async () => (await core(shell, { op: "comment.get", app_id: APP.id, id })).thread.resolved === false, "reopened");
      await card.getByRole("button", { name: "더 보기" }).click();
      await page.getByRole("menuitem", { name: "삭제" }).click();
      const confirm = page.getByRole("dialog", { name: "커멘트 1번을 지울까요?" });
      await confirm.getByRole("button", { name: "지우기" }).click();
      await card.waitFor({ state: "detached" });
      await until(async () => (await core(shell, { op: "comment.list", app_id: APP.id })).items.length === 0, "deleted");
      // the keyboard is on the comment bar or the title button, not on the page, also once the count is read again
      const focusedPlace = () => page.evaluate(() => ["qv-comment-bar-item", "qv-comment-title-button"].find((c) => document.activeElement?.classList.contains(c)) ?? document.activeElement?.tagName);
      await until(async () => (await focusedPlace()).startsWith("qv-comment"), "the focus on the comment bar or the title button");
      await until(async () => (await win.locator(".qv-comment-title-button").getAttribute("aria-label")) === "커멘트", "the count gone from the title button");
      assert.ok((await focusedPlace()).startsWith("qv-comment"), "the focus after the list was read again: " + (await focusedPlace()));
    },
  },
  {
    name: "a card closed after its comment was resolved hands the keyboard to the comment bar, since its pin is gone",
    async run({ page, shell }) {
      await importApp(shell, APP);
      await boot(page, shell);
      const win = await openFromLauncher(page, APP.name);
      await win.getByRole("button", { name: /^커멘트/ }).click();
      await page.locator('.qv-window[data-commenting="true"]').waitFor();
      await win.getByRole("option", { name: "우유" }).click();
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.getByLabel("커멘트").fill("우유는 저지방");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const pin = win.getByRole("button", { name: "커멘트 1", exact: true });
      await pin.click();
      const card = page.getByRole("group", { name: "커멘트 1" });
      await card.getByText("우유는 저지방").waitFor();
      await card.getByRole("button", { name: "해결" }).click();
      await card.getByRole("button", { name: "다시 열기" }).waitFor();
      await pin.waitFor({ state: "detached" });
      await page.keyboard.press("Escape");
      await card.waitFor({ state: "detached" });
      const focused = () => page.evaluate(() => (document.activeElement?.classList.contains("qv-comment-bar-item") ? "bar" : document.activeElement?.tagName));
      await until(async () => (await focused()) === "bar", "the focus on the comment bar", 5_000, { retryErrors: true }).catch(async (e) => assert.fail(e.message + ", the focus on " + (await focused())));
      // still in comment mode: the next Escape ends it
      assert.equal(await page.locator('.qv-window[data-commenting="true"]').count(), 1);
    },
  },
  {
    name: "Escape with the keyboard in a cluster's list or in the rail closes that list and gives the keyboard back",
    async run({ page, shell }) {
      await importApp(shell, APP);
      await boot(page, shell);
      const win = await openFromLauncher(page, APP.name);
      await win.getByRole("button", { name: /^커멘트/ }).click();
      const commenting = page.locator('.qv-window[data-commenting="true"]');
      await commenting.waitFor();
      // two comments on one block share one cluster pin
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      for (const [x, text] of [[2, "제목이 작다"], [6, "제목 색"]]) {
        await win.getByText("오늘 살 것").click({ position: { x, y: 4 } });
        await composer.getByLabel("커멘트").fill(text);
        await composer.getByLabel("커멘트").press("Enter");
        await composer.waitFor({ state: "detached" });
      }
      const cluster = page.locator(".qv-comment-layer .qv-comment-pin.is-cluster");
      assert.equal(await cluster.getAttribute("aria-label"), "커멘트 2개");
      await cluster.click();
      const list = page.locator(".qv-comment-layer .qv-comment-card");
      await until(async () => (await list.count()) === 2, "the cluster's list");
      // the list takes the keyboard; Escape there closes the list and the keyboard is on the cluster pin
      await until(() => page.evaluate(() => !!document.activeElement?.closest(".qv-comment-card")), "the focus in the list");
      await page.keyboard.press("Escape");
      await until(async () => (await list.count()) === 0, "the cluster's list closed by Escape");
      await until(() => cluster.evaluate((el) => el === document.activeElement), "the focus on the cluster pin");
      // in the rail the same: Escape from a card closes the rail, the keyboard goes to the bar's list button
      const listButton = page.getByRole("toolbar", { name: "커멘트" }).getByRole("button", { name: /^커멘트 목록/ });
      await listButton.click();
      const rail = page.getByRole("complementary", { name: "커멘트 목록" });
      await rail.locator(".qv-comment-card").first().getByRole("button", { name: "해결" }).focus();
      await page.keyboard.press("Escape");
      await rail.waitFor({ state: "detached" });
      await until(() => listButton.evaluate((el) => el === document.activeElement), "the focus on the bar's list button");
      assert.equal(await commenting.count(), 1, "comment mode stays until the next Escape");
      await page.keyboard.press("Escape");
      await commenting.waitFor({ state: "detached" });
    },
  },
  {
    name: "the composer's crumbs pick the row of a selected text, then its list, with the draft pin and the outline following",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await importApp(shell, APP);
      const win = await openFromLauncher(page, APP.name);
      await win.getByRole("button", { name: /^커멘트/ }).click();
      await page.locator('.qv-window[data-commenting="true"]').first().waitFor();
      // a text of a row selected, then picked from the keyboard
      const option = win.getByRole("option", { name: "우유" });
      await option.evaluate((el) => {
        const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
        const node = walker.nextNode();
        const range = document.createRange();
        range.setStart(node, 0);
        range.setEnd(node, 1);
        document.getSelection().removeAllRanges();
        document.getSelection().addRange(range);
        el.focus();
      });
      await page.keyboard.press("Enter");
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.waitFor();
      const crumbs = composer.getByRole("navigation", { name: "부모 경로" });
      const name = composer.locator(".qv-html-target-name");
      await until(async () => (await name.textContent()) === "“우”", "a text target");
      assert.equal(await crumbs.getByRole("button").count(), 2, await crumbs.innerHTML());
      // the draft pin marks the place while the comment is written
      await page.getByRole("img", { name: "초안 커멘트 자리" }).waitFor();
      await shot("comment-crumbs-text");
      // the row crumb picks the whole row: the list's crumb stays a button, the row's is text now
      const rowCrumb = crumbs.getByRole("button").nth(1);
      const rowText = await rowCrumb.textContent();
      assert.match(rowText, /행$/);
      await rowCrumb.click();
      await until(async () => (await name.textContent()) === "“우유”", "the row as the target");
      assert.equal(await crumbs.getByRole("button").count(), 1);
      await page.locator(".qv-comment-box.is-selected").waitFor();
      const row = await win.getByRole("option", { name: "우유" }).boundingBox();
      const outline = await page.locator(".qv-comment-box.is-selected").boundingBox();
      // a row is outlined inside its own box
      assert.ok(Math.abs(outline.x - row.x) < 2 && Math.abs(outline.width - row.width) < 2, JSON.stringify({ row, outline }));
      // the list crumb picks the list block: no crumb is a button any more
      await crumbs.getByRole("button", { name: "목록" }).click();
      await until(async () => (await crumbs.getByRole("button").count()) === 0, "the list as the target");
      assert.equal(await crumbs.textContent(), "목록");
      await shot("comment-crumbs-block");
      // the text typed meanwhile stays, and the comment lands on the list
      await composer.getByLabel("커멘트").fill("목록 전체");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      await until(async () => (await core(shell, { op: "comment.list", app_id: APP.id })).items.length === 1, "created");
      const listed = await core(shell, { op: "comment.list", app_id: APP.id });
      assert.equal(listed.items[0].anchor.kind, "block");
      assert.equal(listed.items[0].anchor.normalized_type, "list");
    },
  },
  {
    name: "the comment bar goes inside the window over the taskbar only in comment mode, and offers choosing the agent",
    async run({ page, shell, shot }) {
      await importApp(shell, APP);
      await boot(page, shell);
      const win = await openFromLauncher(page, APP.name);
      const state = await core(shell, { op: "state.get" });
      const windowId = state.snapshot.shared.windows.find((w) => w.app_id === APP.id).id;
      const setRect = async (rect) => assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect })).op, "window.set_rect");
      await setRect({ x: 200, y: 60, width: 520, height: 320 });
      await win.getByRole("button", { name: /^커멘트/ }).click();
      await win.getByRole("option", { name: "우유" }).click();
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.getByLabel("커멘트").fill("우유는 저지방");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const bar = page.getByRole("toolbar", { name: "커멘트" });
      await bar.waitFor();
      const boxes = async () => ({ bar: await bar.boundingBox(), win: await win.boundingBox(), taskbar: await page.locator(".qv-taskbar").boundingBox() });
      let b = await boxes();
      assert.ok(b.bar.y >= b.win.y + b.win.height, "below the window " + JSON.stringify(b));
      assert.equal(await bar.evaluate((el) => el.classList.contains("is-inside")), false);

      // the window's bottom right above the taskbar: the bar's place falls on it
      const area = await page.locator(".qv-desktop-area").boundingBox();
      await setRect({ x: 200, y: Math.round(b.taskbar.y - area.y - 330), width: 520, height: 320 });
      await until(async () => bar.evaluate((el) => el.classList.contains("is-inside")), "the bar inside the window");
      b = await boxes();
      assert.ok(b.bar.y + b.bar.height <= b.win.y + b.win.height && b.bar.y >= b.win.y, "inside the window " + JSON.stringify(b));
      const reserve = await page.locator(".qv-comment-layer").first().evaluate((el) => el.style.getPropertyValue("--qv-comment-bar-reserve"));
      assert.ok(parseFloat(reserve) > b.bar.height, reserve);
      await shot("comment-bar-inside");
      // outside comment mode the bar is hidden there, and shown again below once the window moves up
      await win.getByRole("button", { name: /^커멘트/ }).first().click();
      await bar.waitFor({ state: "hidden" });
      await setRect({ x: 200, y: 60, width: 520, height: 320 });
      await bar.waitFor();
      b = await boxes();
      assert.ok(b.bar.y >= b.win.y + b.win.height, "below the window again " + JSON.stringify(b));

      // without a default message app the bar offers choosing one in the settings
      await bar.getByRole("button", { name: "기본 에이전트 고르기…" }).click();
      await page.getByRole("combobox", { name: "기본 에이전트" }).or(page.getByRole("button", { name: "기본 에이전트" })).first().waitFor();
      await shot("comment-choose-agent");
    },
  },
  {
    name: "comment mode picks the open tour card: its button is not pressed and the pin lands on the card",
    async run({ page, shell, shot }) {
      const app = {
        id: "e2e-comments-tour",
        name: "둘러보기 장보기",
        requires: { blocks: 26, modules: {} },
        permissions: [],
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "anchor", id: "list", child: { type: "list", items: [{ key: "milk", title: "우유" }] } },
            {
              type: "tour",
              open: { state: "tour" },
              step: { state: "step" },
              steps: [
                { key: "a", target: "list", title: "목록", body: "여기에 살 것이 있습니다." },
                { key: "b", target: "list", title: "끝", body: "다 봤습니다." },
              ],
              on_step: { set_state: "step" },
              on_close: [{ set_state: "tour", value: false }],
            },
          ],
        },
        state: { tour: true, step: "a" },
      };
      await importApp(shell, app);
      await boot(page, shell);
      const win = await openFromLauncher(page, app.name);
      const card = page.locator(".qv-tour-card");
      await card.getByText("여기에 살 것이 있습니다.").waitFor();
      await win.getByRole("button", { name: /^커멘트/ }).first().click();
      await win.locator(".qv-comment-ring").waitFor();
      // the card's own button is picked, not pressed
      await card.getByRole("button", { name: "다음" }).click();
      const composer = page.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.waitFor();
      await composer.getByText("다음", { exact: true }).waitFor();
      await composer.getByRole("button", { name: "취소" }).click();
      await composer.waitFor({ state: "detached" });
      assert.equal(await card.getByText("여기에 살 것이 있습니다.").count(), 1, "still the first step");
      // the card's text is the tour block itself
      await card.getByText("여기에 살 것이 있습니다.").click();
      await composer.waitFor();
      await composer.getByLabel("커멘트").fill("안내 문구를 짧게");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const listed = await core(shell, { op: "comment.list", app_id: app.id });
      assert.equal(listed.items.length, 1, JSON.stringify(listed));
      assert.equal(listed.items[0].anchor.kind, "block");
      assert.equal(listed.items[0].anchor.normalized_type, "tour");
      // the comment is found again on the card, and its pin drawn there
      const pin = page.getByRole("button", { name: "커멘트 1", exact: true });
      await pin.waitFor();
      const [p, c] = [await pin.boundingBox(), await card.boundingBox()];
      assert.ok(p.y + p.height > c.y && p.y < c.y + c.height, "the pin beside the card " + JSON.stringify({ p, c }));
      await shot("comment-tour-card");
      const state = await core(shell, { op: "state.get" });
      const w = state.snapshot?.shared?.windows?.find((x) => x.app_id === app.id);
      assert.equal(w?.state?.step ?? "a", "a", "the tour did not move on");
    },
  },
  {
    name: "comment mode picks an item of a menu drawn outside the window, and the app does not see the click",
    async run({ page, shell, shot }) {
      const app = {
        id: "e2e-comments-menu",
        name: "크기 고르기",
        requires: { blocks: 26, modules: {} },
        permissions: [],
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "text", value: "잔 크기" },
            { type: "select", label: "크기", value: { state: "size" }, options: [{ value: "s", label: "작게" }, { value: "m", label: "보통" }], on_change: [{ set_state: "size", value: { expr: "$event" } }] },
          ],
        },
        state: { size: "s" },
      };
      await importApp(shell, app);
      await boot(page, shell);
      const win = await openFromLauncher(page, app.name);
      await win.getByRole("button", { name: "크기" }).or(win.locator(".qv-select-button")).first().click();
      const menu = page.getByRole("menu");
      const item = menu.getByRole("menuitem", { name: "보통" }).or(menu.getByRole("menuitemradio", { name: "보통" })).first();
      await item.waitFor();
      assert.equal(await menu.evaluate((el) => !el.closest(".qv-window")), true, "the menu is drawn outside the window");
      // comment mode turned on without a press (as from the keyboard), so the menu stays open
      await win.locator(".qv-comment-title-button").dispatchEvent("click");
      await win.locator(".qv-comment-ring").waitFor();
      await item.hover();
      await page.locator(".qv-comment-box.is-hover").waitFor();
      await item.click();
      const composer = page.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.waitFor();
      await shot("comment-menu-item");
      await composer.getByLabel("커멘트").fill("보통이 기본이면 좋겠음");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const listed = await core(shell, { op: "comment.list", app_id: app.id });
      assert.equal(listed.items.length, 1, JSON.stringify(listed));
      assert.equal(listed.items[0].anchor.normalized_type, "select", JSON.stringify(listed.items[0].anchor));
      assert.equal(listed.items[0].anchor.pointer, "/ui/children/1");
      const state = await core(shell, { op: "state.get" });
      const w = state.snapshot?.shared?.windows?.find((x) => x.app_id === app.id);
      assert.equal(w?.state?.size ?? "s", "s", "the menu's item was not chosen");
      // the page's own context menu keeps working in comment mode: its entry picks the place under the pointer
      await win.locator(".qv-comment-ring").waitFor();
      await win.getByText("잔 크기").click({ button: "right" });
      await page.getByRole("menuitem", { name: "커멘트 달기…" }).click();
      await composer.waitFor();
      await composer.getByText("잔 크기", { exact: true }).waitFor();
    },
  },
  {
    name: "a comment being written keeps its text when the app gets a new version, and asks for its place again",
    async run({ page, shell, shot }) {
      const rows = (note) => ({
        ...APP,
        id: "e2e-comment-draft",
        name: "줄 목록",
        ui: { type: "stack", direction: "column", children: [{ type: "text", value: note }, { type: "list", items: [{ key: "a", title: "첫째 줄" }, { key: "b", title: "둘째 줄" }, { key: "c", title: "셋째 줄" }] }] },
      });
      await uploadApp(shell, rows("첫 판"));
      await boot(page, shell);
      const win = await openFromLauncher(page, "줄 목록");
      await win.getByRole("button", { name: /^커멘트/ }).click();
      await win.getByRole("option", { name: "셋째 줄" }).click();
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      const field = composer.getByLabel("커멘트");
      await field.fill("판이 바뀌기 전에 쓴 글");
      await uploadApp(shell, rows("둘째 판"));
      await win.getByText("둘째 판").waitFor();
      // the composer stands with its text and says why its place is gone
      await composer.waitFor();
      assert.equal(await field.inputValue(), "판이 바뀌기 전에 쓴 글");
      await composer.getByText("자리를 다시 골라 주세요").waitFor();
      const changed = composer.getByRole("alert").filter({ hasText: "SHELL_COMMENT_TARGET_CHANGED" });
      await changed.waitFor();
      assert.ok((await changed.innerText()).includes("고른 뒤 앱 화면의 판이 바뀌었습니다"));
      assert.equal(await composer.getByRole("button", { name: "추가" }).isDisabled(), true, "no comment without a place");
      await shot("comment-draft-new-version");
      // a new pick keeps the text, and the comment is made on the new version
      await win.getByRole("option", { name: "둘째 줄" }).click();
      await composer.getByText("“둘째 줄”").waitFor();
      assert.equal(await field.inputValue(), "판이 바뀌기 전에 쓴 글");
      assert.equal(await changed.count(), 0);
      await field.press("Enter");
      await composer.waitFor({ state: "detached" });
      const listed = await until(async () => {
        const l = await core(shell, { op: "comment.list", app_id: "e2e-comment-draft" });
        return l.items?.length === 1 && l;
      }, "the comment stored");
      assert.equal(listed.items[0].text, "판이 바뀌기 전에 쓴 글");
      assert.equal(listed.items[0].created_app_version, 2);
    },
  },
];
