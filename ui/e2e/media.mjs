// End-to-end cases of the image block: a picture in a folder granted to the window, asked for with the
// block's own "폴더 선택" when the folder was not chosen yet, then drawn at the box's size.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-pictures-"));

function crc32(bytes) {
  let c = ~0;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k++) c = (c >>> 1) ^ (0xedb88320 & -(c & 1));
  }
  return ~c >>> 0;
}

// a 64 × 40 PNG: red on the left half, blue on the right
function png(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set(x < width / 2 ? [220, 40, 40] : [40, 60, 220], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}
writeFileSync(join(FOLDER, "그림.png"), png(64, 40));

async function core(shell, request) {
  const r = await fetch(shell.base.replace(/\/$/, "") + "/core", { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(request) });
  return r.json();
}

const APP = {
  id: "e2e-pictures",
  name: "그림 보기",
  requires: { blocks: 40, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: { type: "image", src: { permission: "pics", path: "그림.png" }, zoom: true },
};

export const tests = [
  {
    name: "an image block asks for its folder, then shows the picture from the granted folder",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      await page.goto(shell.pageUrl);
      await page.locator(".qv-shell-bar .qv-desktop-tab").first().waitFor();
      const imported = await core(shell, { op: "app.import", definition_json: JSON.stringify(APP) });
      assert.equal(imported.op, "app.import", JSON.stringify(imported));
      await page.getByRole("button", { name: /^앱 열기/ }).click();
      await page.getByRole("dialog", { name: "앱 열기" }).getByRole("button", { name: APP.name }).click();
      const win = page.locator(".qv-window", { has: page.locator(".qv-window-title", { hasText: APP.name }) }).first();
      await win.waitFor();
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
    },
  },
];
