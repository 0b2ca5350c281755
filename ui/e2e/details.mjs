// End-to-end cases of the shell's smaller promises, each checked as a person meets it: what the page says
// while it starts, a settings window that cannot be placed, the taskbar's minimised icons, the focus after a
// cancelled creation, a row's own words in a failure, a slider set without a press, and the drawing pad the
// authoring guide gives agents, drawn with the mouse.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import sharp from "sharp";
import { numberOf } from "./control.mjs";
import { agentUpload, asset, boot, connectAgent, core, importAndOpen, openFromLauncher, shareWindow, until, windowState } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-details-"));
process.on("exit", () => rmSync(FOLDER, { recursive: true, force: true }));

const focusedLabel = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    return el ? (el.getAttribute("aria-label") ?? el.textContent ?? "").trim() : null;
  });

export const tests = [
  {
    name: "while the first state is on its way the page says it is loading, then shows the shell",
    async run({ page, shell, shot }) {
      // a slow core: the page's first state request and its event stream (which begins with the state) wait
      // until the test lets them go
      let release;
      const held = new Promise((resolve) => (release = resolve));
      let heldOnce = false;
      await page.route("**/*", async (route) => {
        const request = route.request();
        const body = request.postData() ?? "";
        if (new URL(request.url()).pathname.endsWith("/events")) await held;
        else if (!heldOnce && request.method() === "POST" && body.includes('"op":"state.get"')) {
          heldOnce = true;
          await held;
        }
        await route.continue();
      });
      await page.goto(shell.pageUrl);
      const main = page.locator("main.app-root");
      await main.getByRole("status").filter({ hasText: "불러오는 중" }).waitFor();
      await until(() => heldOnce, "the held state request");
      assert.equal(await main.getAttribute("aria-busy"), "true");
      assert.equal(await page.getByText("코어에 연결할 수 없습니다").count(), 0);
      await shot("loading");
      release();
      await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
      assert.equal(await page.getByText("불러오는 중").count(), 0);
      assert.equal(await main.getAttribute("aria-busy"), null);
    },
  },
  {
    name: "a settings window that cannot be placed says so once, opens nothing and gives the focus back",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      // a broken minimum-size token: the settings window has no size to take
      await page.addStyleTag({ content: ":root { --qv-window-min-width: none !important; }" });
      // the page's scheduler posts a message for every render it schedules: counted from here on
      await page.evaluate(() => {
        const w = window;
        w.__posts = 0;
        const post = MessagePort.prototype.postMessage;
        MessagePort.prototype.postMessage = function (...args) {
          w.__posts++;
          return post.apply(this, args);
        };
      });
      const gear = page.locator(".qv-shell-bar").getByRole("button", { name: "설정" });
      await gear.click();
      const notice = page.locator(".qv-shell-notice-layer .qv-notice");
      await notice.waitFor();
      assert.match(await notice.textContent(), /SHELL_WINDOW_GEOMETRY_TOKEN_INVALID/);
      const before = await page.evaluate(() => window.__posts);
      await page.waitForTimeout(1000);
      const posts = (await page.evaluate(() => window.__posts)) - before;
      // a page at rest: no render loop behind the notice
      assert.ok(posts < 20, "renders scheduled in a second after the notice: " + posts);
      assert.equal(await page.locator(".qv-window[data-window-id='system-settings']").count(), 0);
      assert.equal(await page.locator(".qv-taskbar-window[data-window-id='system-settings']").count(), 0);
      assert.equal(await focusedLabel(page), "설정");
      await shot("settings-unplaced");
      // the notice stays one notice, and closing it leaves the page as it was
      assert.equal(await notice.count(), 1);
    },
  },
  {
    name: "a minimised settings window's taskbar icon is drawn at half opacity like an app window's",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await importAndOpen(page, shell, { id: "e2e-dim-icon", name: "흐린 아이콘", requires: { blocks: 4 }, ui: { type: "text", value: "본문" } });
      await page.locator(".qv-shell-bar").getByRole("button", { name: "설정" }).click();
      const sysItem = page.locator(".qv-taskbar-window[data-window-id='system-settings']");
      await sysItem.waitFor();
      await until(async () => (await sysItem.getAttribute("data-state")) === "active", "the settings window on top");
      await sysItem.click();
      await until(async () => (await sysItem.getAttribute("data-state")) === "minimized", "the settings window minimised");
      // with the settings window minimised the app window is on top again: its button minimises it
      const appItem = page.locator(".qv-taskbar-window", { hasText: "흐린 아이콘" });
      await until(async () => (await appItem.getAttribute("data-state")) === "active", "the app window on top");
      await appItem.click();
      await until(async () => (await appItem.getAttribute("data-state")) === "minimized", "the app window minimised");
      const iconOpacity = (item) =>
        item.locator(".qv-taskbar-item-content > *").first().evaluate((el) => {
          let o = 1;
          for (let e = el; e && !e.classList.contains("qv-taskbar-item"); e = e.parentElement) o *= Number(getComputedStyle(e).opacity);
          return o;
        });
      await shot("taskbar-minimised");
      assert.deepEqual([await iconOpacity(sysItem), await iconOpacity(appItem)], [0.5, 0.5]);
    },
  },
  {
    name: "a new file cancelled with Escape from the header's button gives the focus back to that button",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      rmSync(FOLDER, { recursive: true, force: true });
      mkdirSync(join(FOLDER, "notes"), { recursive: true });
      writeFileSync(join(FOLDER, "b.md"), "b\n");
      await boot(page, shell);
      const app = {
        id: "e2e-cancel-create",
        name: "만들다 말기",
        requires: { blocks: 26, modules: { files: 1 } },
        permissions: [{ module: "files", id: "docs", access: "readwrite", label: "문서 폴더", scope: "folder" }],
        state: { file: null },
        ui: { type: "folder", root: { permission: "docs" }, extensions: ["md"], selected: { state: "file" } },
      };
      const { win, windowId } = await importAndOpen(page, shell, app);
      const picked = await core(shell, { op: "files.pick_folder", window_id: windowId, permission: "docs" });
      assert.equal(picked.op, "files.pick_folder", JSON.stringify(picked));
      const tree = win.getByRole("tree", { name: "파일 목록" });
      await tree.getByRole("treeitem", { name: "notes", exact: true }).waitFor();
      // the folder row is chosen first, so a focus that went back to the tree would land on it
      await tree.getByRole("treeitem", { name: "notes", exact: true }).click();
      const create = win.locator(".qv-file-tree").getByRole("button", { name: "새 파일" }).first();
      await create.click();
      const name = win.getByLabel("새 파일 이름");
      await name.waitFor();
      await name.fill("안 만듦");
      await name.press("Escape");
      await name.waitFor({ state: "detached" });
      await until(async () => (await create.evaluate((el) => el === document.activeElement)), "the focus on the create button", 3000).catch(async (e) => {
        throw new Error(e.message + "; the focus is on " + (await focusedLabel(page)));
      });
      await shot("create-cancelled");
      await page.keyboard.press("Enter");
      await win.getByLabel("새 파일 이름").waitFor();
    },
  },
  {
    name: "a failed row action names the row by the label its button reads from the row",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-row-label",
        name: "과일 복사",
        requires: { blocks: 18 },
        ui: {
          type: "repeat",
          items: [{ key: "a", title: "감", count: 3 }, { key: "b", title: "배", count: 5 }],
          key: "key",
          layout: "column",
          // copying a number: a failure the page finds itself
          template: { type: "button", label: { item: "title" }, icon: "copy", on_click: { copy_text: { item: "count" } } },
        },
      };
      const { win } = await importAndOpen(page, shell, app);
      await win.getByRole("button", { name: "배", exact: true }).click();
      const notice = win.locator(".qv-data-window-notice [role='alert']");
      await notice.waitFor();
      await shot("row-label");
      assert.match(await notice.textContent(), /^배: /);
    },
  },
  {
    name: "a slider set without a press or a key, as a tool sets it, hands its value on and follows the window again",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-slider-change",
        name: "밝기",
        requires: { blocks: 11 },
        state: { level: 20 },
        ui: { type: "slider", label: "밝기", min: 0, max: 100, step: 1, value: { state: "level" }, on_change: { set_state: "level" } },
      };
      const { win, windowId } = await importAndOpen(page, shell, app);
      const slider = win.getByRole("slider", { name: "밝기" });
      await slider.waitFor();
      await slider.evaluate((el) => {
        const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
        set.call(el, "70");
        el.dispatchEvent(new Event("input", { bubbles: true }));
        el.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await until(async () => (await windowState(shell, "e2e-slider-change")).level === 70, "the value in the window's state");
      // the page hands a moved value on at most every 100 ms: five reads in a row that hold 70 say it is done
      let steady = 0;
      await until(async () => ((await windowState(shell, "e2e-slider-change")).level === 70 ? ++steady : (steady = 0)) >= 5, "the value handed on");
      // the window's value changes elsewhere: the slider, no longer held, shows it
      const patched = await core(shell, { op: "window.patch_state", window_id: windowId, patch: { level: 35 } });
      assert.equal(patched.op, "window.patch_state", JSON.stringify(patched));
      await until(async () => (await slider.inputValue()) === "35", "the slider following the window's value", 5000).catch(async (e) => {
        throw new Error(e.message + ": the window holds " + JSON.stringify(await windowState(shell, "e2e-slider-change")) + ", the slider shows " + (await slider.inputValue()));
      });
      assert.equal(await win.locator(".qv-slider-value").textContent(), "35");
      await shot("slider");
    },
  },
  {
    name: "the guide's drawing pad, uploaded as an agent reads it, draws and keeps what the mouse draws",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const agent = await connectAgent(shell, "page-e2e-guide");
      try {
        // the example as the guide gives it to every agent that connects
        const lines = (agent.client.getInstructions() ?? "").split("\r\n");
        const codeLine = lines.find((l) => l.startsWith("client 코드 예(자산 sketch-client 1판"));
        const defLine = lines.find((l) => l.startsWith("정의 예(canvas의 on_pointer"));
        assert.ok(codeLine && defLine, "the drawing pad in the guide");
        const code = codeLine.slice(codeLine.indexOf(". ") + 2);
        const definition = JSON.parse(defLine.slice(defLine.indexOf("{")));
        await agentUpload(agent, definition, [asset("sketch-client", "javascript", code)]);
        const win = await openFromLauncher(page, "그림판");
        const surface = win.locator(".qv-canvas-surface");
        await surface.waitFor();
        await win.getByText("0획").waitFor();
        // "0획" is the output's default: the strokes are drawn once the canvas no longer says its client is loading
        await win.getByRole("img", { name: "그림판", exact: true }).waitFor();
        const box = await surface.boundingBox();
        // the canvas keeps its ratio inside the slot the column gives it
        assert.ok(Math.abs(box.width / box.height - 1.5) < 0.02, JSON.stringify(box));
        const at = (fx, fy) => [box.x + fx * box.width, box.y + fy * box.height];
        await page.mouse.move(...at(0.2, 0.3));
        await page.mouse.down();
        for (let i = 1; i <= 12; i++) await page.mouse.move(...at(0.2 + (0.6 * i) / 12, 0.3 + (0.4 * i) / 12));
        await page.mouse.up();
        await win.getByText("1획").waitFor();
        const read = await until(async () => {
          const r = await agent.call("read_app_storage", { app_id: "sketch-pad", entry_id: "strokes" });
          return !r.error && Array.isArray(r.body.content) && r.body.content.length === 1 ? r.body.content : null;
        }, "the stroke in the app's storage");
        const stroke = read[0];
        const near = (p, x, y) => Math.abs(p[0] - x) < 0.02 && Math.abs(p[1] - y) < 0.02;
        assert.ok(near(stroke[0], 0.2, 0.3) && near(stroke[stroke.length - 1], 0.8, 0.7), JSON.stringify(stroke));
        assert.ok(stroke.every((p) => p[0] >= 0 && p[0] <= 1 && p[1] >= 0 && p[1] <= 1), "points as fractions of the canvas");
        // what the person sees: the line's middle is drawn, a corner far from it is not
        await until(async () => {
          const png = await page.screenshot({ clip: box });
          const { data, info } = await sharp(png).removeAlpha().raw().toBuffer({ resolveWithObject: true });
          const pixel = (fx, fy) => {
            const i = (Math.round(fy * (info.height - 1)) * info.width + Math.round(fx * (info.width - 1))) * 3;
            return [data[i], data[i + 1], data[i + 2]];
          };
          const mid = pixel(0.5, 0.5);
          const corner = pixel(0.9, 0.1);
          return mid[2] > mid[0] + 60 && corner.every((c) => c > 240);
        }, "the stroke on the canvas", 5000);
        await shot("sketch");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "Enter on a text-only window's taskbar button gives its body the focus with the rescue mark and the corners a click gives",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, { id: "e2e-text-only", name: "글만", requires: { blocks: 4 }, ui: { type: "text", value: "본문 글" } });
      await importAndOpen(page, shell, { id: "e2e-text-other", name: "다른 글", requires: { blocks: 4 }, ui: { type: "text", value: "다른 본문" } });
      // the window just opened takes the focus once its content is drawn, which can come after its frame shows
      await until(
        () => page.evaluate(() => !!document.activeElement?.closest(".qv-window")?.querySelector(".qv-window-title")?.textContent?.includes("다른 글")),
        "the second window holding the focus it takes when it opens",
        5000,
      );
      const focused = () =>
        page.evaluate(() => {
          const el = document.activeElement;
          return {
            inFirst: !!el?.closest(".qv-window")?.querySelector(".qv-window-title")?.textContent?.includes("글만"),
            body: !!el?.matches(".qv-data-window-body"),
            rescued: !!el?.classList.contains("qv-focus-rescue-empty"),
            corners: [el?.hasAttribute("data-qv-corner-bl"), el?.hasAttribute("data-qv-corner-br")],
          };
        });
      const item = page.locator(".qv-taskbar-window", { hasText: "글만" });
      await item.focus();
      await page.keyboard.press("Enter");
      const want = { inFirst: true, body: true, rescued: true, corners: [true, true] };
      await until(async () => JSON.stringify(await focused()) === JSON.stringify(want), "the rescued body of the raised window", 5000).catch(async (e) => {
        throw new Error(e.message + ": " + JSON.stringify(await focused()));
      });
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle + " " + getComputedStyle(document.activeElement).boxShadow);
      assert.notEqual(ring, "none none", "a visible focus mark");
      await shot("taskbar-enter");
      assert.equal(await win.getAttribute("aria-label"), "글만");
    },
  },
  {
    name: "a comment on a tree of a folder's files names it a folder, where it is written and on its card",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-folder-comment",
        name: "폴더 나무 커멘트",
        requires: { blocks: 26, modules: { files: 1 } },
        permissions: [{ module: "files", id: "docs", access: "read", label: "문서 폴더", scope: "folder" }],
        state: { file: null },
        ui: { type: "stack", direction: "column", children: [{ type: "text", value: "제목" }, { type: "tree", root: { permission: "docs" }, selected: { state: "file" }, on_select: { set_state: "file" } }] },
      };
      const { win } = await importAndOpen(page, shell, app);
      await win.getByRole("button", { name: /^커멘트/ }).first().click();
      await page.locator('.qv-window[data-commenting="true"]').first().waitFor();
      const block = win.locator('[data-qv-block="/ui/children/1"]');
      await block.getByRole("button").first().click();
      const composer = win.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.waitFor();
      assert.equal(await composer.locator(".qv-html-crumb").first().textContent(), "폴더");
      await composer.getByLabel("커멘트").fill("폴더를 먼저 보여 주세요");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      await win.getByRole("button", { name: "커멘트 1", exact: true }).click();
      const card = page.getByRole("group", { name: "커멘트 1" });
      await card.getByText("폴더를 먼저 보여 주세요").waitFor();
      const target = await card.locator(".qv-comment-card-target").textContent();
      assert.match(target, /^폴더( |$)/);
      await shot("folder-comment");
      // the block stays a tree where it is stored
      const listed = await core(shell, { op: "comment.list", app_id: app.id });
      assert.equal(listed.items[0].anchor.normalized_type, "tree", JSON.stringify(listed.items[0].anchor));
    },
  },
  {
    name: "the focus ring of a list row's remove button shows whole, not cut at the list's edge",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-remove-ring",
        name: "뺄 목록",
        requires: { blocks: 36 },
        state: { items: [{ key: "a", title: "사과" }, { key: "b", title: "배" }], removed: null },
        ui: { type: "list", items: { state: "items" }, on_remove: { set_state: "removed" } },
      };
      const { win } = await importAndOpen(page, shell, app);
      const remove = win.getByRole("button", { name: "배 빼기" });
      await remove.waitFor();
      // the keyboard's way to the button, so the ring shows
      await win.getByRole("button", { name: "사과 빼기" }).focus();
      await page.keyboard.press("Tab");
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Tab");
      await until(async () => remove.evaluate((el) => el === document.activeElement && el.matches(":focus-visible")), "the ring on the remove button", 3000);
      const cut = await remove.evaluate((el) => {
        const s = getComputedStyle(el);
        const reach = parseFloat(s.outlineOffset) + parseFloat(s.outlineWidth);
        const r = el.getBoundingClientRect();
        const ring = { left: r.left - reach, top: r.top - reach, right: r.right + reach, bottom: r.bottom + reach };
        const out = [];
        for (let a = el.parentElement; a; a = a.parentElement) {
          const st = getComputedStyle(a);
          if (st.overflowX === "visible" && st.overflowY === "visible") continue;
          const b = a.getBoundingClientRect();
          if (ring.left < b.left - 0.5 || ring.right > b.right + 0.5 || ring.top < b.top - 0.5 || ring.bottom > b.bottom + 0.5) out.push(a.className + " " + JSON.stringify([ring, { l: b.left, r: b.right, t: b.top, b: b.bottom }]));
        }
        return { style: s.outlineStyle, out };
      });
      await shot("remove-ring");
      assert.notEqual(cut.style, "none", "a ring is drawn");
      assert.deepEqual(cut.out, [], "the ring is cut by " + cut.out.join("; "));
    },
  },
  {
    name: "a code block in the live Markdown editor shows no empty line where its hidden fences are, and shows them while it is edited",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-fences",
        name: "코드 적은 문서",
        requires: { blocks: 26, modules: { storage: 1 } },
        permissions: [],
        storage: { entries: [{ id: "page", key: "page", kind: "md", default: "앞 글\n\n```\n첫 줄\n둘째 줄\n```\n\n뒤 글\n", label: "문서", presentation: "hidden" }] },
        ui: { type: "markdown", document: { entry: "page" } },
      };
      const { win } = await importAndOpen(page, shell, app);
      const lines = win.locator(".cm-content .cm-line");
      await lines.filter({ hasText: "둘째 줄" }).waitFor();
      await lines.filter({ hasText: "뒤 글" }).click();
      const heights = () =>
        win.locator(".cm-content .cm-line.qv-live-code-block").evaluateAll((els) => els.map((el) => ({ text: el.textContent, height: el.getBoundingClientRect().height })));
      const code = await heights();
      assert.deepEqual(code.map((l) => l.text), ["", "첫 줄", "둘째 줄", ""], JSON.stringify(code));
      const lineHeight = code[1].height;
      await shot("fences-hidden");
      for (const fence of [code[0], code[3]]) assert.ok(fence.height < lineHeight / 2, "a hidden fence " + fence.height + " px high beside lines of " + lineHeight);
      // editing inside the block shows its fences as lines again
      await lines.filter({ hasText: "첫 줄" }).click();
      await until(async () => {
        const now = await heights();
        return now[0].text === "```" && now[0].height >= lineHeight * 0.9 && now[3].height >= lineHeight * 0.9;
      }, "the fences shown while the block is edited", 3000);
    },
  },
  {
    name: "a calendar an agent opens in its window leaves the person's focus in the field they type in",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        await boot(page, shell);
        const dates = { id: "e2e-agent-date", name: "날짜 고르기", requires: { blocks: 35 }, state: { day: "2026-03-04" }, ui: { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: { set_state: "day" } } };
        await agentUpload(agent, dates);
        const win = await openFromLauncher(page, dates.name);
        await shareWindow(win);
        const windowId = await win.getAttribute("data-window-id");
        const { win: notes } = await importAndOpen(page, shell, { id: "e2e-person-notes", name: "내 메모", requires: { blocks: 26 }, state: { text: "" }, ui: { type: "input", label: "메모", value: { state: "text" }, on_change: { set_state: "text" } } });
        const field = notes.getByRole("textbox", { name: "메모" });
        await field.click();
        await page.keyboard.type("가");
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r;
        }, "a read of the shared window");
        const button = numberOf(read.body.text, "단추", "날짜 선택");
        const clicked = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "click", target: button } });
        assert.equal(clicked.error, false, JSON.stringify(clicked.body));
        await page.locator(".qv-calendar-popup").waitFor();
        await shot("agent-calendar");
        assert.equal(await field.evaluate((el) => el === document.activeElement), true, "the focus stays in the person's field");
        await page.keyboard.type("나");
        await until(async () => (await field.inputValue()) === "가나", "the person's typing in their own field", 3000);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "a field holding its own buttons is named by its label alone, and a click on the label still reaches it",
    async run({ page, shell }) {
      await boot(page, shell);
      const fields = {
        id: "e2e-field-names",
        name: "단추 든 칸",
        requires: { blocks: 71 },
        state: { n: 5, q: "사과", day: "2026-03-07" },
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "input", kind: "number", spin: true, label: "수량", min: 0, max: 9, value: { state: "n" }, on_change: { set_state: "n" } },
            { type: "input", kind: "search", label: "찾기", value: { state: "q" }, on_change: { set_state: "q" } },
            { type: "input", kind: "date", label: "날짜", value: { state: "day" }, on_change: { set_state: "day" } },
          ],
        },
      };
      const { win } = await importAndOpen(page, shell, fields);
      // (the buttons inside the label element were read into the field's name: "수량 늘리기 줄이기")
      for (const [role, name] of [
        ["spinbutton", "수량"],
        ["searchbox", "찾기"],
        ["textbox", "날짜"],
      ]) {
        const field = win.getByRole(role, { name, exact: true });
        assert.equal(await field.count(), 1, role + " named " + name + " in:\n" + (await win.locator(".qv-window-content").ariaSnapshot()));
        await win.locator(".qv-field-label", { hasText: name }).click();
        await until(() => field.evaluate((el) => el === document.activeElement), "the focus in " + name + " after a click on its label");
      }
      // the buttons keep their own names and their work: the spin button steps the stored value
      await win.getByRole("button", { name: "늘리기", exact: true }).click();
      await until(async () => (await windowState(shell, fields.id)).n === 6, "the stepped value in the window state");
      await win.getByRole("button", { name: "지우기", exact: true }).click();
      await until(async () => (await windowState(shell, fields.id)).q === "", "the cleared search in the window state");
    },
  },
  {
    name: "Enter and Space on the calendar's month buttons turn the month and choose nothing; Enter on a day chooses it",
    async run({ page, shell }) {
      await boot(page, shell);
      const app = {
        id: "e2e-calendar-months",
        name: "달 넘기기",
        requires: { blocks: 71 },
        state: { day: "2026-03-15" },
        ui: { type: "input", kind: "date", label: "날짜", min: "2026-02-10", max: "2026-04-20", value: { state: "day" }, on_change: { set_state: "day" } },
      };
      const { win } = await importAndOpen(page, shell, app);
      await win.getByRole("button", { name: "날짜 선택" }).click();
      const calendar = page.getByRole("dialog", { name: "날짜" });
      await calendar.waitFor();
      const heading = calendar.locator(".qv-calendar-heading");
      const before = await heading.textContent();
      const focusedDay = () => page.evaluate(() => document.activeElement?.getAttribute("data-date") ?? null);
      // (they chose the focused date instead: the popup closed with the day unchanged)
      for (const [button, key] of [
        ["이전 달", "Enter"],
        ["다음 달", " "],
        ["다음 달", "Enter"],
      ]) {
        await calendar.getByRole("button", { name: button }).focus();
        const shown = await heading.textContent();
        await page.keyboard.press(key === " " ? "Space" : key);
        await until(async () => (await heading.textContent()) !== shown, "another month after " + key + " on " + button, 5000);
        assert.equal(await calendar.count(), 1, "the calendar stays open");
      }
      assert.notEqual(await heading.textContent(), before);
      assert.equal((await windowState(shell, app.id)).day, "2026-03-15");
      assert.equal(await focusedDay(), "2026-04-15");
      await page.keyboard.press("Enter");
      await until(async () => (await windowState(shell, app.id)).day === "2026-04-15", "the chosen day in the window state");
      await calendar.waitFor({ state: "hidden" });
    },
  },
  {
    name: "a typed text committed by Tab out of an open option list, or by Enter with a submit action, reaches the app once when the field is then left",
    async run({ page, shell }) {
      await boot(page, shell);
      const sent = (field, key) => [{ set_state: field, value: { expr: "$event" } }, { set_state: key, value: { expr: "$append($state." + key + ", [$event])" } }];
      const app = {
        id: "e2e-sent-once",
        name: "한 번만",
        requires: { blocks: 71 },
        state: { city: "", memo: "", listed: [], submitted: [], done: 0 },
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "input", label: "도시", options: ["Seoul", "Busan"], value: { state: "city" }, on_change: sent("city", "listed") },
            { type: "input", label: "메모", value: { state: "memo" }, on_change: sent("memo", "submitted"), on_submit: [{ set_state: "done", value: { expr: "$state.done + 1" } }] },
            // its action runs once every pending text of the window has been sent and answered
            { type: "button", label: "확인", on_click: [{ set_state: "done", value: { expr: "$state.done + 1" } }] },
          ],
        },
      };
      const { win } = await importAndOpen(page, shell, app);
      // (each used to be sent twice: by the commit and again by the leaving field, before the first was answered)
      for (const [label, leave, key] of [
        ["도시", "Tab", "listed"],
        ["메모", "Enter", "submitted"],
      ]) {
        const field = win.getByRole(label === "도시" ? "combobox" : "textbox", { name: label, exact: true });
        await field.click();
        await page.keyboard.type("ab");
        await page.keyboard.press(leave);
        if (leave === "Enter") await page.keyboard.press("Tab");
        const done = (await windowState(shell, app.id)).done;
        await win.getByRole("button", { name: "확인" }).click();
        await until(async () => (await windowState(shell, app.id)).done > done, "the button's action after the sends");
        assert.deepEqual((await windowState(shell, app.id))[key], ["ab"], label);
      }
    },
  },
];
