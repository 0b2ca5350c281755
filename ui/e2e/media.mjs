// End-to-end cases of the image block: a picture in a folder granted to the window, asked for with the
// block's own "폴더 선택" when the folder was not chosen yet, then drawn at the box's size.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { boot, core, importAndOpen, png, until } from "./helpers.mjs";

const FOLDER = mkdtempSync(join(tmpdir(), "qv-e2e-pictures-"));

// a 64 × 40 PNG: red on the left half, blue on the right
writeFileSync(join(FOLDER, "그림.png"), png(64, 40, (x) => (x < 32 ? [220, 40, 40] : [40, 60, 220])));

// a 640 × 480 PNG, green
writeFileSync(join(FOLDER, "큰그림.png"), png(640, 480, () => [40, 160, 80]));

// The picture under a line of text in a column stack that takes the height of its content (it is not the last
// block of the window's stack): the box has no height of its own.
const STACK_APP = {
  id: "e2e-picture-stack",
  name: "쌓인 그림",
  requires: { blocks: 40, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "stack", direction: "column", children: [{ type: "text", value: "오늘의 사진" }, { type: "image", src: { permission: "pics", path: "큰그림.png" } }] },
      { type: "text", value: "찍은 곳: 한강" },
    ],
  },
};

// Two pictures that cannot be drawn, side by side in a narrow and a wide pane.
const MISSING_APP = {
  id: "e2e-picture-missing",
  name: "없는 그림",
  requires: { blocks: 40, modules: { files: 1 } },
  permissions: [{ module: "files", id: "pics", access: "read", label: "그림 폴더", scope: "folder" }],
  ui: {
    type: "split",
    direction: "row",
    sizes: [1, 3],
    children: [
      { type: "image", src: { permission: "pics", path: "없는 왼쪽.png" } },
      { type: "image", src: { permission: "pics", path: "없는 오른쪽.png" } },
    ],
  },
};

