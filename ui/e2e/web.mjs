// End-to-end cases of the web view block in a shell without hosted web views (the page in a browser):
// the block says the device cannot show web pages, asks for no view, and the core refuses one.
import assert from "node:assert/strict";
import { boot, core, importApp, openFromLauncher } from "./helpers.mjs";

const WEB_APP = {
  id: "e2e-web",
  name: "웹 보기 시험",
  requires: { blocks: 26, modules: { web: 1 } },
  state: { page: "https://example.org/" },
  ui: { type: "web_view", url: { state: "page" }, address_bar: true },
};

export const tests = [
  {
    name: "a web view block on a shell without web views says so and attaches nothing",
    async run({ page, shell, shot }) {
      await boot(page, shell);
      await importApp(shell, WEB_APP);
      const attaches = [];
      page.on("request", (r) => {
        const body = r.postData() ?? "";
        if (body.includes('"web.attach"') || body.includes('"web.place"')) attaches.push(body);
      });
      const win = await openFromLauncher(page, "웹 보기 시험");
      const surface = win.locator("[data-qv-web-surface]");
      await surface.getByText("이 기기에서는 웹 보기를 쓸 수 없습니다").waitFor();
      for (const name of ["뒤로", "앞으로", "새로고침"]) assert.equal(await win.getByRole("button", { name }).isDisabled(), true, name);
      assert.equal(await win.getByLabel("주소").inputValue(), "");
      // a click on the address turns it into a field to type in, which shows that it has the keys
      await win.getByLabel("주소").click();
      const typing = win.locator("input.qv-web-address.qv-inline-text-input");
      await typing.waitFor();
      const focusColour = await typing.evaluate((el) => {
        const probe = document.createElement("span");
        probe.style.color = "var(--qv-color-focus)";
        document.body.append(probe);
        const c = getComputedStyle(probe).color;
        probe.remove();
        return c;
      });
      assert.deepEqual(await typing.evaluate((el) => [document.activeElement === el, getComputedStyle(el).outlineStyle, getComputedStyle(el).outlineColor]), [true, "solid", focusColour]);
      // Escape ends the edit and leaves the keys on the address, and Tab goes on from there: the keys are not held
      await page.keyboard.press("Escape");
      await typing.waitFor({ state: "detached" });
      const shown = win.locator("input.qv-web-address[readonly]");
      assert.equal(await shown.evaluate((el) => document.activeElement === el), true);
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("qv-web-address")), false);
      await shot("web-view-unavailable");
      assert.deepEqual(attaches, []);
      // Asked anyway, the core says this shell has no web views.
      const state = await core(shell, { op: "state.get" });
      const w = state.snapshot.shared.windows.find((x) => x.app_id === "e2e-web");
      const refused = await core(shell, { op: "web.attach", window_id: w.id, url: "https://example.org/" });
      assert.equal(refused.id, "WEB_REQUEST_HOST_UNAVAILABLE", JSON.stringify(refused));
      assert.deepEqual(refused.details, ["창 ID: " + w.id]);
    },
  },
];
