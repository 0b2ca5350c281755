// A store app's window on the whole road: it asks to reach a store served on this machine and to install an
// app from it, the page shows each question in the window, and only a person's real click allows either.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { createServer } from "node:http";
import { boot, core, importAndOpen, openFromLauncher, snapshot, until as poll, windowState } from "./helpers.mjs";

const until = (check, what, timeout = 20_000) => poll(check, what, timeout, { retryErrors: true });

// A store with one app, "calc" release 1, served over plain http on a loopback port.
async function prepare() {
  const definition = JSON.stringify({ id: "calc", name: "계산기", requires: { blocks: 40 }, permissions: [], ui: { type: "text", value: "v1" } });
  const files = {
    "/apps/calc/1/app.json": definition,
    "/apps/calc/1/manifest.json": JSON.stringify({
      format: 1, store_app_id: "calc", release: 1, name: "계산기", summary: "s", description: "d", category: "c",
      publisher: "p", published_at: "2026-12-01T00:00:00Z", icon: null, screenshots: [], badges: [],
      requires: { blocks: 40 }, permissions: [],
      files: { "apps/calc/1/app.json": { sha256: createHash("sha256").update(definition).digest("hex"), bytes: Buffer.byteLength(definition) } },
    }),
  };
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(req.url);
    const body = files[req.url];
    res.writeHead(body === undefined ? 404 : 200, { "content-type": "application/json" });
    res.end(body ?? "not found");
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return { url: "http://127.0.0.1:" + server.address().port, requests, cleanup: () => new Promise((r) => server.close(r)) };
}

function dealer(store) {
  return {
    id: "dealer",
    name: "판매점",
    requires: { blocks: 40, modules: { store: 4 } },
    permissions: [{ module: "store", id: "s", label: "가게" }],
    state: { allowed: 0, installed: false },
    ui: {
      type: "stack",
      direction: "column",
      children: [
        { type: "button", label: "스토어 연결", on_click: [{ "store.allow_server": { permission: "s", server: store } }, { set_state: "allowed", value: { expr: "$state.allowed + 1" } }] },
        { type: "button", label: "계산기 설치", on_click: [{ "store.install": { permission: "s", server: store, id: "calc", release: 1 } }, { set_state: "installed", value: true }] },
      ],
    },
  };
}

export const tests = [
  {
    name: "a store app asks to reach a store and to install from it, and only real clicks allow",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await boot(page, shell);
      await until(async () => (await snapshot(shell)).link?.state === "connected", "the local server");
      const { win } = await importAndOpen(page, shell, dealer(prepared.url));

      // The store on this machine needs the user's leave first; the question names it and says it is not encrypted.
      await win.getByRole("button", { name: "스토어 연결" }).click();
      const ask = win.getByRole("dialog", { name: "이 스토어에 연결할까요?" });
      await ask.waitFor();
      await ask.getByText(prepared.url, { exact: true }).waitFor();
      await ask.getByText("이 연결은 암호화되지 않습니다.").waitFor();
      await shot("store-server-consent");
      // a scripted click grants nothing; the action still waits
      await ask.getByRole("button", { name: "연결 허용" }).evaluate((b) => b.click());
      await page.waitForTimeout(300);
      await ask.waitFor();
      assert.equal((await windowState(shell, "dealer")).allowed, 0);
      await ask.getByRole("button", { name: "연결 허용" }).click();
      await ask.waitFor({ state: "detached" });
      await until(async () => (await windowState(shell, "dealer")).allowed === 1, "the allowed store");
      assert.deepEqual(prepared.requests, []);  // nothing read from the store yet

      // Installing asks in the window, with the release and the store; cancelling installs nothing.
      await win.getByRole("button", { name: "계산기 설치" }).click();
      const install = win.getByRole("dialog", { name: "이 앱을 설치할까요?" });
      await install.waitFor();
      await install.getByText("계산기", { exact: true }).waitFor();
      await install.getByText("이 앱은 창 안에서만 동작합니다.").waitFor();
      await shot("store-install-consent");
      await install.getByRole("button", { name: "취소" }).click();
      await install.waitFor({ state: "detached" });
      const apps = async () => (await snapshot(shell)).shared.apps.filter((a) => a.id === "calc");
      assert.deepEqual(await apps(), []);
      assert.equal((await windowState(shell, "dealer")).installed, false);

      // Asked again and allowed with a real click: the local server installs it with its store origin.
      await win.getByRole("button", { name: "계산기 설치" }).click();
      await install.waitFor();
      await install.getByRole("button", { name: "허용하고 설치" }).evaluate((b) => b.click());
      await page.waitForTimeout(300);
      await install.waitFor();
      assert.deepEqual(await apps(), []);
      await install.getByRole("button", { name: "허용하고 설치" }).click();
      await install.waitFor({ state: "detached" });
      await until(async () => (await windowState(shell, "dealer")).installed === true, "the installed app");
      const [calc] = await apps();
      assert.equal(calc.origin.store_url, prepared.url);
      assert.equal(calc.origin.release, 1);
      assert.equal(calc.installed_version, calc.current_version);
      // The store, once allowed, is not asked about again: the action goes straight on.
      await win.getByRole("button", { name: "스토어 연결" }).click();
      await until(async () => (await windowState(shell, "dealer")).allowed === 2, "the action without a question");
      assert.equal(await win.getByRole("dialog").count(), 0);
    },
  },
  {
    name: "the built-in store's settings keep its address and the invite code of each store, and the device remembers the codes",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await until(async () => (await snapshot(shell)).link?.state === "connected", "the local server");
      const win = await openFromLauncher(page, "앱스토어");
      const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
      const stored = async (entry) => {
        const r = await core(shell, { op: "storage.get", window_id: windowId, entry });
        return r.result?.exists ? r.result.content : undefined;
      };
      const invites = async () => (await snapshot(shell)).device?.store_invites ?? {};
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      await dialog.getByRole("heading", { name: "앱 설정" }).waitFor();

      // the store's address
      await dialog.getByRole("textbox", { name: "스토어 주소", exact: true }).fill("https://store.example");
      await dialog.getByRole("button", { name: "주소 저장" }).click();
      await until(async () => (await stored("server")) === "https://store.example", "the stored address");
      await dialog.getByText("지금 스토어 주소: https://store.example", { exact: true }).waitFor();

      // an invite code, kept by the app and remembered by the device for the store's normalized address
      const add = dialog.getByRole("button", { name: "초대코드 더하기" });
      assert.equal(await add.isDisabled(), true, "nothing to add yet");
      await dialog.getByRole("textbox", { name: "초대코드를 쓸 스토어 주소" }).fill("https://Store.Example/private/");
      await dialog.getByRole("textbox", { name: "초대코드", exact: true }).fill(" Code-1 ");
      await add.click();
      await until(async () => JSON.stringify(await stored("invites")) === JSON.stringify({ "https://Store.Example/private/": "Code-1" }), "the stored invites");
      await until(async () => JSON.stringify(await invites()) === JSON.stringify({ "https://store.example/private": "code-1" }), "the device's invites");
      await dialog.getByRole("listbox").getByText("https://Store.Example/private/", { exact: true }).waitFor();
      await shot("store-settings-invites");

      // and taken away again
      await dialog.getByRole("button", { name: "초대코드 지우기" }).click();
      await until(async () => JSON.stringify(await stored("invites")) === "{}", "no stored invites");
      await until(async () => JSON.stringify(await invites()) === "{}", "no device invites");
    },
  },
];
