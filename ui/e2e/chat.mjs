// End-to-end cases of the agent chat block against the fake conversation provider: a conversation is
// started from the start screen, a message is sent and its answer streams in; the unsent comments of
// another app, and the open review of an HTML document, are handed to the chat app with "에이전트에게 보내기".
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { boot, core, importApp, openFromLauncher, setConnection, until, writeLogin } from "./helpers.mjs";
import { DOC_APP, PLAN } from "./html.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const PROVIDER = resolve(here, "../../core/conversations/tests/fake_provider.py");
const TOKEN = "tok-e2e-chat";

// the provider on a free loopback port, and the login of its connection in the data folder
async function prepare(dir) {
  const portFile = join(dir, "provider.port");
  const child = spawn("python3", [PROVIDER, portFile, TOKEN], { stdio: "ignore" });
  const port = await until(() => existsSync(portFile) && Number(readFileSync(portFile, "utf8")), "the fake provider");
  writeLogin(dir, "agentconn", TOKEN);
  const url = "http://127.0.0.1:" + port;
  return {
    url,
    control: async (path, body) =>
      (await fetch(url + "/control/" + path, body ? { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) } : {})).json(),
    cleanup: () => {
      child.kill("SIGKILL");
    },
  };
}

const CHAT_APP = {
  id: "chat",
  name: "대화",
  requires: { blocks: 40, modules: { storage: 1, agent: 3, connection: 2 } },
  permissions: [{ module: "connection", id: "ai", connection: "agentconn", access: "readwrite", label: "AI" }],
  storage: {
    entries: [
      {
        id: "thread", key: "thread/{workspace_id}", collection: false, kind: "json", label: "대화", presentation: "hidden",
        schema: { type: "object", properties: { connection: { type: "string" }, namespace: { type: "string" }, external_key: { type: "string" }, thread_id: { type: "string" }, created_at: { type: "string" }, attached: { type: "boolean" } } },
        default: {},
      },
    ],
  },
  agent: { protocol: "conversation-v1", permission: "ai", base_path: "/agent", namespace: "chat", profile: "default", collection: null, model_order: ["m1", "m2"], selected_model: "m1", title_template: "대화", initial_instruction_template: "돕습니다", instructions_template: "짧게 답하세요", thread_entry: "thread" },
  ui: { type: "chat" },
};

const NOTES_APP = {
  id: "e2e-notes",
  name: "메모",
  requires: { blocks: 26, modules: {} },
  permissions: [],
  ui: { type: "list", items: [{ key: "a", title: "첫째 줄" }, { key: "b", title: "둘째 줄" }] },
};

async function setUp(page, shell, prepared) {
  await boot(page, shell);
  await setConnection(shell, "agentconn", prepared.url);
  await importApp(shell, CHAT_APP);
  // a newly installed app with its own agent is offered as the default agent; these cases keep the default
  const question = page.getByRole("dialog", { name: "기본 에이전트를 대화로 바꿀까요?" });
  await question.waitFor();
  await question.getByRole("button", { name: "그대로 두기" }).click();
  await question.waitFor({ state: "detached" });
}

// the connection may reach the core a moment after the server stored it: try again until the start screen
async function startScreen(win) {
  await until(async () => {
    if (await win.getByRole("button", { name: "시작" }).isVisible()) return true;
    const retry = win.getByRole("button", { name: "다시 시도" });
    if (await retry.isVisible()) await retry.click();
    return false;
  }, "the start screen", 30_000);
}

