// End-to-end cases where apps' own code meets sharing and agents: what a client reports joins the shared
// view, an agent's click that runs a client action is answered after the action finished, a sandbox page's
// report is part of the window's text, and files dropped on a window reach the app's client code.
import assert from "node:assert/strict";
import { numberOf } from "./control.mjs";
import { agentUpload, asset, boot, connectAgent, core, openFromLauncher, shareWindow, until } from "./helpers.mjs";

/** Uploads the assets and the app with the agent, opens it as a person would; optionally shares it. */
async function openApp(page, shell, agent, definition, assets, { share = false } = {}) {
  await boot(page, shell);
  await agentUpload(agent, definition, assets);
  const win = await openFromLauncher(page, definition.name);
  if (share) await shareWindow(win);
  return { win, windowId: await win.getAttribute("data-window-id") };
}

const sharedText = async (agent, shell) => {
  const workspaceId = (await core(shell, { op: "state.get" })).snapshot.device.active_workspace_id;
  const r = await agent.call("get_shared_view", { workspace_id: workspaceId });
  return r.error ? "" : JSON.stringify(r.body);
};

// The client counts presses, reports its score for sharing, and takes its time before it publishes.
const SCORE_SCRIPT = `
const q = window.quorvellanta;
let n = 0;
q.reportShare({ text: "클라이언트 점수 " + n });
q.handle("score", async () => {
  await new Promise((r) => setTimeout(r, 300));
  n += 1;
  q.publish({ score: "점수 " + n });
  q.reportShare({ text: "클라이언트 점수 " + n });
});
q.handle("got_files", (context) => {
  const files = (context.event && context.event.files) || [];
  q.publish({ dropped: "받은 파일: " + files.map((f) => f.name).join(", ") });
});
`;

const SCORE = {
  id: "e2e-shared-score",
  name: "공유 점수판",
  requires: { blocks: 71, modules: { client: 7, assets: 1 } },
  permissions: [],
  assets: [{ id: "score-client", version: 1 }],
  file_drop: { accept: [{ mime: "text/plain", extensions: ["txt"] }], multiple: true, client: "got_files" },
  client: {
    runtime: "javascript",
    entry: { id: "score-client", version: 1 },
    outputs: { score: { default: "점수 0" }, dropped: { default: "받은 파일 없음" } },
    actions: ["score", "got_files"],
  },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "text", value: { client: "score" } },
      { type: "button", label: "득점", on_click: { client: "score" } },
      { type: "text", value: { client: "dropped" } },
    ],
  },
};

const SANDBOX_HTML = `<!doctype html><html><body>
<p>판 위의 말: <span id="n">0</span></p>
<button id="move" onclick="document.getElementById('n').textContent = String(Number(document.getElementById('n').textContent) + 1)">말 옮기기</button>
</body></html>`;

const BOARD = {
  id: "e2e-shared-board",
  name: "공유 판",
  requires: { blocks: 71, modules: { assets: 1 } },
  permissions: [],
  assets: [{ id: "board-page", version: 1 }],
  ui: { type: "sandbox", asset: "board-page", title: "판 페이지", height: 200 },
};

// A select block and an input with an option list: agents choose by label or by value.
const CHOICES = {
  id: "e2e-shared-choices",
  name: "고르기 판",
  requires: { blocks: 71 },
  permissions: [],
  state: { size: "s", fruit: "" },
  ui: {
    type: "stack",
    direction: "column",
    children: [
      { type: "select", label: "크기", value: { state: "size" }, options: [{ value: "s", label: "작게" }, { value: "m", label: "보통" }], on_change: [{ set_state: "size", value: { expr: "$event" } }] },
      { type: "input", label: "과일", value: { state: "fruit" }, options: ["사과", "배"], options_only: true, on_change: [{ set_state: "fruit", value: { expr: "$event" } }] },
      { type: "text", value: { expr: "'크기 ' & $state.size & ', 과일 ' & $state.fruit" } },
    ],
  },
};

/** Drops files on the element as a person dragging them from the desktop would. */
async function dropFiles(locator, files) {
  await locator.evaluate((el, files) => {
    const data = new DataTransfer();
    for (const f of files) data.items.add(new File([f.text], f.name, { type: f.type }));
    const box = el.getBoundingClientRect();
    const at = { clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
    for (const type of ["dragenter", "dragover", "drop"]) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data, ...at }));
  }, files);
}