/** Puts a window at a size through the core, as a drag of its corner would, and waits for the frame to show it. */
async function resizeWindow(shell, win, width, height) {
  const windowId = await win.locator("[data-window-id]").first().getAttribute("data-window-id");
  const moved = await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 48, y: 48, width, height } });
  assert.equal(moved.op, "window.set_rect", JSON.stringify(moved));
  await until(async () => {
    const b = await win.boundingBox();
    return Math.round(b.width) === width && Math.round(b.height) === height;
  }, `the window at ${width} × ${height}`);
}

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
      // the block fills its window, so the picture is drawn as large as the window's body lets it (zoom works on that)
      const box = await view.boundingBox();
      const body = await win.locator(".qv-window-content").boundingBox();
      assert.ok(box.height > body.height / 2, `the box ${JSON.stringify(box)} fills the window's body ${JSON.stringify(body)}`);
      assert.ok(Math.abs(frame.width - box.width) <= 1 || Math.abs(frame.height - box.height) <= 1, `the picture ${JSON.stringify(frame)} touches two sides of its box ${JSON.stringify(box)}`);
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
    name: "a picture in a column stack takes its own shape, and no more than its own size, at the stack's width",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, STACK_APP);
      const view = win.locator('[data-qv-block-type="image"]');
      await view.getByRole("button", { name: "폴더 선택" }).click();
      await view.locator(".qv-image-frame img").waitFor();
      // window width, what the frame is drawn at: the picture's size where the stack is wider, else the stack's width
      for (const width of [880, 520]) {
        await resizeWindow(shell, win, width, 600);
        const drawn = await until(async () => {
          const [box, frame] = [await view.boundingBox(), await view.locator(".qv-image-frame").boundingBox()];
          if (!box || !frame) return null;
          const expected = box.width >= 640 ? { width: 640, height: 480 } : { width: box.width, height: (box.width * 480) / 640 };
          return Math.abs(frame.width - expected.width) <= 1 && Math.abs(frame.height - expected.height) <= 1 && { box, frame };
        }, `the picture at its size in a ${width} px window`, 5_000);
        assert.ok(Math.abs(drawn.box.height - drawn.frame.height) <= 1, `${width}: the box is as high as the picture (${drawn.box.height})`);
        await shot("picture-stack-" + width);
      }
    },
  },
  {
    name: "a picture that cannot be drawn tells so compactly in a small box and with the failed state and its action in a large one",
    env: { QUORVELLANTA_E2E_PICK_FOLDER: FOLDER },
    async run({ page, shell, shot }) {
      await boot(page, shell);
      const { win } = await importAndOpen(page, shell, MISSING_APP);
      const [narrow, wide] = [win.locator('[data-qv-block="/ui/children/0"]'), win.locator('[data-qv-block="/ui/children/1"]')];
      // which form a box shows: the compact line, the failed state, or the failed state in its compact form
      const form = (view) =>
        view.evaluate((el) => (el.querySelector(".qv-image-failed-compact") ? "line" : el.querySelector(".qv-data-state") ? "state" : el.querySelector(".qv-data-state-compact") ? "compact state" : el.querySelector(".qv-notice") ? "notice" : "none"));
      // the folder is not chosen yet: the wide box offers to choose it in the failed state
      await until(async () => (await form(wide)) === "state", "the wide box's failed state");
      assert.equal(await form(narrow), "line");
      await wide.locator(".qv-data-state").getByRole("button", { name: "폴더 선택" }).click();
      await until(async () => (await wide.locator(".qv-data-state").getByRole("button", { name: "다시 받기" }).count()) === 1, "the failed state with its retry once the folder is chosen");
      await wide.locator(".qv-data-state .qv-error-id").waitFor();
      await shot("picture-missing-large");
      // window size, then the form in the narrow and in the wide box
      const cases = [
        { size: [880, 600], narrow: "line", wide: "state" },
        { size: [880, 240], narrow: "line", wide: "compact state" },
        { size: [560, 600], narrow: "line", wide: "state" },
        // wide and high enough by its size, but the failed state does not fit the box at this width
        { size: [560, 270], narrow: "line", wide: "line" },
        { size: [880, 600], narrow: "line", wide: "state" },
      ];
      for (const c of cases) {
        await resizeWindow(shell, win, ...c.size);
        await until(async () => (await form(narrow)) === c.narrow && (await form(wide)) === c.wide, `${c.size}: ${c.narrow} and ${c.wide}`, 5_000, { retryErrors: true });
        // whatever form, every part of it lies inside its box, none cut off by the box or by a neighbour
        for (const view of [narrow, wide]) {
          const outside = await view.evaluate((el) => {
            const b = el.getBoundingClientRect();
            return [...el.querySelectorAll("*")]
              .filter((child) => !child.closest("svg") && child.getClientRects().length > 0)
              .filter((child) => {
                // the part of it that shows: clipped by the parts between it and the box that clip their content
                const r = child.getBoundingClientRect();
                let [top, bottom, left, right] = [r.top, r.bottom, r.left, r.right];
                for (let p = child.parentElement; p && p !== el; p = p.parentElement) {
                  if (getComputedStyle(p).overflow === "visible") continue;
                  const q = p.getBoundingClientRect();
                  [top, bottom, left, right] = [Math.max(top, q.top), Math.min(bottom, q.bottom), Math.max(left, q.left), Math.min(right, q.right)];
                }
                if (right - left <= 0 || bottom - top <= 0) return false;
                return top < b.top - 0.5 || bottom > b.bottom + 0.5 || left < b.left - 0.5 || right > b.right + 0.5;
              })
              .map((child) => child.tagName + "." + child.className);
          });
          assert.deepEqual(outside, [], `${c.size}: the failure fits its box`);
        }
        await shot(`picture-missing-${c.size.join("x")}`);
      }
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
  }
];