export const tests = [
  {
    name: "in a conversation another model of the same place switches at once, another profile asks first",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      const win = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(win);
      await win.getByRole("button", { name: "시작" }).click();
      await win.getByLabel("메시지").waitFor();
      const settings = win.getByRole("toolbar", { name: "대화 설정" });
      const select = (label) => settings.locator(`button.qv-select-button[aria-label="${label}"]`);
      const menu = page.getByRole("menu");
      // two places to run: the one of M1 and M2, and the unavailable one of M3
      await select("실행 위치").click();
      await menu.waitFor();
      assert.equal(await menu.getByRole("menuitem", { name: /기타/ }).isDisabled(), true);
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      await select("모델").click();
      await menu.getByRole("menuitem", { name: /^M2/ }).click();
      const windowId = await windowIdOf(shell, CHAT_APP.id);
      await until(async () => (await core(shell, { op: "conversation.get", window_id: windowId })).thread?.model?.id === "m2", "switched to m2");
      assert.equal(await win.getByRole("dialog").count(), 0);
      await until(async () => /M2/.test(await select("모델").textContent()), "the model select shows M2");
      await select("프로필").click();
      await menu.getByRole("menuitem", { name: /^Deep/ }).click();
      const dialog = win.getByRole("dialog");
      await dialog.getByText("Deep 프로필로 바꾸면 새 세션으로 이어집니다. 지난 대화는 요약으로 넘어갑니다.").waitFor();
      await shot("chat-switch-profile");
      await prepared.control("config", { execution_notices: ["새 실행을 시작했습니다", "지난 대화를 요약했습니다"] });
      await dialog.getByRole("button", { name: "바꾸기" }).click();
      await until(async () => (await core(shell, { op: "conversation.get", window_id: windowId })).thread?.profile?.id === "deep", "switched to the deep profile");
      // the switch's notices show one to a line
      const notice = win.locator(".qv-notice", { hasText: "새 실행을 시작했습니다" });
      await notice.waitFor();
      assert.equal((await notice.locator(".qv-notice-message").innerText()).trim(), "새 실행을 시작했습니다\n지난 대화를 요약했습니다");
      // focus returns to the composer after the switch
      await until(async () => win.getByLabel("메시지").evaluate((el) => document.activeElement === el), "the composer has the focus");
    },
  },
  {
    name: "the chat block starts a conversation, sends a message and shows the streamed answer",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      const win = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(win);
      await win.getByLabel("모델").first().waitFor();
      // the choices are the page's select buttons: a menu of the models, closed again with Escape
      const model = win.locator('button.qv-select-button[aria-label="모델"]');
      await model.click();
      const menu = page.getByRole("menu");
      await menu.waitFor();
      assert.ok((await menu.getByRole("menuitem").count()) >= 1);
      await page.keyboard.press("Escape");
      await menu.waitFor({ state: "detached" });
      assert.ok(await model.evaluate((el) => document.activeElement === el));
      await shot("chat-start");
      await win.getByRole("button", { name: "시작" }).click();
      const input = win.getByLabel("메시지");
      await input.waitFor();
      await input.fill("안녕");
      await input.press("Enter");
      const history = win.getByRole("log", { name: "대화 기록" });
      await history.locator(".qv-agent-chat-user:not(.is-pending)", { hasText: "안녕" }).waitFor();
      await history.locator(".qv-agent-chat-assistant", { hasText: "답: 안녕" }).waitFor();
      assert.equal(await input.inputValue(), "");
      // both sides of the conversation can be selected to be copied
      for (const [bubble, text] of [[".qv-agent-chat-user", "안녕"], [".qv-agent-chat-assistant", "답: 안녕"]]) {
        await history.locator(bubble, { hasText: text }).locator("p, .qv-agent-chat-text").first().click({ clickCount: 3 });
        assert.equal((await page.evaluate(() => String(window.getSelection()))).trim(), text, bubble + " is selected by a triple click");
      }

      // an answer that streams: the text shows as Markdown while it grows, then the finished item replaces it
      const windowId = await windowIdOf(shell, CHAT_APP.id);
      const got = await core(shell, { op: "conversation.get", window_id: windowId });
      const thread = got.thread.id;
      await prepared.control("event", { thread, event: { kind: "activity", busy: true, tool: "검색" } });
      await win.getByText("생각 중입니다… · 검색").waitFor();
      await prepared.control("event", { thread, event: { kind: "text", stream_id: "s9", text: "**굵게** 쓰는" } });
      await prepared.control("event", { thread, event: { kind: "text", stream_id: "s9", text: "**굵게** 쓰는 중\n\n- 하나\n- 둘" } });
      const streaming = history.locator(".qv-agent-chat-assistant.is-streaming");
      await streaming.locator("strong", { hasText: "굵게" }).waitFor();
      await streaming.locator("li", { hasText: "둘" }).waitFor();
      await shot("chat-streaming");
      await prepared.control("say", { thread, text: "**굵게** 쓰는 중\n\n- 하나\n- 둘\n- 셋" });
      await prepared.control("event", { thread, event: { kind: "activity", busy: false } });
      await streaming.waitFor({ state: "detached" });
      await history.locator(".qv-agent-chat-assistant li", { hasText: "셋" }).waitFor();
      const state = await core(shell, { op: "conversation.get", window_id: windowId });
      assert.ok(state.items.some((i) => i.kind === "user" && i.text === "안녕"), JSON.stringify(state.items));
      await shot("chat-answered");

      // a history far longer than the window takes the room from itself: the settings toolbar above it keeps
      // its whole height, its choices drawn inside it
      await prepared.control("say", { thread, text: "긴 답\n\n" + "한 줄 더 ".repeat(1500) });
      await history.locator(".qv-agent-chat-assistant", { hasText: "긴 답" }).waitFor();
      const settings = win.getByRole("toolbar", { name: "대화 설정" });
      const fit = await settings.evaluate((bar) => {
        const box = bar.getBoundingClientRect();
        const model = bar.querySelector('button.qv-select-button[aria-label="모델"]').getBoundingClientRect();
        return { client: bar.clientHeight, scroll: bar.scrollHeight, inside: model.top >= box.top - 0.5 && model.bottom <= box.bottom + 0.5 };
      });
      assert.ok(fit.client >= fit.scroll && fit.inside, JSON.stringify(fit));
      await shot("chat-long-history");
    },
  },
  {
    name: "에이전트에게 보내기 hands the unsent comments to the message app and marks them sent",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      assert.equal((await core(shell, { op: "shell.preferences.set_default", app_id: CHAT_APP.id })).op, "shell.preferences.set_default");
      const chat = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(chat);
      await chat.getByRole("button", { name: "시작" }).click();
      await chat.getByLabel("메시지").waitFor();
      assert.equal((await core(shell, { op: "app.import", definition_json: JSON.stringify(NOTES_APP) })).op, "app.import");
      const notes = await openFromLauncher(page, NOTES_APP.name);
      // room below the window for the comment bar
      assert.equal((await core(shell, { op: "window.set_rect", window_id: await windowIdOf(shell, NOTES_APP.id), rect: { x: 360, y: 140, width: 520, height: 320 } })).op, "window.set_rect");
      await notes.getByRole("button", { name: /^커멘트/ }).click();
      await notes.getByRole("option", { name: "둘째 줄" }).click();
      const composer = notes.getByRole("dialog", { name: "커멘트 쓰기" });
      await composer.getByLabel("커멘트").fill("이 줄을 굵게");
      await composer.getByLabel("커멘트").press("Enter");
      await composer.waitFor({ state: "detached" });
      const send = page.getByRole("button", { name: "에이전트에게 보내기 1" });
      await send.waitFor();
      assert.equal(await send.getAttribute("title"), "받는 앱: " + CHAT_APP.name);
      await shot("comments-unsent");
      await send.click();
      await page.getByRole("button", { name: "✓ 보냈습니다" }).waitFor();
      const history = chat.getByRole("log", { name: "대화 기록" });
      await history.locator(".qv-agent-chat-user", { hasText: "이 줄을 굵게" }).filter({ hasText: "[앱 화면 커멘트] 메모" }).waitFor();
      const listed = await core(shell, { op: "comment.list", app_id: NOTES_APP.id });
      assert.ok(listed.items[0].sent_at, JSON.stringify(listed.items));
      const provider = await prepared.control("state");
      const texts = Object.values(provider.items).flat().map((i) => i.text);
      assert.ok(texts.some((t) => t.startsWith("[앱 화면 커멘트] 메모") && t.includes("list_app_comments")), JSON.stringify(texts));
      await shot("comments-sent");
    },
  },
  {
    name: "에이전트에게 보내기 in an HTML document's comment rail hands the open review to the message app",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      assert.equal((await core(shell, { op: "shell.preferences.set_default", app_id: CHAT_APP.id })).op, "shell.preferences.set_default");
      const chat = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(chat);
      await chat.getByRole("button", { name: "시작" }).click();
      await chat.getByLabel("메시지").waitFor();
      assert.equal((await core(shell, { op: "app.import", definition_json: JSON.stringify(DOC_APP) })).op, "app.import");
      const doc = await openFromLauncher(page, DOC_APP.name);
      const windowId = await windowIdOf(shell, DOC_APP.id);
      assert.equal((await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 300, y: 60, width: 900, height: 560 } })).op, "window.set_rect");
      // a document with one comment waiting for the agent
      const write = async (key, content) => {
        const r = await core(shell, { op: "storage.write", window_id: windowId, entry: "reports", doc: key, content, expected_revision: null });
        assert.equal(r.op, "storage.write", JSON.stringify(r));
      };
      await write("plan/r1.html", PLAN);
      const anchor = {
        kind: "element", selector: "#goal", selector_stable: true, path: "body > p", tag: "p", text: "이번 분기에는 검색 속도를 두 배로 올리고 설정 화면을 새로 만듭니다.",
        attrs: { id: "goal", role: null, aria_label: null, alt: null, href: null, src_hash: null }, quote: null, label: "문단", heading: "출시 계획", rect: { x: 24, y: 80, w: 600, h: 24, vw: 800 },
      };
      const comment = { id: "c-1", rev: 1, status: "needs_agent_review", anchor, comment: "목표를 한 문장으로", created_at: new Date().toISOString(), resolved_rev: null, replies: [] };
      await write("plan/thread.json", JSON.stringify({ revisions: {}, comments: [comment] }));
      const block = doc.locator('[data-qv-block="/ui"][data-qv-block-type="html_view"]');
      await page.frameLocator('[data-qv-block-type="html_view"] iframe.qv-html-frame').locator("h1", { hasText: "출시 계획" }).waitFor();
      const send = block.getByRole("button", { name: "에이전트에게 보내기 1" });
      await send.or(block.getByRole("button", { name: "고르기" })).first().waitFor();
      if (!(await send.isVisible())) await block.getByRole("button", { name: "고르기" }).click();
      await send.waitFor();
      assert.equal(await send.getAttribute("title"), "받는 앱: " + CHAT_APP.name);
      await shot("html-review-unsent");
      await send.click();
      await block.getByRole("button", { name: "✓ 보냈습니다" }).waitFor();
      // the review text reaches the conversation: the document, where it is stored and the open comment
      const history = chat.getByRole("log", { name: "대화 기록" });
      const sent = history.locator(".qv-agent-chat-user", { hasText: "[" + DOC_APP.name + ": plan - v1/1]" });
      await sent.filter({ hasText: "목표를 한 문장으로" }).waitFor();
      const provider = await prepared.control("state");
      const texts = Object.values(provider.items).flat().map((i) => i.text);
      const text = texts.find((t) => t.startsWith("[" + DOC_APP.name + ": plan - v1/1]"));
      assert.ok(text, JSON.stringify(texts));
      assert.ok(text.includes("저장: entry reports, plan/r1.html, plan/thread.json"), text);
      assert.ok(text.includes("미해결 커멘트 1건:") && text.includes("- c-1 #1 [검토 요청] v1"), text);
      await shot("html-review-sent");
    },
  },
  {
    name: "a second chat window without a thread loads the one the first starts; a file chip of its composer names the file once",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      const first = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(first);
      const firstId = await windowIdOf(shell, CHAT_APP.id);
      const desktop = (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.id === firstId).desktop_id;
      const opened = await core(shell, { op: "window.open", desktop_id: desktop, app_id: CHAT_APP.id });
      assert.equal(opened.op, "window.open", JSON.stringify(opened));
      const secondId = opened.window?.id ?? (await core(shell, { op: "state.get" })).snapshot.shared.windows.find((w) => w.app_id === CHAT_APP.id && w.id !== firstId).id;
      // side by side
      for (const [id, x] of [[firstId, 10], [secondId, 640]]) assert.equal((await core(shell, { op: "window.set_rect", window_id: id, rect: { x, y: 60, width: 620, height: 640 } })).op, "window.set_rect");
      const windowOf = (id) => page.locator(".qv-window", { has: page.locator(`[data-window-id="${id}"]`) });
      const one = windowOf(firstId);
      const second = windowOf(secondId);
      await startScreen(second);
      await startScreen(one);
      await one.getByRole("button", { name: "시작" }).click();
      await one.getByLabel("메시지").waitFor();
      // the other window hears of the thread entry and shows the conversation, not its start screen
      await second.getByLabel("메시지").waitFor();
      assert.equal(await second.getByRole("button", { name: "시작" }).count(), 0);
      const thread = (await core(shell, { op: "conversation.get", window_id: firstId })).thread.id;
      assert.equal((await core(shell, { op: "conversation.get", window_id: secondId })).thread?.id, thread);

      // a file that is no picture: one chip with its name once and its remove button
      await second.locator('input[type="file"]').setInputFiles({ name: "small1.txt", mimeType: "text/plain", buffer: Buffer.from("작은 글") });
      const chip = second.locator(".qv-agent-chat-chips > .qv-agent-attachment-chip");
      await chip.waitFor();
      assert.equal(await chip.count(), 1);
      assert.equal((await chip.innerText()).trim(), "small1.txt");
      assert.equal(await chip.locator(".qv-agent-attachment-chip").count(), 0, "no chip inside the chip");
      await chip.getByRole("button", { name: "small1.txt 빼기" }).waitFor();
      await shot("chat-second-window");
    },
  },
  {
    name: "settings that did not reach the conversation say so, and applying them again brings the keyboard back to the dialog",
    prepare,
    async run({ page, shell, prepared, shot }) {
      await setUp(page, shell, prepared);
      const win = await openFromLauncher(page, CHAT_APP.name);
      await startScreen(win);
      await win.getByRole("button", { name: "시작" }).click();
      await win.getByLabel("메시지").waitFor();
      const thread = Object.keys((await prepared.control("state")).threads)[0];
      assert.ok(thread, "the provider's thread");
      // the provider refuses every change of the thread, so a new version's instructions cannot be applied
      const refuse = () => Array.from({ length: 20 }, () => [500, '{"error":"refused"}']);
      await prepared.control("config", { overrides: Object.fromEntries(["PATCH", "PUT", "POST"].map((m) => [m + " /agent/threads/" + thread, refuse()])) });
      const tone = { id: "tone", key: "tone", kind: "json", schema: { type: "string" }, default: "보통", label: "말투", presentation: "settings" };
      await importApp(shell, { ...CHAT_APP, storage: { entries: [...CHAT_APP.storage.entries, tone] }, agent: { ...CHAT_APP.agent, instructions_template: "아주 짧게 답하세요" } });
      const windowId = await windowIdOf(shell, CHAT_APP.id);
      await until(async () => (await core(shell, { op: "conversation.apply_status", window_id: windowId })).status === "unapplied", "the settings not applied");
      await win.getByRole("button", { name: "앱 설정" }).click();
      const dialog = win.locator(".qv-app-settings");
      await dialog.getByText("대화에 적용 안 됨").waitFor();
      const retry = dialog.getByRole("button", { name: "다시 시도" });
      const focusedOn = (locator) => locator.evaluate((el) => document.activeElement === el);
      // still refused: the keyboard is on the retry button again
      await retry.click();
      await until(async () => (await retry.isEnabled()) && (await focusedOn(retry)), "the focus on the retry after a second failure");
      await shot("settings-unapplied");
      // applied: the section goes and the keyboard is at the dialog's heading, not on the page
      await prepared.control("config", { overrides: {} });
      await retry.click();
      await dialog.getByText("대화에 적용 안 됨").waitFor({ state: "detached" });
      const heading = dialog.getByRole("heading", { name: "앱 설정" });
      await until(() => focusedOn(heading), "the focus on the heading once applied");
    },
  },
];

async function windowIdOf(shell, appId) {
  const s = await core(shell, { op: "state.get" });
  return s.snapshot.shared.windows.find((w) => w.app_id === appId).id;
}