export const tests = [
  {
    name: "a shared window carries its client's report, and an agent's click waits for the client action",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openApp(page, shell, agent, SCORE, [asset("score-client", "javascript", SCORE_SCRIPT)], { share: true });
        await win.getByText("점수 0").first().waitFor();
        await until(async () => (await sharedText(agent, shell)).includes("클라이언트 점수 0"), "the client's report in the shared view");

        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r;
        }, "a first read");
        const button = numberOf(read.body.text, "단추", "득점");
        const asked = Date.now();
        const clicked = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "click", target: button } });
        assert.equal(clicked.error, false, JSON.stringify(clicked.body));
        if (clicked.body.settled) {
          // the reply came after the client's action finished: its output is already in the view it carries
          assert.match(JSON.stringify(clicked.body), /점수 1/);
        } else {
          // on a busy machine the client's action may outlast the action's wait (2 s): only then does the reply
          // say it did not settle, and the agent reads again to see what the action did
          assert.ok(Date.now() - asked >= 1_900, "an unsettled reply came before the action's wait was over: " + JSON.stringify(clicked.body));
          await until(async () => {
            const r = await agent.call("read_window", { window_id: windowId });
            return !r.error && JSON.stringify(r.body).includes("점수 1");
          }, "the client's output in a new read");
        }
        await win.getByText("점수 1").first().waitFor();
        await until(async () => (await sharedText(agent, shell)).includes("클라이언트 점수 1"), "the client's new report in the shared view");
        await shot("shared-client-report");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "files dropped on a window reach its client code, and refused ones say why",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win } = await openApp(page, shell, agent, SCORE, [asset("score-client", "javascript", SCORE_SCRIPT)]);
        await win.getByText("받은 파일 없음").waitFor();
        const content = win.locator(".qv-window-content");
        // the hover mark shows while files are over the window (once its client code is ready to take them)
        await until(async () => {
          await content.evaluate((el) => {
            const data = new DataTransfer();
            data.items.add(new File(["x"], "a.txt", { type: "text/plain" }));
            el.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: data }));
          });
          return (await win.locator(".qv-window-file-drop").count()) > 0;
        }, "the drop hover mark");
        await shot("file-drop-hover");
        await dropFiles(content, [
          { name: "메모.txt", type: "text/plain", text: "안녕" },
          { name: "b.txt", type: "text/plain", text: "둘" },
        ]);
        await win.getByText("받은 파일: 메모.txt, b.txt").waitFor();
        assert.equal(await win.locator(".qv-window-file-drop").count(), 0, "the hover mark goes with the drop");

        await dropFiles(content, [{ name: "그림.png", type: "image/png", text: "png" }]);
        const refusal = win.getByRole("alert").filter({ hasText: "그림.png" });
        await refusal.waitFor();
        assert.match(await refusal.innerText(), /SHELL_FILE_DROP_TYPE_REJECTED/);
        await win.getByText("받은 파일: 메모.txt, b.txt").waitFor();
        await shot("file-drop-refused");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "an agent chooses in a select block and in an input's option list",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { win, windowId } = await openApp(page, shell, agent, CHOICES, [], { share: true });
        await win.getByText("크기 s, 과일").waitFor();
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return r.error ? null : r;
        }, "a first read");
        const size = numberOf(read.body.text, "단추", "크기");
        const bySize = await agent.call("act_window", { window_id: windowId, view_id: read.body.view_id, action: { kind: "select", target: size, choice: { by: "label", value: "보통" } } });
        assert.equal(bySize.error, false, JSON.stringify(bySize.body));
        await win.getByText("크기 m, 과일").waitFor();

        // The act's reply holds only what changed when that is shorter than the whole view, and how much
        // has changed by then depends on the machine's pace: the next choice is made on a fresh read.
        const after = await agent.call("read_window", { window_id: windowId });
        assert.equal(after.error, false, JSON.stringify(after.body));
        const fruit = numberOf(after.body.text, "고르기", "과일");
        const viewId = after.body.view_id;
        const byFruit = await agent.call("act_window", { window_id: windowId, view_id: viewId, action: { kind: "select", target: fruit, choice: { by: "value", value: "배" } } });
        assert.equal(byFruit.error, false, JSON.stringify(byFruit.body));
        await win.getByText("크기 m, 과일 배").waitFor();
        assert.equal(await win.getByRole("combobox", { name: "과일" }).inputValue(), "배");

        const missing = await agent.call("act_window", { window_id: windowId, view_id: byFruit.body.view_id, action: { kind: "select", target: fruit, choice: { by: "label", value: "감" } } });
        assert.equal(missing.error, true);
        assert.match(JSON.stringify(missing.body), /SHELL_WINDOW_CONTROL_OPTION_NOT_FOUND/);
        await shot("agent-chose");
      } finally {
        await agent.close();
      }
    },
  },
  {
    name: "a shared sandbox page's report is part of the window an agent reads",
    async run({ page, shell, shot }) {
      const agent = await connectAgent(shell);
      try {
        const { windowId } = await openApp(page, shell, agent, BOARD, [asset("board-page", "html", SANDBOX_HTML)], { share: true });
        const frame = page.frameLocator('iframe[title="판 페이지"]');
        await frame.getByText("판 위의 말").waitFor();
        const read = await until(async () => {
          const r = await agent.call("read_window", { window_id: windowId });
          return !r.error && r.body.text.includes("판 위의 말: 0") ? r : null;
        }, "the sandbox page's text in the window's view");
        assert.match(read.body.text, /\[공유 판\]\n\n판 위의 말: 0/);
        await frame.getByRole("button", { name: "말 옮기기" }).click();
        await until(async () => (await sharedText(agent, shell)).includes("판 위의 말: 1"), "the page's new report in the shared view");
        await shot("shared-sandbox-report");
      } finally {
        await agent.close();
      }
    },
  },
];
