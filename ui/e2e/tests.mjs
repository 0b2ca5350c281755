// The end-to-end cases. Each gets a fresh shell and page; `shot` keeps a screenshot as a test artifact.
import assert from "node:assert/strict";
import { boot, core, importAndOpen, importApp, openFromLauncher, snapshot, until as poll } from "./helpers.mjs";

// a check that throws (a page in the middle of a reload) counts as not yet
const until = (check, what, timeout = 10_000) => poll(check, what, timeout, { retryErrors: true });

/** Keeps the page's answers of operation `op` from the core (each answered as sent); the list fills as they come. */
async function answersTo(page, op) {
  const sent = [];
  await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
    const body = route.request().postDataJSON();
    if (body?.op !== op) return route.continue();
    sent.push(body);
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ op: body.op }) });
  });
  return sent;
}

async function windowRect(page) {
  return page.locator(".qv-window").first().evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
  });
}

export const tests = [
  {
    name: "outside the shell and without core the page only says it cannot reach the core",
    modes: ["browser"],
    async run({ page, shell }) {
      await page.goto(new URL(shell.pageUrl).origin + "/");
      await page.getByText("코어에 연결할 수 없습니다").waitFor();
      assert.equal(await page.locator(".qv-shell-bar").count(), 0);
      assert.equal(await page.locator(".qv-taskbar").count(), 0);
    },
  },
  {
    name: "boots to the desktop with the shell bar, the first workspace and desktop",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const s = await snapshot(shell);
      const ws = s.shared.workspaces[0];
      await page.locator(".qv-workspace-name", { hasText: ws.name }).waitFor();
      const desk = s.shared.desktops.find((d) => d.workspace_id === ws.id);
      await page.getByRole("button", { name: desk.name, pressed: true }).waitFor();
      await page.getByRole("toolbar", { name: "작업 표시줄" }).waitFor();
      await page.getByText("quorvellanta").first().waitFor();
      await shot("desktop-light");
    },
  },
  {
    name: "workspaces and desktops are created, renamed, switched and deleted",
    async run({ page, shell }) {
      await boot(page, shell);
      // a new desktop, switched to and renamed by double click
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2" }).waitFor();
      await page.getByRole("button", { name: "데스크톱 2" }).click();
      await until(async () => {
        const s = await snapshot(shell);
        const d = s.shared.desktops.find((x) => x.name === "데스크톱 2");
        return d && Object.values(s.device.active_desktop_ids).includes(d.id);
      }, "desktop 2 to be active");
      await page.getByRole("button", { name: "데스크톱 2" }).dblclick();
      const input = page.getByRole("textbox", { name: "데스크톱 이름" });
      await input.fill("보고서");
      await input.press("Enter");
      await page.getByRole("button", { name: "보고서", pressed: true }).waitFor();
      // delete it from its context menu
      await page.getByRole("button", { name: "보고서" }).click({ button: "right" });
      await page.getByRole("menuitem", { name: "지우기" }).click();
      await until(async () => !(await snapshot(shell)).shared.desktops.some((d) => d.name === "보고서"), "the desktop to go");
      // the only desktop cannot be deleted
      await page.locator(".qv-desktop-tab").first().click({ button: "right" });
      assert.equal(await page.getByRole("menuitem", { name: "지우기" }).isDisabled(), true);
      await page.keyboard.press("Escape");
      // a new workspace starts renaming; rename, switch back and delete
      await page.locator(".qv-workspace-control button").click();
      await page.getByRole("menuitem", { name: "새 작업" }).click();
      const wsInput = page.getByRole("textbox", { name: "작업 이름" });
      await wsInput.waitFor();
      await wsInput.fill("기획");
      await wsInput.press("Enter");
      await page.locator(".qv-workspace-name", { hasText: "기획" }).waitFor();
      await until(async () => (await snapshot(shell)).shared.workspaces.some((w) => w.name === "기획"), "the renamed workspace");
      await page.locator(".qv-workspace-control button").click();
      await page.getByRole("menuitem", { name: "지우기" }).click();
      await until(async () => !(await snapshot(shell)).shared.workspaces.some((w) => w.name === "기획"), "the workspace to go");
      await page.locator(".qv-workspace-control button").click();
      assert.equal(await page.getByRole("menuitem", { name: "지우기" }).isDisabled(), true);
    },
  },
  {
    name: "an app opens from the launcher and from a desktop icon with its place, title and taskbar button",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await openFromLauncher(page, "계산기");
      await page.getByRole("button", { name: "계산기", exact: true }).and(page.locator(".qv-taskbar-window")).waitFor();
      const r = await windowRect(page);
      const area = await page.locator(".qv-desktop-area").boundingBox();
      assert.equal(r.x - Math.round(area.x), 48);
      assert.equal(r.y - Math.round(area.y), 48);
      const s = await snapshot(shell);
      assert.equal(s.shared.windows.length, 1);
      assert.deepEqual([s.shared.windows[0].rect.x, s.shared.windows[0].rect.y], [48, 48]);
      // a desktop icon from the launcher's tile menu, then a double click opens a second window
      await page.getByRole("button", { name: "창 최소화", exact: true }).click();
      await page.locator(".qv-window[data-minimized='true']").waitFor({ state: "attached" });
      await page.getByRole("button", { name: /^앱 열기/ }).click();
      await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: "날씨" }).click({ button: "right" });
      // the tiles of the launcher and of the desktop name their app in the tile's name element
      assert.equal(await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: "날씨" }).locator(".qv-icon-tile-name").textContent(), "날씨");
      await page.getByRole("menuitem", { name: "바탕화면에 추가" }).click();
      const icon = page.locator(".qv-desktop-icons .qv-icon-tile", { hasText: "날씨" });
      await icon.waitFor();
      assert.equal(await icon.locator(".qv-icon-tile-name").textContent(), "날씨");
      await icon.dblclick();
      await page.locator(".qv-window-title", { hasText: "날씨" }).waitFor();
      await until(async () => (await snapshot(shell)).shared.windows.length === 2, "two windows");
      const second = (await snapshot(shell)).shared.windows.find((w) => w.app_id === "weather");
      assert.deepEqual([second.rect.x, second.rect.y], [80, 80]);
      await shot("two-windows");
    },
  },
  {
    name: "dragging the title bar moves the window and the place survives a reload",
    async run({ page, shell }) {
      await boot(page, shell);
      await openFromLauncher(page, "계산기");
      const title = page.locator(".qv-window-titlebar").first();
      const box = await title.boundingBox();
      await page.mouse.move(box.x + 100, box.y + 20);
      await page.mouse.down();
      await page.mouse.move(box.x + 180, box.y + 50, { steps: 5 });
      await page.mouse.up();
      await until(async () => (await snapshot(shell)).shared.windows[0].rect.x === 128, "the new place in the core");
      const stored = (await snapshot(shell)).shared.windows[0].rect;
      assert.deepEqual([stored.x, stored.y], [128, 78]);
      await page.reload();
      await page.locator(".qv-window").first().waitFor();
      const area = await page.locator(".qv-desktop-area").boundingBox();
      const r = await windowRect(page);
      assert.deepEqual([r.x - Math.round(area.x), r.y - Math.round(area.y)], [128, 78]);
      // a drag beyond the right edge stops at the work area's edge
      const t2 = await page.locator(".qv-window-titlebar").first().boundingBox();
      await page.mouse.move(t2.x + 100, t2.y + 20);
      await page.mouse.down();
      await page.mouse.move(t2.x + 2000, t2.y + 20, { steps: 4 });
      await page.mouse.up();
      const after = await windowRect(page);
      assert.equal(after.x + after.width, Math.round(area.x + area.width) - 12);
    },
  },
  {
    name: "resizing stops at the minimum size",
    async run({ page, shell }) {
      await boot(page, shell);
      await openFromLauncher(page, "계산기");
      const handle = page.locator(".qv-window-resize-south-east").first();
      const h = await handle.boundingBox();
      await page.mouse.move(h.x + 6, h.y + 6);
      await page.mouse.down();
      await page.mouse.move(h.x - 900, h.y - 900, { steps: 5 });
      await page.mouse.up();
      await until(async () => (await snapshot(shell)).shared.windows[0].rect.width === 360, "the minimum width in the core");
      const rect = (await snapshot(shell)).shared.windows[0].rect;
      assert.deepEqual([rect.x, rect.y, rect.width, rect.height], [48, 48, 360, 240]);
    },
  },
  {
    name: "maximise, minimise to the taskbar and restore",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await openFromLauncher(page, "계산기");
      await page.getByRole("button", { name: "창 최대화", exact: true }).click();
      await page.locator(".qv-window[data-maximized='true']").waitFor();
      assert.equal(await page.locator(".qv-window-resize").count(), 0);
      const area = await page.locator(".qv-desktop-area").boundingBox();
      const r = await windowRect(page);
      assert.equal(r.width, Math.round(area.width) - 24);
      await page.getByRole("button", { name: "이전 크기로 복원" }).click();
      await page.locator(".qv-window[data-maximized='false']").waitFor();
      await page.getByRole("button", { name: "창 최소화", exact: true }).click();
      await page.locator(".qv-window[data-minimized='true']").waitFor({ state: "attached" });
      const button = page.locator(".qv-taskbar-window", { hasText: "계산기" });
      await until(async () => (await button.getAttribute("data-state")) === "minimized", "the minimised taskbar button");
      assert.equal(await page.getByRole("button", { name: "모든 창 최소화" }).isDisabled(), true);
      await shot("minimized");
      await button.click();
      await page.locator(".qv-window[data-minimized='false']").waitFor();
      await until(async () => (await button.getAttribute("data-state")) === "active", "the active taskbar button");
      // clicking the active window's button minimises it
      await button.click();
      await page.locator(".qv-window[data-minimized='true']").waitFor({ state: "attached" });
      await page.getByRole("button", { name: "모든 창 다시 열기" }).click();
      await page.locator(".qv-window[data-minimized='false']").waitFor();
    },
  },
  {
    name: "the shell shortcuts switch desktops",
    async run({ page, shell }) {
      await boot(page, shell);
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2" }).waitFor();
      const active = async () => {
        const s = await snapshot(shell);
        const ws = s.device.active_workspace_id;
        return s.shared.desktops.find((d) => d.id === s.device.active_desktop_ids[ws])?.name;
      };
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      await until(async () => (await active()) === "데스크톱 1", "desktop 1 active");
      // The page steps from the desktop it shows: press the keys once it shows the one the core made active.
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await page.keyboard.press("Control+Alt+ArrowRight");
      await until(async () => (await active()) === "데스크톱 2", "desktop 2 after Ctrl+Alt+→");
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await page.keyboard.press("Control+Alt+ArrowRight");
      await until(async () => (await active()) === "데스크톱 1", "wrap around to desktop 1");
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await page.keyboard.press("Control+Alt+ArrowLeft");
      await until(async () => (await active()) === "데스크톱 2", "desktop 2 after Ctrl+Alt+←");
    },
  },
  {
    name: "the settings window changes the theme and the page follows it",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const background = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      assert.equal(await background(), "rgb(228, 221, 227)");
      await page.locator(".qv-shell-bar").getByRole("button", { name: "설정" }).click();
      await page.locator(".qv-shell-settings").waitFor();
      // the theme is a group of segment buttons, the current one pressed
      const theme = page.locator(".qv-shell-settings").getByRole("group", { name: "테마" });
      await theme.getByRole("button", { name: "시스템", pressed: true }).waitFor();
      await theme.getByRole("button", { name: "다크", pressed: false }).click();
      await until(async () => (await snapshot(shell)).theme === "dark", "the dark theme in the core");
      await theme.getByRole("button", { name: "다크", pressed: true }).waitFor();
      assert.equal(await theme.getByRole("button", { name: "시스템" }).getAttribute("aria-pressed"), "false");
      await until(async () => (await background()) === "rgb(29, 24, 34)", "the dark background");
      await shot("desktop-dark");
      await theme.getByRole("button", { name: "라이트" }).click();
      await until(async () => (await background()) === "rgb(228, 221, 227)", "the light background");
      // the settings window is a window of its own with a taskbar button
      await page.locator(".qv-taskbar-window", { hasText: "설정" }).waitFor();
    },
  },
  {
    name: "wallpapers chosen in the settings show behind their desktops, each picture fetched once while switching",
    async run({ page, shell, shot }) {
      const fetched = [];
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op === "desktop.wallpaper.media") fetched.push(body.desktop_id);
        await route.continue();
      });
      await boot(page, shell);
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2", pressed: true }).waitFor();
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await page.locator(".qv-shell-bar").getByRole("button", { name: "설정" }).click();
      const settings = page.locator(".qv-shell-settings");
      await settings.waitFor();
      // two different 1×1 pictures, one per desktop
      const png = (rgb) =>
        page.evaluate(async (rgb) => {
          const canvas = new OffscreenCanvas(1, 1);
          const g = canvas.getContext("2d");
          g.fillStyle = rgb;
          g.fillRect(0, 0, 1, 1);
          const bytes = new Uint8Array(await (await canvas.convertToBlob({ type: "image/png" })).arrayBuffer());
          return [...bytes];
        }, rgb);
      const desktops = () => snapshot(shell).then((s) => s.shared.desktops.slice().sort((a, b) => a.position - b.position));
      const [d1, d2] = await desktops();
      const chooser = settings.getByRole("button", { name: "바탕화면 데스크톱" });
      const choose = { selectOption: async (id) => {
        await chooser.click();
        await page.getByRole("menuitem", { name: (await desktops()).find((d) => d.id === id).name }).click();
        await until(async () => (await chooser.textContent()).includes((await desktops()).find((d) => d.id === id).name), "the chosen desktop shown");
      } };
      for (const [desktop, colour] of [[d1, "#c03020"], [d2, "#2030c0"]]) {
        await choose.selectOption(desktop.id);
        await settings.getByRole("button", { name: "그림 고르기" }).waitFor();
        await until(async () => await settings.getByRole("button", { name: "그림 고르기" }).isEnabled(), "the picker enabled");
        await settings.locator(".qv-file-input").setInputFiles({ name: "pic.png", mimeType: "image/png", buffer: Buffer.from(await png(colour)) });
        await until(async () => ((await snapshot(shell)).shared.desktop_wallpapers ?? []).some((w) => w.desktop_id === desktop.id), "the wallpaper of " + desktop.name);
      }
      const layer = page.locator(".qv-wallpaper-layer");
      const shownUrl = () => layer.evaluate((el) => el.style.backgroundImage);
      await until(async () => (await layer.count()) === 1 && (await shownUrl()).startsWith('url("blob:'), "the first desktop's picture");
      assert.equal(await layer.getAttribute("aria-hidden"), "true");
      const first = await shownUrl();
      await shot("wallpaper-layer");
      // back and forth: the second desktop's picture is fetched once, the first one's never again
      for (const [name, id] of [["데스크톱 2", d2.id], ["데스크톱 1", d1.id], ["데스크톱 2", d2.id], ["데스크톱 1", d1.id]]) {
        await page.getByRole("button", { name, exact: true }).click();
        await page.getByRole("button", { name, pressed: true }).waitFor();
        await until(async () => (await layer.count()) === 1 && (id === d1.id) === ((await shownUrl()) === first), "the picture of " + name);
      }
      assert.deepEqual(fetched.filter((id) => id === d1.id).length, 1, "the first desktop's picture once: " + fetched.join(","));
      assert.deepEqual(fetched.filter((id) => id === d2.id).length, 1, "the second desktop's picture once: " + fetched.join(","));
      // the default background for the first desktop removes its picture layer
      await page.getByRole("button", { name: "데스크톱 1", pressed: true }).waitFor();
      await choose.selectOption(d1.id);
      await settings.getByRole("button", { name: "기본 배경" }).click();
      await layer.waitFor({ state: "detached" });
    },
  },
  {
    name: "a window asks its program permissions one after the other and only a real click allows one",
    modes: ["native"],
    async run({ page, shell }) {
      const sent = await answersTo(page, "process.respond_permission");
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      const id = (await snapshot(shell)).shared.windows.find((w) => w.app_id === "calculator").id;
      const ask = (event) => page.evaluate((e) => window.__qvShellEmit("core-event", e), { event: "process.permission", ...event });
      await ask({ window_id: "elsewhere", request_id: "x", scope: "exact", spec: { command: "rm", args: [], env: {}, name: "rm" } });
      await ask({ window_id: id, request_id: "p1", scope: "exact", spec: { command: "ffmpeg", args: ["-i", "a b", ""], env: { LANG: "C" }, name: "ffmpeg" } });
      await ask({ window_id: id, request_id: "p2", scope: "command", spec: { command: "git", args: ["status"], env: {}, name: "깃허브 도구상자" } });
      const first = win.getByRole("dialog", { name: "이 PC에서 ffmpeg를 실행할까요?" });
      await first.waitFor();
      assert.equal(await first.locator(".qv-process-command").textContent(), 'ffmpeg -i "a b" ""');
      assert.equal(await first.locator(".qv-process-env").textContent(), "LANG=C");
      // a scripted click grants nothing; a real cancel refuses and the next question follows
      await first.getByRole("button", { name: "허용" }).evaluate((b) => b.click());
      await first.getByRole("button", { name: "취소" }).click();
      await until(async () => sent.length === 1, "the refusal");
      assert.deepEqual(sent[0], { op: "process.respond_permission", window_id: id, request_id: "p1", allow: false });
      const second = win.getByRole("dialog", { name: "이 앱이 이 PC에서 git 프로그램을 실행하게 할까요?" });
      await second.getByText("앞으로는 인자가 달라도 다시 묻지 않습니다.").waitFor();
      await second.getByRole("button", { name: "허용" }).click();
      await until(async () => sent.length === 2, "the grant");
      assert.deepEqual(sent[1], { op: "process.respond_permission", window_id: id, request_id: "p2", allow: true });
      await second.waitFor({ state: "detached" });
      assert.equal(sent.some((a) => a.request_id === "x"), false);
    },
  },
  {
    name: "a program permission asked by a window on another desktop waits for that desktop and is answered there",
    modes: ["native"],
    async run({ page, shell }) {
      const sent = await answersTo(page, "process.respond_permission");
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      const id = (await snapshot(shell)).shared.windows.find((w) => w.app_id === "calculator").id;
      await page.getByRole("button", { name: "데스크톱 추가" }).click();
      await page.getByRole("button", { name: "데스크톱 2" }).click();
      await until(async () => {
        const s = await snapshot(shell);
        const d = s.shared.desktops.find((x) => x.name === "데스크톱 2");
        return d && Object.values(s.device.active_desktop_ids).includes(d.id);
      }, "desktop 2 to be active");
      await page.evaluate((e) => window.__qvShellEmit("core-event", e), { event: "process.permission", window_id: id, request_id: "away", scope: "exact", spec: { command: "ffmpeg", args: [], env: {}, name: "ffmpeg" } });
      await page.getByRole("button", { name: "데스크톱 1" }).click();
      const dialog = win.getByRole("dialog", { name: "이 PC에서 ffmpeg를 실행할까요?" });
      await dialog.waitFor();
      await dialog.getByRole("button", { name: "허용" }).click();
      await until(async () => sent.length === 1, "the grant");
      assert.deepEqual(sent[0], { op: "process.respond_permission", window_id: id, request_id: "away", allow: true });
    },
  },
  {
    name: "a store-server question sits in its window below the title bar, warns of an unencrypted address and is refused by cancel",
    modes: ["native"],
    async run({ page, shell, shot }) {
      const sent = await answersTo(page, "store.respond_server_permission");
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      const id = (await snapshot(shell)).shared.windows.find((w) => w.app_id === "calculator").id;
      await page.evaluate((id) => window.__qvShellEmit("core-event", { event: "store.server_permission", window_id: id, request_id: "s1", server: "http://127.0.0.1:9" }), id);
      const dialog = win.getByRole("dialog", { name: "이 스토어에 연결할까요?" });
      await dialog.getByText("이 연결은 암호화되지 않습니다.").waitFor();
      await dialog.getByText("이 PC에서 앱 목록과 설치 파일을 받도록 허용합니다.").waitFor();
      await shot("store-server-consent");
      // the overlay starts 48 px below the window's top, so the title bar stays usable
      const [windowTop, overlayTop] = await win.evaluate((el) => [el.getBoundingClientRect().top, el.querySelector(".qv-window-consent-overlay").getBoundingClientRect().top]);
      assert.equal(Math.round(overlayTop - windowTop), 48);
      assert.equal(await win.locator(".qv-window-content").evaluate((el) => el.inert), true);
      // focus is on the dialog's first action button
      assert.equal(await page.evaluate(() => document.activeElement?.closest(".qv-dialog-actions") !== null && document.activeElement?.tagName), "BUTTON");
      await dialog.getByRole("button", { name: "취소" }).click();
      await until(async () => sent.length === 1, "the refusal");
      assert.deepEqual(sent[0], { op: "store.respond_server_permission", window_id: id, request_id: "s1", server: "http://127.0.0.1:9", allow: false });
      await dialog.waitFor({ state: "detached" });
      assert.equal(await win.locator(".qv-window-content").evaluate((el) => el.inert), false);
    },
  },
  {
    name: "a shell-wide install request waits while the user works in a window and shows once focus leaves it",
    modes: ["native"],
    async run({ page, shell }) {
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      const key = win.locator(".qv-window-content button").first();
      await key.focus();
      // the request is handed over, and the page has drawn after it, before the next timer turn
      const drawn = await page.evaluate(async () => {
        window.__qvShellEmit("core-event", { event: "app.install_permission", owner: { kind: "shell" }, request_id: "r1", digest: "d", app_name: "메모장", release: "1.0.0", store_url: "https://store.example.com", definition: {} });
        await new Promise((r) => setTimeout(r, 0));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        return { dialogs: document.querySelectorAll(".qv-dialog").length, focused: document.activeElement?.textContent };
      });
      assert.deepEqual(drawn, { dialogs: 0, focused: "C" });
      // focus leaves the window for the shell bar
      await page.locator(".qv-shell-bar").getByRole("button", { name: "데스크톱 1" }).focus();
      const dialog = page.getByRole("dialog", { name: "이 앱을 설치할까요?" });
      await dialog.getByText("이 앱은 창 안에서만 동작합니다.").waitFor();
    },
  },
  {
    name: "an install request shows the consent dialog and only a real click allows it",
    modes: ["native"],
    async run({ page, shell, shot }) {
      // record the answers the page sends to the core, and hand the page an install request the way the
      // shell hands it every core event
      const sent = [];
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        const body = route.request().postDataJSON();
        if (body?.op === "app.respond_install_permission") {
          sent.push(body);
          await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ op: body.op }) });
        } else {
          await route.continue();
        }
      });
      await boot(page, shell);
      await page.evaluate(() =>
        window.__qvShellEmit("core-event", {
          event: "app.install_permission",
          owner: { kind: "shell" },
          request_id: "req-1",
          digest: "sha256:abc",
          app_name: "메모장",
          release: "1.2.0",
          store_url: "https://store.example.com",
          definition: { permissions: [{ module: "http", base_url: "https://api.example.com/v1", paths: ["/notes"], label: "동기화" }] },
        }),
      );
      const dialog = page.getByRole("dialog", { name: "이 앱을 설치할까요?" });
      await dialog.waitFor();
      await dialog.getByText("인터넷에서 자료를 받아옵니다").waitFor();
      await shot("install-consent");
      // a scripted click grants nothing
      await dialog.getByRole("button", { name: "허용하고 설치" }).evaluate((b) => b.click());
      await page.waitForTimeout(300);
      assert.deepEqual(sent, []);
      // a real click allows it
      await dialog.getByRole("button", { name: "허용하고 설치" }).click();
      await until(async () => sent.length === 1, "the answer");
      const [answer] = sent;
      assert.deepEqual(answer, { op: "app.respond_install_permission", owner: { kind: "shell" }, request_id: "req-1", digest: "sha256:abc", allow: true });
      await dialog.waitFor({ state: "detached" });
      // cancelling refuses
      await page.evaluate(() =>
        window.__qvShellEmit("core-event", { event: "app.install_permission", owner: { kind: "shell" }, request_id: "req-2", digest: "d2", app_name: "메모장", release: "1.3.0", store_url: "https://store.example.com", definition: {} }),
      );
      await dialog.getByText("이 앱은 창 안에서만 동작합니다.").waitFor();
      await dialog.getByRole("button", { name: "취소" }).click();
      await until(async () => sent.length === 2, "the refusal");
      assert.equal(sent[1].request_id, "req-2");
      assert.equal(sent[1].allow, false);
    },
  },

  {
    name: "a page left open while its shell starts again says the desktop is gone, shows the link broken and takes no more input",
    async run({ page, shell, mode, shot }) {
      await boot(page, shell);
      const status = page.locator(".qv-shell-bar .shell-link-status");
      const dot = status.locator(".shell-server-dot");
      await until(() => dot.evaluate((el) => el.classList.contains("is-connected")), "a connected link", 20_000);
      // a colour token as the page resolves it
      const token = (name) =>
        page.evaluate((n) => {
          const probe = document.createElement("span");
          probe.style.backgroundColor = `var(${n})`;
          document.body.append(probe);
          const c = getComputedStyle(probe).backgroundColor;
          probe.remove();
          return c;
        }, name);
      const [positive, danger] = [await token("--qv-color-positive"), await token("--qv-color-danger")];
      assert.equal(await dot.evaluate((el) => getComputedStyle(el).backgroundColor), positive);
      // a question of the shell stands open when it goes (only the shell's own interface hands one over here)
      const question = page.getByRole("dialog", { name: "이 앱을 설치할까요?" });
      if (mode === "native") {
        await page.evaluate(() =>
          window.__qvShellEmit("core-event", { event: "app.install_permission", owner: { kind: "shell" }, request_id: "r1", digest: "d", app_name: "메모장", release: "1.0.0", store_url: "https://store.example.com", definition: {} }),
        );
        await question.waitFor();
      }
      const before = shell.pageUrl;
      await shell.restart();
      assert.notEqual(shell.pageUrl, before);
      const gone = page.getByRole("alertdialog", { name: "데스크톱이 닫혔습니다" });
      await gone.waitFor();
      await gone.getByText("쉘이 새로 알려 주는 주소로 페이지를 다시 여세요").waitFor();
      await shot("desktop-gone");
      assert.equal(await dot.evaluate((el) => getComputedStyle(el).backgroundColor), danger);
      assert.equal(await status.getAttribute("aria-label"), "데스크톱 연결 끊김");
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("role")), "alertdialog");
      // the launcher's place takes no click, and keys reach nothing of the old desktop
      const launcher = await page.getByRole("button", { name: /^앱 열기/ }).boundingBox();
      await page.mouse.click(launcher.x + launcher.width / 2, launcher.y + launcher.height / 2);
      await page.keyboard.press("Tab");
      await page.keyboard.press("Enter");
      assert.equal(await page.getByRole("dialog", { name: "앱 열기" }).count(), 0);
      assert.equal(await page.locator(".qv-shell-notice-layer .qv-notice").count(), 0);
      assert.equal(await page.locator(".qv-desktop-area").evaluate((el) => el.inert), true);
      assert.equal(await question.count(), 0);
      // the address the new shell gives shows the desktop again (the shell's own interface, put in this
      // page ahead of its scripts, stays bound to the old address)
      if (mode !== "browser") return;
      await page.goto(shell.pageUrl);
      await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
      assert.equal(await page.getByRole("alertdialog").count(), 0);
    },
  },
  {
    name: "an install question in a window fits below its title bar, scrolls its long summary and lists each declared address path",
    modes: ["native"],
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win, windowId } = await importAndOpen(page, shell, { id: "e2e-asker", name: "설치 묻는 앱", requires: { blocks: 26 }, permissions: [], ui: { type: "text", value: "본문" } });
      const code = Array.from({ length: 40 }, (_, i) => `def step_${i}():\n    return ${i}`).join("\n");
      const definition = {
        permissions: [
          { module: "http", id: "weather", base_url: "https://api.weather.example", paths: ["/v1/weather", "/v1/forecast"], label: "날씨" },
          { module: "http", id: "map", base_url: "https://api.weather.example", paths: ["/v2/map"], label: "지도" },
          ...Array.from({ length: 6 }, (_, i) => ({ module: "process", id: "p" + i, command: "tool-" + i + " --long-option value", label: "도구 " + i })),
          ...Array.from({ length: 4 }, (_, i) => ({ module: "connection", id: "c" + i, connection: "service-" + i, access: "readwrite", label: "서비스 " + i })),
          { module: "files", id: "f", access: "readwrite", scope: "folder", label: "작업 폴더" },
        ],
        worker: { code, schedule: { interval_secs: 5400 } },
      };
      await page.evaluate(
        ([id, def]) =>
          window.__qvShellEmit("core-event", { event: "app.install_permission", owner: { kind: "window", window_id: id }, request_id: "long-1", digest: "d", app_name: "긴 권한 앱", release: "2.0.0", store_url: "https://store.example.com", definition: def }),
        [windowId, definition],
      );
      const dialog = win.getByRole("dialog", { name: "이 앱을 설치할까요?" });
      await dialog.waitFor();
      const boxes = () =>
        win.evaluate((el) => {
          const r = (x) => x.getBoundingClientRect();
          const d = el.querySelector(".qv-dialog");
          return {
            window: r(el),
            title: r(el.querySelector(".qv-window-titlebar")),
            overlay: r(el.querySelector(".qv-window-consent-overlay")),
            dialog: r(d),
            buttons: [...d.querySelectorAll(".qv-dialog-actions button")].map(r),
            frameScroll: el.querySelector(".qv-window-frame").scrollTop,
          };
        });
      const fits = (b, when) => {
        assert.ok(b.dialog.top >= b.overlay.top - 0.5 && b.dialog.bottom <= b.overlay.bottom + 0.5, when + ": the dialog keeps inside its overlay " + JSON.stringify(b));
        assert.ok(b.overlay.bottom <= b.window.bottom + 0.5, when + ": the overlay keeps inside the window");
        for (const button of b.buttons) assert.ok(button.bottom <= b.window.bottom, when + ": a button below the window's end " + JSON.stringify(button));
        assert.equal(b.frameScroll, 0, when + ": the frame scrolled");
        assert.equal(Math.round(b.title.top), Math.round(b.window.top), when + ": the title bar moved");
      };
      fits(await boxes(), "shown");
      await shot("install-consent-long");
      // the body scrolls under the wheel
      const scroller = dialog.locator(".qv-dialog-scroll");
      assert.ok(await scroller.evaluate((el) => el.scrollHeight > el.clientHeight + 20), "the body has more to show than fits");
      await scroller.hover();
      await page.mouse.wheel(0, 400);
      await until(() => scroller.evaluate((el) => el.scrollTop > 0), "the body scrolled by the wheel");
      // both disclosures open; a click in the body moves neither the frame nor the title bar
      for (const label of ["코드 보기", "자세히"]) {
        const summary = dialog.locator("summary", { hasText: label });
        await summary.scrollIntoViewIfNeeded();
        await summary.click();
      }
      const paths = dialog.locator(".qv-install-details[open] .qv-install-path");
      assert.deepEqual(await paths.allInnerTexts(), ["/v1/weather", "/v1/forecast", "/v2/map"]);
      assert.equal(await dialog.locator(".qv-install-host").count(), 0);
      await dialog.locator(".qv-process-command").last().click();
      await dialog.locator(".qv-install-heading").click();
      fits(await boxes(), "after opening the details");
      await shot("install-consent-long-open");
      // the title bar's buttons stay usable: the window maximises with the question still open
      await win.getByRole("button", { name: "창 최대화" }).click();
      await until(async () => (await win.getAttribute("data-maximized")) === "true", "a maximised window");
      fits(await boxes(), "maximised");
    },
  },
  {
    name: "a window whose app or app version this device lacks stays open and tells why in its content",
    modes: ["browser"],
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, { id: "e2e-missing", name: "없어질 앱", requires: { blocks: 26 }, permissions: [], ui: { type: "text", value: "본문" } });
      await win.getByText("본문").waitFor();
      // the page learns the state only from its state request, which this device's record is cut from
      let cut = null;
      await page.route((url) => url.pathname.endsWith("/events"), (route) => route.abort());
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        if (route.request().postDataJSON()?.op !== "state.get" || !cut) return route.continue();
        const reply = await (await route.fetch()).json();
        cut(reply.snapshot.shared);
        await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
      });
      const cases = [
        // the app is gone while the version its window shows is still known
        { cut: (s) => (s.apps = s.apps.filter((a) => a.id !== "e2e-missing")), id: "SHELL_APP_NOT_INSTALLED", text: "e2e-missing 앱이 이 기기에 설치되어 있지 않습니다" },
        { cut: (s) => (s.app_versions = s.app_versions.filter((v) => v.app_id !== "e2e-missing")), id: "SHELL_APP_VERSION_NOT_FOUND", text: "이 창의 앱 판을 찾을 수 없습니다" },
      ];
      for (const c of cases) {
        cut = c.cut;
        await page.reload();
        const frame = page.locator(".qv-window").first();
        const error = frame.locator(".qv-app-content-error [role=alert]");
        await error.waitFor();
        assert.match(await error.innerText(), new RegExp(c.text));
        assert.match(await error.innerText(), new RegExp(c.id));
        assert.equal(await frame.getByText("본문").count(), 0);
        await shot("window-without-app-" + c.id);
      }
    },
  },

  {
    name: "a shell notice with a long address and a long unbroken detail wraps inside its box in a narrow page",
    async run({ page, shell, shot }) {
      await page.setViewportSize({ width: 420, height: 700 });
      const path = "/home/user/" + Array.from({ length: 12 }, (_, i) => "folder" + i).join("/") + "/state.json";
      await page.route((url) => url.pathname.endsWith("/core"), async (route) => {
        if (route.request().postDataJSON()?.op !== "window.minimize") return route.continue();
        const error = { id: "WINDOW_MINIMIZE_STATE_WRITE_FAILED", code: "io", message: "창 상태를 쓰지 못했습니다: https://example.com/" + "a".repeat(80), details: [path, "errno 5"] };
        await route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(error) });
      });
      await boot(page, shell);
      const win = await openFromLauncher(page, "계산기");
      await win.getByRole("button", { name: "창 최소화" }).click();
      const notice = page.locator(".qv-shell-notice-layer .qv-notice");
      await notice.getByText("errno 5").waitFor();
      await shot("shell-notice-narrow");
      // every line of text ends inside the notice, and the error id breaks only after its underscores
      const fit = await notice.evaluate((n) => {
        const box = n.getBoundingClientRect();
        const out = [];
        const walker = document.createTreeWalker(n, NodeFilter.SHOW_TEXT);
        for (let t = walker.nextNode(); t; t = walker.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(t);
          for (const r of range.getClientRects()) if (r.right > box.right + 0.5 || r.left < box.left - 0.5) out.push(t.textContent.slice(0, 30));
        }
        const id = n.querySelector(".qv-error-id");
        const lines = [];
        const ids = document.createTreeWalker(id, NodeFilter.SHOW_TEXT);
        for (let t = ids.nextNode(); t; t = ids.nextNode()) {
          const range = document.createRange();
          range.selectNodeContents(t);
          lines.push(range.getClientRects().length);
        }
        return { out, scroll: n.scrollWidth - n.clientWidth, splitWords: lines.filter((c) => c > 1).length };
      });
      assert.deepEqual(fit, { out: [], scroll: 0, splitWords: 0 });
    },
  },
  {
    name: "a list an app window had open when its shell went closes with the desktop and chooses nothing",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, {
        id: "e2e-left-open",
        name: "열어 둔 목록",
        requires: { blocks: 26 },
        permissions: [],
        state: { size: "s" },
        ui: { type: "select", label: "크기", value: { state: "size" }, options: [{ value: "s", label: "작게" }, { value: "m", label: "보통" }], on_change: [{ set_state: "size", value: { expr: "$event" } }] },
      });
      await win.locator(".qv-select-button").click();
      const choice = page.locator(".qv-anchored-overlay").getByText("보통");
      await choice.waitFor();
      const place = await choice.boundingBox();
      await shell.restart();
      const gone = page.getByRole("alertdialog", { name: "데스크톱이 닫혔습니다" });
      await gone.waitFor();
      await until(async () => !(await choice.isVisible()), "the list gone with the desktop");
      await shot("list-left-open");
      // where the choice was, a click reaches nothing: no call goes out to fail, the alert keeps the focus
      await page.mouse.click(place.x + place.width / 2, place.y + place.height / 2);
      await page.keyboard.press("Enter");
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await page.locator(".qv-notice").count(), 0);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("role")), "alertdialog");
    },
  },
  {
    name: "an installed app with its own agent is offered as the default agent, asked once and listed in the settings",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await until(async () => (await snapshot(shell)).shared.preferences, "the account's preferences");
      // a conversation app of the user's own, next to the built-in agent
      await importApp(shell, {
        id: "e2e-helper-agent",
        name: "도우미봇",
        requires: { blocks: 40, modules: { storage: 1, agent: 3, connection: 2 } },
        permissions: [{ module: "connection", id: "ai", connection: "agentconn", access: "readwrite", label: "AI" }],
        storage: { entries: [{ id: "thread", key: "thread/{workspace_id}", collection: false, kind: "json", label: "대화", presentation: "hidden", schema: { type: "object", properties: { thread_id: { type: "string" } } }, default: {} }] },
        agent: { protocol: "conversation-v1", permission: "ai", base_path: "/agent", namespace: "chat", profile: "default", collection: null, model_order: ["m1"], selected_model: "m1", title_template: "대화", initial_instruction_template: "돕습니다", instructions_template: "짧게 답하세요", thread_entry: "thread" },
        ui: { type: "chat" },
      });
      const question = page.getByRole("dialog", { name: "기본 에이전트를 도우미봇으로 바꿀까요?" });
      await question.waitFor();
      await shot("default-agent-question");
      await question.getByRole("button", { name: "바꾸기" }).click();
      await until(async () => (await snapshot(shell)).shared.preferences?.default_message_app_id === "e2e-helper-agent", "the new default stored");
      await question.waitFor({ state: "detached" });
      assert.deepEqual((await snapshot(shell)).shared.preferences.asked_message_app_ids, ["e2e-helper-agent"]);
      // the settings show it as the default; the built-in agent, which takes no messages, is not offered
      await page.locator(".qv-shell-bar").getByRole("button", { name: "설정" }).click();
      const select = page.locator("[data-settings-agent]").getByRole("button", { name: "기본 에이전트" });
      await until(async () => (await select.textContent())?.includes("도우미봇"), "the default shown in the settings");
      await select.click();
      const menu = page.getByRole("menu");
      await menu.waitFor();
      assert.deepEqual((await menu.getByRole("menuitem").allTextContents()).map((t) => t.replace("✓", "").trim()), ["도우미봇"]);
    },
  },
];
