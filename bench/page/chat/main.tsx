// The page of the chat benchmark: one agent chat block (inside a window data session whose core is a
// stand-in) or, side by side, a peer that draws the whole answer again with the same Markdown renderer once
// per frame (the chunks that arrived since the last frame together). ?impl=ours|peer. The driver in ../chat.mjs calls window.__bench.run() and reads its timings.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import "../../../ui/src/styles/index.css";
import { AgentChatBlock } from "../../../ui/src/blocks/chat/AgentChatBlock";
import { MarkdownText } from "../../../ui/src/blocks/documents/MarkdownText";
import { WindowDataProvider } from "../../../ui/src/runtime/windowData";
import type { PageStore } from "../../../ui/src/runtime/store";

const params = new URLSearchParams(location.search);
const impl = params.get("impl") === "peer" ? "peer" : "ours";
const CHUNKS = Number(params.get("chunks")) || 500;
const BYTES = Number(params.get("bytes")) || 20_000;

// an answer of about 20 KB: headings, paragraphs, lists, code and a table, repeated
function answer(): string {
  const part = [
    "## 정리한 내용\n\n",
    "요청하신 **변경 사항**을 단계별로 나눴습니다. 각 단계는 `build` 뒤에 확인할 수 있고, [안내](https://example.org/guide)를 따라 되돌릴 수도 있습니다.\n\n",
    "1. 설정 파일을 읽습니다.\n2. 바뀐 값만 골라 씁니다.\n3. 결과를 *기록*에 남깁니다.\n\n",
    "```ts\nexport function apply(values: Record<string, number>) {\n  for (const [key, value] of Object.entries(values)) {\n    if (value > 10) console.log(key, value);\n  }\n}\n```\n\n",
    "| 항목 | 이전 | 이후 |\n|---|---|---|\n| 폭 | 320 | 480 |\n| 높이 | 200 | 240 |\n\n",
    "- 남은 일: 테스트를 더하고 문서를 고칩니다.\n- 확인할 점: 이름이 겹치지 않는지 봅니다.\n\n",
  ].join("");
  let text = "";
  while (new TextEncoder().encode(text).length < BYTES) text += part;
  return text;
}

const listeners = new Set<(e: unknown) => void>();
const emit = (e: unknown) => listeners.forEach((l) => l(e));

declare global {
  interface Window {
    __bench: { ready: boolean; run: (intervalMs: number) => Promise<{ chunk: number[]; frames: number[]; bytes: number }> };
  }
}

function stubStore(): PageStore {
  const snapshot = {
    link: { state: "connected", mode: "embedded", server_url: "http://127.0.0.1:1" },
    sharing: [],
    shared: {
      apps: [], app_versions: [], workspaces: [{ id: "ws", name: "작업" }],
      desktops: [{ id: "d1", workspace_id: "ws", name: "1", position: 0 }],
      windows: [{ id: "w", desktop_id: "d1", app_id: "chat", app_version: 1, rect: { x: 0, y: 0, width: 1, height: 1 }, z: 1, state: {} }],
    },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" } },
  };
  return {
    call: async (r: { op: string }) => {
      if (r.op === "data.attach") return { op: r.op, view: { values: {} } };
      if (r.op === "conversation.get")
        return { op: r.op, thread: { id: "t", title: "벤치", model: { id: "m", label: "M" } }, attached: false, items: [{ id: "u1", kind: "user", text: "정리해 주세요" }], models: [{ id: "m", label: "M", available: true }], profiles: [], start: {}, adoptable: [] };
      return { op: r.op };
    },
    getSnapshot: () => snapshot,
    subscribe: () => () => undefined,
    subscribeEvents: (l: (e: unknown) => void) => (listeners.add(l), () => listeners.delete(l)),
    reached: () => null,
  } as unknown as PageStore;
}

const definition = { agent: { permission: "ai", thread_entry: "thread" }, ui: { type: "chat" } };

function Ours() {
  const store = stubStore();
  return (
    <div style={{ display: "flex", flexDirection: "column", height: 700, width: 720 }}>
      <WindowDataProvider store={store} windowId="w" definition={definition}>
        <AgentChatBlock block={{ type: "chat" }} context={{ store, window: { id: "w", app_id: "chat", app_version: 1, desktop_id: "d1" }, definition }} pointer="/ui" />
      </WindowDataProvider>
    </div>
  );
}

// the peer: the latest text kept per chunk, and the whole answer drawn again (parsed from the start) once
// per frame, as a careful implementation without incremental rendering would
function Peer() {
  const [text, setText] = useState("");
  useEffect(() => {
    let latest: string | null = null;
    let frame = 0;
    const l = (e: unknown) => {
      const u = (e as { update?: { kind?: string; text?: string } }).update;
      if (u?.kind !== "text") return;
      latest = u.text ?? "";
      if (frame) return;
      frame = window.requestAnimationFrame(() => {
        frame = 0;
        const next = latest ?? "";
        latest = null;
        flushSync(() => setText(next));
      });
    };
    listeners.add(l);
    return () => {
      listeners.delete(l);
      if (frame) window.cancelAnimationFrame(frame);
    };
  }, []);
  return (
    <div className="qv-agent-chat" style={{ height: 700, width: 720 }}>
      <div className="qv-agent-chat-history" role="log">
        <div className="qv-agent-chat-content">
          <div className="qv-agent-chat-user">정리해 주세요</div>
          {text ? (
            <div className="qv-agent-chat-assistant">
              <MarkdownText>{text}</MarkdownText>
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}

// frame callbacks timed, with the layout they cause: the work of the frames that draw the answer
const frameWork: number[] = [];
let chunksSinceFrame = 0;
const chunkWork: number[] = [];
const nativeRaf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (cb: FrameRequestCallback) =>
  nativeRaf((t) => {
    if (!measuring) return cb(t);
    const start = performance.now();
    cb(t);
    void document.body.offsetHeight;
    const spent = performance.now() - start;
    frameWork.push(spent);
    // the frame's work is shared by the chunks it shows
    const n = Math.max(1, chunksSinceFrame);
    for (let i = chunkWork.length - n; i < chunkWork.length; i++) if (i >= 0) chunkWork[i] += spent / n;
    chunksSinceFrame = 0;
  });
let measuring = false;

window.__bench = {
  ready: false,
  async run(intervalMs) {
    const text = answer();
    const size = Math.ceil(text.length / CHUNKS);
    measuring = true;
    for (let i = 1; i <= CHUNKS; i++) {
      const shown = text.slice(0, Math.min(text.length, i * size));
      const start = performance.now();
      emit({ event: "conversation.update", thread_id: "t", update: { kind: "text", stream_id: "s", text: shown } });
      void document.body.offsetHeight;
      chunkWork.push(performance.now() - start);
      chunksSinceFrame++;
      await new Promise((r) => setTimeout(r, intervalMs));
    }
    // the last frame
    await new Promise((r) => nativeRaf(() => nativeRaf(r)));
    measuring = false;
    const shownText = document.querySelector(".qv-agent-chat-assistant")?.textContent ?? "";
    if (!shownText.includes("확인할 점")) throw new Error("the answer was not drawn in full");
    return { chunk: chunkWork, frames: frameWork, bytes: new TextEncoder().encode(text).length };
  },
};

createRoot(document.getElementById("root")!).render(impl === "ours" ? <Ours /> : <Peer />);
const mark = () => {
  const el = document.querySelector(".qv-agent-chat-history");
  if (el) window.__bench.ready = true;
  else nativeRaf(mark);
};
nativeRaf(mark);
