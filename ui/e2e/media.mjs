// End-to-end cases of the image and media blocks: a picture in a folder granted to the window, asked for with
// the block's own "폴더 선택" when the folder was not chosen yet, then drawn at the box's size; a sound of the
// same folder that plays once the folder is chosen.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, importAndOpen, png, until } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-pictures-"));

// a 64 × 40 PNG: red on the left half, blue on the right
writeFileSync(join(FOLDER, "그림.png"), png(64, 40, (x) => (x < 32 ? [220, 40, 40] : [40, 60, 220])));

const APP = {
  id: "e2e-pictures",
  name: "그림 보기",
  requires: { blocks: 40, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: { type: "image", src: { permission: "pics", path: "그림.png" }, zoom: true },
};

// one second of silence, 8 kHz mono
function silence() {
  const samples = 8000;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write("RIFF", 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write("WAVEfmt ", 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(8000, 24);
  wav.writeUInt32LE(16000, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write("data", 36);
  wav.writeUInt32LE(samples * 2, 40);
  return wav;
}
writeFileSync(join(FOLDER, "소리.wav"), silence());

// a picture and a sound of one folder
const BOTH_APP = {
  id: "e2e-picture-and-sound",
  name: "그림과 소리",
  requires: { blocks: 42, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: { type: "stack", direction: "column", children: [{ type: "media", src: { permission: "pics", path: "소리.wav" } }, { type: "image", src: { permission: "pics", path: "그림.png" } }] },
};

export const tests = [
  {
    name: "an image block asks for its folder, then shows the picture from the granted folder",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, APP);
      const view = win.locator('[data-qv-block-type="image"]');
      await view.getByRole("button", { name: "폴더 선택" }).click();
      const img = view.locator(".qv-image-frame img");
      await img.waitFor();
      await page.waitForFunction((el) => el.complete && el.naturalWidth > 0, await img.elementHandle());
      const natural = await img.evaluate((el) => [el.naturalWidth, el.naturalHeight]);
      assert.deepEqual(natural, [64, 40]);
      // contain: the frame keeps the picture's shape inside the box
      const frame = await view.locator(".qv-image-frame").boundingBox();
      assert.ok(frame && Math.abs(frame.width / frame.height - 64 / 40) < 0.02, JSON.stringify(frame));
      await shot("image-from-folder");
      await view.getByRole("button", { name: "확대" }).click();
      await view.getByRole("button", { name: "맞춤" }).waitFor({ state: "visible" });
      assert.equal(await view.getByRole("button", { name: "맞춤" }).isEnabled(), true);
      await shot("image-zoomed");
      // Ctrl with the wheel zooms the picture and nothing else: the page itself is not zoomed
      const zoomedIn = () => view.getByRole("button", { name: "맞춤" }).evaluate((el) => !el.disabled && el.getAttribute("aria-disabled") !== "true");
      await view.getByRole("button", { name: "맞춤" }).click();
      await until(async () => !(await zoomedIn()), "back at zoom 1");
      await page.evaluate(() => {
        window.__wheels = [];
        window.addEventListener("wheel", (e) => window.__wheels.push({ ctrl: e.ctrlKey, prevented: e.defaultPrevented }));
      });
      const at = await view.boundingBox();
      await page.mouse.move(at.x + at.width / 2, at.y + at.height / 2);
      await page.keyboard.down("Control");
      await page.mouse.wheel(0, -120);
      await page.keyboard.up("Control");
      await until(zoomedIn, "zoomed in by the wheel");
      assert.deepEqual(await page.evaluate(() => window.__wheels), [{ ctrl: true, prevented: true }]);
      // without Ctrl the wheel is left to the page
      await page.mouse.wheel(0, 120);
      await until(async () => (await page.evaluate(() => window.__wheels.length)) === 2, "the second wheel");
      assert.deepEqual(await page.evaluate(() => window.__wheels[1]), { ctrl: false, prevented: false });
    },
  },
  {
    name: "a sound waiting for its folder plays once the folder is chosen through the picture beside it",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, BOTH_APP);
      const sound = win.locator('[data-qv-block-type="media"]');
      await sound.getByText("FILE_ACCESS_FOLDER_NOT_CHOSEN").waitFor();
      assert.equal(await sound.getByRole("button", { name: "재생" }).isDisabled(), true);
      await win.locator('[data-qv-block-type="image"]').getByRole("button", { name: "폴더 선택" }).click();
      await win.locator('[data-qv-block-type="image"] .qv-image-frame img').waitFor();
      await sound.getByText("FILE_ACCESS_FOLDER_NOT_CHOSEN").waitFor({ state: "detached" });
      await until(async () => (await sound.locator(".qv-media-time").innerText()) === "0:00 / 0:01", "the sound's length");
      assert.equal(await sound.getByRole("button", { name: "재생" }).isEnabled(), true);
      assert.equal(await sound.locator('[role="alert"]').count(), 0);
    },
  },
];
