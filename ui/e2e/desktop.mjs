// End-to-end cases of the desktop's keyboard focus and touch input.
import assert from "node:assert/strict";
import { agentUpload, boot, connectAgent, core, openFromLauncher, until } from "./helpers.mjs";

// A form app: two text fields kept in window state.
const formApp = (id, name, labels) => ({
  id,
  name,
  requires: { blocks: 26 },
  permissions: [],
  state: Object.fromEntries(labels.map((_, i) => ["f" + i, ""])),
  ui: {
    type: "stack",
    direction: "column",
    children: labels.map((label, i) => ({ type: "input", label, value: { state: "f" + i }, on_change: [{ set_state: "f" + i, value: { expr: "$event" } }] })),
  },
});

// the name of the focused field: its label's text
const focusedLabel = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const label = el.labels?.[0];
    return el.getAttribute("aria-label") ?? (label ? (label.querySelector(".qv-field-label") ?? label).textContent.trim() : el.tagName);
  });

export const tests = [
  {
    name: "an agent asking quickly and often to open apps gets one window for each app, raised again",
    async run({ page, shell }) {
      await boot(page, shell);
      const agent = await connectAgent(shell);
      try {
        const ids = ["quick-a", "quick-b", "quick-c"];
        for (const id of ids) await agentUpload(agent, formApp(id, "빠른 " + id.slice(-1), ["칸"]));
        // five calls for one app at once, then three apps three times each, interleaved
        await Promise.all(Array.from({ length: 5 }, () => agent.call("open_app", { app_id: "quick-a" })));
        await Promise.all(ids.flatMap((id) => [id, id, id]).map((id) => agent.call("open_app", { app_id: id })));
        const counts = async () => {
          const windows = (await core(shell, { op: "state.get" })).snapshot.shared.windows;
          return ids.map((id) => windows.filter((w) => w.app_id === id).length);
        };
        await until(async () => (await counts()).every((n) => n >= 1), "a window of each app");
        // whatever was still on its way has landed by now
        await page.waitForTimeout(1500);
        assert.deepEqual(await counts(), [1, 1, 1]);
        assert.equal(await page.locator(".qv-window").count(), 3);
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "one request of an agent to open an app opens one window however many pages show the desktop",
    async run({ page, context, shell }) {
      await boot(page, shell);
      const other = await context.newPage();
      await boot(other, shell);
      const agent = await connectAgent(shell);
      try {
        await agentUpload(agent, formApp("twice-seen", "두 쪽", ["칸"]));
        const opened = await agent.call("open_app", { app_id: "twice-seen" });
        assert.equal(opened.error, false, JSON.stringify(opened.body));
        const windowsOf = async () => (await core(shell, { op: "state.get" })).snapshot.shared.windows.filter((w) => w.app_id === "twice-seen");
        await until(async () => (await windowsOf()).length >= 1, "a window of the app");
        // whatever either page still had on its way has landed by now
        await page.waitForTimeout(1500);
        assert.equal((await windowsOf()).length, 1);
        for (const p of [page, other]) await until(async () => (await p.locator(".qv-window").count()) === 1, "one window on each page");
        // a person opening another one on purpose still gets it
        await openFromLauncher(other, "두 쪽");
        await until(async () => (await windowsOf()).length === 2, "a second window opened by hand");
        for (const p of [page, other]) await until(async () => (await p.locator(".qv-window").count()) === 2, "both windows on each page");
      } finally {
        await agent.close();
        await other.close();
      }
    },
  },
  {
    name: "a window raised by the mouse while focus rests on the page takes it back on its last field, or its first one when that is gone",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const letterApp = {
        ...formApp("e2e-letter2", "편지", ["받는 사람", "본문"]),
        state: { f0: "", f1: "", body: true },
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "input", label: "받는 사람", value: { state: "f0" }, on_change: [{ set_state: "f0", value: { expr: "$event" } }] },
            { type: "when", value: { state: "body" }, child: { type: "input", label: "본문", value: { state: "f1" }, on_change: [{ set_state: "f1", value: { expr: "$event" } }] } },
          ],
        },
      };
      for (const app of [letterApp, formApp("e2e-memo2", "쪽지", ["쪽지 내용"])]) assert.equal((await core(shell, { op: "app.import", definition_json: JSON.stringify(app) })).op, "app.import");
      const letter = await openFromLauncher(page, "편지");
      await letter.getByLabel("본문").click();
      await openFromLauncher(page, "쪽지");
      await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus on the second window");
      // side by side, so that either title can be pressed
      const windows = (await core(shell, { op: "state.get" })).snapshot.shared.windows;
      const idOf = (appId) => windows.find((w) => w.app_id === appId).id;
      const letterId = idOf("e2e-letter2");
      await core(shell, { op: "window.set_rect", window_id: letterId, rect: { x: 40, y: 80, width: 400, height: 300 } });
      await core(shell, { op: "window.set_rect", window_id: idOf("e2e-memo2"), rect: { x: 480, y: 80, width: 400, height: 300 } });
      await until(async () => (await letter.boundingBox())?.width < 420, "the windows side by side");
      const title = letter.locator(".qv-window-title");
      const raise = async () => {
        await page.evaluate(() => document.activeElement?.blur());
        await title.click();
      };
      await raise();
      await until(async () => (await focusedLabel(page)) === "본문", "focus back on the field last used");
      // the field last used goes away while the other window is on top
      const memo = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: "쪽지" }) }).first();
      await memo.locator(".qv-window-title").click();
      assert.equal((await core(shell, { op: "window.patch_state", window_id: letterId, patch: { body: false } })).op, "window.patch_state");
      await letter.getByLabel("본문").waitFor({ state: "detached" });
      await raise();
      await until(async () => (await focusedLabel(page)) === "받는 사람", "focus on the first field");
      await shot("focus-raised-by-mouse");
    },
  },
  {
    name: "a button that turns disabled when pressed hands keyboard focus to its window's first field",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const app = {
        id: "e2e-once",
        name: "한 번",
        requires: { blocks: 26 },
        permissions: [],
        state: { done: false, note: "" },
        ui: {
          type: "stack",
          direction: "column",
          children: [
            { type: "input", label: "메모", value: { state: "note" }, on_change: [{ set_state: "note", value: { expr: "$event" } }] },
            { type: "button", label: "한 번만", disabled: { state: "done" }, on_click: [{ set_state: "done", value: true }] },
          ],
        },
      };
      assert.equal((await core(shell, { op: "app.import", definition_json: JSON.stringify(app) })).op, "app.import");
      const win = await openFromLauncher(page, "한 번");
      const once = win.getByRole("button", { name: "한 번만" });
      await until(async () => (await focusedLabel(page)) === "메모", "focus on the new window's field");
      await page.keyboard.press("Tab");
      await until(async () => once.evaluate((el) => document.activeElement === el), "focus on the button");
      await page.keyboard.press("Enter");
      await until(async () => once.isDisabled(), "the button turned disabled");
      await until(async () => (await focusedLabel(page)) === "메모", "focus handed to the field");
      await page.keyboard.type("다음");
      assert.equal(await win.getByLabel("메모").inputValue(), "다음");
      await shot("focus-after-disabled");
    },
  },
  {
    name: "with reduced motion the spinners stop and the indeterminate progress bar stands still",
    async run({ page, shell }) {
      await boot(page, shell);
      const names = () =>
        page.evaluate(() => {
          const box = document.createElement("div");
          box.innerHTML =
            '<span class="qv-button-progress"></span><span class="qv-settings-spinner"></span>' +
            '<div class="qv-data-progress is-indeterminate"><div class="qv-data-progress-value"></div></div>';
          document.body.append(box);
          const out = [".qv-button-progress", ".qv-settings-spinner", ".qv-data-progress-value"].map((s) => getComputedStyle(box.querySelector(s)).animationName);
          box.remove();
          return out;
        });
      await page.emulateMedia({ reducedMotion: "no-preference" });
      assert.deepEqual(await names(), ["qv-button-spin", "qv-settings-spin", "qv-progress-indeterminate"]);
      await page.emulateMedia({ reducedMotion: "reduce" });
      assert.deepEqual(await names(), ["none", "none", "none"]);
      await page.emulateMedia({ reducedMotion: "no-preference" });
    },
  },
  {
    name: "where the backdrop cannot be blurred, the window body, popovers and dialogs are more opaque in either colour scheme",
    async run({ page, shell }) {
      await boot(page, shell);
      // the browser here blurs, so the page's own rules for a browser that cannot are put in place of their condition
      const unwrapped = await page.evaluate(() => {
        let count = 0;
        for (const sheet of document.styleSheets) {
          for (let i = sheet.cssRules.length - 1; i >= 0; i--) {
            const rule = sheet.cssRules[i];
            if (!(rule instanceof CSSSupportsRule) || !rule.conditionText.includes("backdrop-filter")) continue;
            const inner = [...rule.cssRules].map((r) => r.cssText);
            sheet.deleteRule(i);
            inner.reverse().forEach((text) => sheet.insertRule(text, i));
            count++;
          }
        }
        return count;
      });
      assert.ok(unwrapped > 0, "the page has rules for a browser without backdrop blur");
      const tokens = () =>
        page.evaluate(() => {
          const style = getComputedStyle(document.documentElement);
          return ["--qv-material-window-body", "--qv-material-popover", "--qv-material-dialog"].map((name) => style.getPropertyValue(name).trim());
        });
      await page.emulateMedia({ colorScheme: "light" });
      assert.deepEqual(await tokens(), ["rgb(251 250 251 / 80%)", "rgb(249 244 249 / 95%)", "rgb(248 242 249 / 95%)"]);
      await page.emulateMedia({ colorScheme: "dark" });
      assert.deepEqual(await tokens(), ["rgb(39 32 45 / 88%)", "rgb(65 51 76 / 95%)", "rgb(65 51 76 / 95%)"]);
      await page.emulateMedia({ colorScheme: "light" });
    },
  },
  {
    name: "keyboard focus comes back to the field last used in a window when the window is raised again",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      for (const app of [formApp("e2e-letter", "편지", ["받는 사람", "본문"]), formApp("e2e-memo", "쪽지", ["쪽지 내용"])]) {
        const r = await core(shell, { op: "app.import", definition_json: JSON.stringify(app) });
        assert.equal(r.op, "app.import", JSON.stringify(r));
      }
      // an empty second desktop to leave to later
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      const letter = await openFromLauncher(page, "편지");
      // a new top window takes focus on its first field
      await until(async () => (await focusedLabel(page)) === "받는 사람", "focus on the new window's first field");
      await letter.getByLabel("본문").click();
      await page.keyboard.type("안녕하세요");
      await openFromLauncher(page, "쪽지");
      await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus on the second window's field");
      await page.keyboard.type("장보기");

      // switching windows with the keyboard hands focus back to where it was in each window
      await page.keyboard.press("Control+Alt+PageDown");
      await until(async () => (await focusedLabel(page)) === "본문", "focus back on the first window's body field");
      await page.keyboard.type(" 반갑습니다");
      assert.equal(await letter.getByLabel("본문").inputValue(), "안녕하세요 반갑습니다");
      await page.keyboard.press("Control+Alt+PageDown");
      await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus back on the second window's field");

      // to an empty desktop: keys typed there reach no hidden window; back again, focus is where it was
      const memo = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: "쪽지" }) }).first();
      await page.keyboard.press("Control+Alt+ArrowRight");
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await memo.waitFor({ state: "hidden" });
      await new Promise((r) => setTimeout(r, 300));
      await page.keyboard.type("xyz");
      await page.keyboard.press("Control+Alt+ArrowLeft");
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus back after the desktop round trip");
      await page.keyboard.type("!");
      assert.equal(await memo.getByLabel("쪽지 내용").inputValue(), "장보기!");
      assert.equal(await letter.getByLabel("본문").inputValue(), "안녕하세요 반갑습니다");

      await shot("focus-kept");
    },
  },
  {
    name: "keyboard focus follows desktop switches and comes back to the first desktop's window",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      for (const app of [formApp("e2e-letter", "편지", ["받는 사람", "본문"]), formApp("e2e-memo", "쪽지", ["쪽지 내용"])]) {
        const r = await core(shell, { op: "app.import", definition_json: JSON.stringify(app) });
        assert.equal(r.op, "app.import", JSON.stringify(r));
      }
      const letter = await openFromLauncher(page, "편지");
      await letter.getByLabel("본문").click();
      await page.keyboard.type("첫 줄");
      // a new desktop is shown at once; another window is opened and written in there
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await letter.waitFor({ state: "hidden" });
      const memo = await openFromLauncher(page, "쪽지");
      await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus on the second desktop's window");
      await page.keyboard.type("장보기");
      assert.equal(await memo.getByLabel("쪽지 내용").inputValue(), "장보기");

      // back and forth: each desktop's window gets the keys again, the hidden one never does
      for (let round = 0; round < 2; round++) {
        await page.keyboard.press("Control+Alt+ArrowLeft");
        await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
        await until(async () => (await focusedLabel(page)) === "본문", "focus back on the first desktop's window");
        await page.keyboard.type("+");
        await page.keyboard.press("Control+Alt+ArrowRight");
        await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
        await until(async () => (await focusedLabel(page)) === "쪽지 내용", "focus back on the second desktop's window");
        // a late focus move into the hidden window would take these keys
        await new Promise((r) => setTimeout(r, 300));
        await page.keyboard.type("-");
      }
      assert.equal(await memo.getByLabel("쪽지 내용").inputValue(), "장보기--");
      await page.keyboard.press("Control+Alt+ArrowLeft");
      await until(async () => (await focusedLabel(page)) === "본문", "focus back on the first desktop's window");
      assert.equal(await letter.getByLabel("본문").inputValue(), "첫 줄++");
      await shot("focus-desktops");
    },
  },
  {
    name: "removing a list item with its remove button hands focus to the remove button now in its place",
    async run({ page, shell }) {
      await boot(page, shell);
      const app = {
        id: "e2e-chores",
        name: "집안일",
        requires: { blocks: 36 },
        permissions: [],
        state: { items: ["빨래", "설거지", "청소"] },
        ui: {
          type: "list",
          items: { expr: "$map($state.items, function($t) { {'key': $t, 'title': $t} })" },
          on_remove: [{ set_state: "items", value: { expr: "$filter($state.items, function($t) { $t != $event })" } }],
        },
      };
      const r = await core(shell, { op: "app.import", definition_json: JSON.stringify(app) });
      assert.equal(r.op, "app.import", JSON.stringify(r));
      const win = await openFromLauncher(page, "집안일");
      const removes = win.locator(".qv-list-item .qv-list-remove");
      await until(async () => (await removes.count()) === 3, "three items");
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? null);
      // the middle one: the next item moves up into its place and its remove button takes focus
      await win.getByRole("button", { name: "설거지 빼기" }).click();
      await until(async () => (await removes.count()) === 2, "the item to go");
      await until(async () => (await focused()) === "청소 빼기", "focus on the next item's remove button");
      // the last one: the item before it
      await page.keyboard.press("Enter");
      await until(async () => (await removes.count()) === 1, "the last item to go");
      await until(async () => (await focused()) === "빨래 빼기", "focus on the remove button of the item left");
      assert.deepEqual(await win.locator(".qv-list-item").evaluateAll((els) => els.map((e) => e.getAttribute("data-list-index"))), ["0"]);
    },
  },
  {
    name: "apps show their own icons in the launcher, on the desktop, in the taskbar and the title bar; others a letter tile",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const r = await core(shell, { op: "app.import", definition_json: JSON.stringify(formApp("e2e-letter", "편지", ["본문"])) });
      assert.equal(r.op, "app.import", JSON.stringify(r));
      // a declared icon is drawn from the core's picture: a mask in the text colour or an image, never a letter tile
      const drawn = (locator) =>
        locator.evaluate((el) => (el.querySelector(".qv-icon-mask, img.qv-app-icon") ? "icon" : el.querySelector(".qv-app-letter-tile") ? "letter" : "other"));
      await page.getByRole("button", { name: /^앱 열기/ }).click();
      const launcher = page.getByRole("dialog", { name: "앱 열기" });
      const calculatorTile = launcher.getByRole("button", { name: "계산기" });
      await until(async () => (await drawn(calculatorTile)) === "icon", "the calculator's own icon in the launcher");
      assert.equal(await drawn(launcher.getByRole("button", { name: "편지" })), "letter");
      await shot("launcher-icons");
      await calculatorTile.click({ button: "right" });
      await page.getByRole("menuitem", { name: "바탕화면에 추가" }).click();
      const desktopIcon = page.locator(".qv-desktop-icon-grid [data-app-id='calculator']");
      await until(async () => (await desktopIcon.count()) === 1 && (await drawn(desktopIcon)) === "icon", "the calculator's icon on the desktop");
      await desktopIcon.dblclick();
      await openFromLauncher(page, "편지");
      const calculatorButton = page.locator(".qv-taskbar-window", { hasText: "계산기" });
      await until(async () => (await drawn(calculatorButton)) === "icon", "the calculator's icon in the taskbar");
      assert.equal(await drawn(page.locator(".qv-taskbar-window", { hasText: "편지" })), "letter");
      const calculatorWindow = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: "계산기" }) }).first();
      assert.equal(await drawn(calculatorWindow.locator(".qv-window-titlebar").first()), "icon");
      await shot("taskbar-icons");
    },
  },
  {
    name: "a long touch press on a taskbar button opens its menu and the click after it is not delivered",
    async run({ page, context, shell }) {
      await boot(page, shell);
      await openFromLauncher(page, "계산기");
      const button = page.locator(".qv-taskbar-window", { hasText: "계산기" });
      await until(async () => (await button.getAttribute("data-state")) === "active", "the calculator on top");
      const box = await button.boundingBox();
      const x = box.x + box.width / 2;
      const y = box.y + box.height / 2;
      const cdp = await context.newCDPSession(page);
      await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
      await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [{ x, y }] });
      await page.getByRole("menu").waitFor({ timeout: 3000 });
      await new Promise((r) => setTimeout(r, 100));
      await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
      await new Promise((r) => setTimeout(r, 400));
      // a delivered click would have minimised the top window
      assert.equal(await button.getAttribute("data-state"), "active");
      assert.ok(await page.getByRole("menu").isVisible());
      await page.keyboard.press("Escape");
    },
  },
  {
    name: "the desktop icons' rows follow the tallest tile, also when it goes",
    async run({ page, shell }) {
      await boot(page, shell);
      const long = "이름이 아주 길어서 바탕화면 아이콘 아래에서 여러 줄로 접히는 앱";
      for (const [id, name] of [["e2e-short", "짧음"], ["e2e-long", long]]) {
        const r = await core(shell, { op: "app.import", definition_json: JSON.stringify(formApp(id, name, ["본문"])) });
        assert.equal(r.op, "app.import", JSON.stringify(r));
      }
      const desktop = (await core(shell, { op: "state.get" })).snapshot.shared.desktops[0].id;
      for (const app of ["e2e-short", "e2e-long"]) await core(shell, { op: "desktop.shortcut.add", desktop_id: desktop, app_id: app });
      const grid = page.locator(".qv-desktop-icon-grid");
      const tile = (id) => grid.locator(`[data-app-id='${id}']`);
      await until(async () => (await tile("e2e-long").count()) === 1 && (await tile("e2e-short").count()) === 1, "both icons");
      // the height a tile takes by itself: not stretched by its row, for a moment
      const natural = (id) =>
        tile(id).evaluate((el) => {
          el.style.alignSelf = "start";
          const h = Math.ceil(el.getBoundingClientRect().height);
          el.style.alignSelf = "";
          return h;
        });
      const rows = () => grid.evaluate((el) => el.style.gridAutoRows);
      const tall = await natural("e2e-long");
      const short = await natural("e2e-short");
      assert.ok(tall > short, `a long name makes a taller tile (${tall} > ${short})`);
      await until(async () => (await rows()) === tall + "px", "rows as high as the long name's tile");
      const shortcut = (await core(shell, { op: "state.get" })).snapshot.shared.desktop_shortcuts.find((x) => x.app_id === "e2e-long");
      await core(shell, { op: "desktop.shortcut.remove", shortcut_id: shortcut.id });
      await until(async () => (await tile("e2e-long").count()) === 0, "the long icon gone");
      await until(async () => (await rows()) === short + "px", `rows as high as the short name's tile (${short}px)`, 5_000).catch(async (e) => {
        throw new Error(e.message + ", not " + (await rows()));
      });
    },
  },
  {
    name: "a desktop icon dragged with the mouse lands in the cell it is dropped on; a 3 px press is a click",
    async run({ page, shell }) {
      await boot(page, shell);
      const desktop = (await core(shell, { op: "state.get" })).snapshot.shared.desktops[0].id;
      await core(shell, { op: "desktop.shortcut.add", desktop_id: desktop, app_id: "calculator" });
      const icon = page.locator(".qv-desktop-icon-grid [data-app-id='calculator']");
      await icon.waitFor();
      const stored = async () => (await core(shell, { op: "state.get" })).snapshot.shared.desktop_shortcuts.find((x) => x.app_id === "calculator");
      const start = await stored();
      const box = await icon.boundingBox();
      const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
      // a press that moves 3 px selects the icon and moves nothing
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 3, y, { steps: 3 });
      await page.mouse.up();
      assert.equal(await icon.getAttribute("aria-pressed"), "true");
      // two columns to the right and one row down
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + 2 * (box.width + 4), y + box.height + 4, { steps: 8 });
      await page.mouse.up();
      await until(async () => {
        const s = await stored();
        return s.column === start.column + 2 && s.row === start.row + 1;
      }, "the icon's new cell in the core");
      await until(async () => (await icon.getAttribute("data-column")) === String(start.column + 2), "the icon drawn in its new cell");
      assert.equal(await icon.evaluate((el) => el.style.transform), "");
    },
  },
  {
    name: "the light sheen over the wallpaper is drawn in light mode only, whether dark mode is chosen or follows the system",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const sheen = () => page.locator(".app-root").evaluate((el) => getComputedStyle(el).backgroundImage.includes("linear-gradient"));
      // the system's scheme, the theme setting, whether the sheen shows
      const cases = [
        ["light", "system", true],
        ["dark", "system", false],
        ["light", "dark", false],
        ["dark", "light", true],
      ];
      for (const [scheme, theme, shown] of cases) {
        await page.emulateMedia({ colorScheme: scheme });
        const set = await core(shell, { op: "theme.set", theme });
        assert.equal(set.op, "theme.set", JSON.stringify(set));
        await until(async () => (await page.evaluate(() => document.documentElement.dataset.qvTheme ?? "system")) === theme, "the page on the theme " + theme);
        assert.equal(await sheen(), shown, `system ${scheme}, theme ${theme}`);
        await shot(`sheen-${scheme}-${theme}`);
      }
      await page.emulateMedia({ colorScheme: "light" });
    },
  },
  {
    name: "on a touch screen a window's resize handles are wider, corners 24 px square just outside the frame",
    hasTouch: true,
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await core(shell, { op: "app.import", definition_json: JSON.stringify(formApp("e2e-touch-frame", "손 창", ["이름"])) });
      const win = await openFromLauncher(page, "손 창");
      const frame = await win.locator(".qv-window-frame").boundingBox();
      const box = (edge) => win.locator(".qv-window-resize-" + edge).boundingBox();
      for (const corner of ["north-east", "north-west", "south-east", "south-west"]) {
        const b = await box(corner);
        assert.deepEqual([b.width, b.height], [24, 24], corner);
        const outside = (corner.startsWith("north") ? b.y + b.height <= frame.y + 0.5 : b.y >= frame.y + frame.height - 0.5) && (corner.endsWith("west") ? b.x + b.width <= frame.x + 0.5 : b.x >= frame.x + frame.width - 0.5);
        assert.ok(outside, `${corner} ${JSON.stringify(b)} lies outside the frame ${JSON.stringify(frame)}`);
      }
      assert.equal((await box("east")).width, 16, "an edge is 16 px wide");
      assert.equal((await box("north")).height, 16, "an edge is 16 px high");
      // a drag on the south-east corner still resizes
      const corner = await box("south-east");
      await page.mouse.move(corner.x + 12, corner.y + 12);
      await page.mouse.down();
      await page.mouse.move(corner.x - 88, corner.y - 48, { steps: 4 });
      await page.mouse.up();
      await until(async () => {
        const after = await win.locator(".qv-window-frame").boundingBox();
        return Math.round(frame.width - after.width) === 100 && Math.round(frame.height - after.height) === 60;
      }, "the window 100 × 60 px smaller");
      await shot("touch-frame");
    },
  },
];
