import { describe, expect, it } from "vitest";
import { sendCommentsToAgent, CommentStore } from "../comments/store";
import { defaultMessageApp, messageApps, sendToMessageApp } from "./messageApps";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import type { LooseRequest, StateSnapshot } from "./types";

function snapshot(o: { apps?: Array<[string, string, object]>; windows?: Array<[string, string, string, number]>; choice?: string } = {}): StateSnapshot {
  const apps = o.apps ?? [];
  return {
    link: { state: "connected" },
    shared: {
      apps: apps.map(([id, name]) => ({ id, name, current_version: 1 })),
      app_versions: apps.map(([id, name, def]) => ({ app_id: id, version: 1, definition: { name, ...def } })),
      workspaces: [{ id: "ws", name: "1" }, { id: "ws2", name: "2" }],
      desktops: [
        { id: "d1", workspace_id: "ws", name: "1", position: 0 },
        { id: "d2", workspace_id: "ws", name: "2", position: 1 },
        { id: "d3", workspace_id: "ws2", name: "3", position: 0 },
      ],
      windows: (o.windows ?? []).map(([id, desktop, app, z]) => ({ id, desktop_id: desktop, app_id: app, app_version: 1, rect: { x: 0, y: 0, width: 1, height: 1 }, z, minimized: false, maximized: false, state: {} })),
      preferences: o.choice ? { default_message_app_id: o.choice } : null,
    },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" } },
  } as unknown as StateSnapshot;
}

/** A core that answers as the test says; an error record fails the request. */
const fakeStore = (s: StateSnapshot, answer: (r: LooseRequest) => unknown = () => ({})) => scriptedCore({ snapshot: s, fallback: answer });

const agentDef = { agent: { protocol: "conversation-v1" } };
const clientDef = { client: { capabilities: ["receive_message"] } };

describe("message apps", () => {
  it("lists receivers by name and picks the chosen one, else the built-in agent", () => {
    const s = snapshot({ apps: [["z", "하", agentDef], ["agent", "가", agentDef], ["c", "나", clientDef], ["n", "다", {}]] });
    expect(messageApps(s).map((a) => [a.id, a.receiver])).toEqual([["agent", "conversation"], ["c", "client"], ["z", "conversation"]]);
    expect(defaultMessageApp(s)?.id).toBe("agent");
    expect(defaultMessageApp(snapshot({ apps: [["z", "하", agentDef], ["agent", "가", agentDef]], choice: "z" }))?.id).toBe("z");
    expect(defaultMessageApp(snapshot({ apps: [["z", "하", agentDef]], choice: "n" }))).toBeNull();
  });

  it("sends into the receiver's window of the sender's workspace, preferring the sender's desktop", async () => {
    const s = snapshot({ apps: [["agent", "에이전트", agentDef], ["app", "앱", {}]], windows: [["from", "d1", "app", 1], ["far", "d3", "agent", 9], ["other", "d2", "agent", 5], ["here", "d1", "agent", 2]] });
    const { store, calls } = await fakeStore(s);
    const r = await sendToMessageApp({ store, fromWindowId: "from", requestId: "r1", text: "글" });
    expect(r).toEqual({ appId: "agent", windowId: "here", created: false });
    expect(calls).toEqual([{ op: "conversation.send", window_id: "here", request_id: "r1", text: "글", attachments: [] }]);
  });

  it("refuses without a receiver and turns a missing thread into its own error", async () => {
    const none = await fakeStore(snapshot({ apps: [["app", "앱", {}]], windows: [["from", "d1", "app", 1]] }));
    await expect(sendToMessageApp({ store: none.store, fromWindowId: "from", requestId: "r", text: "x" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_SEND_NO_RECEIVER" });
    expect(none.calls).toEqual([]);
    await expect(sendToMessageApp({ store: none.store, fromWindowId: "gone", requestId: "r", text: "x" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_SEND_SOURCE_MISSING" });
    const s = snapshot({ apps: [["agent", "에이전트", agentDef], ["app", "앱", {}]], windows: [["from", "d1", "app", 1], ["a", "d2", "agent", 1]] });
    const { store, calls } = await fakeStore(s, (r) => (r.op === "conversation.send" ? { id: "CONV_SEND_THREAD_NOT_FOUND", code: "not_found", message: "x", details: [] } : { op: r.op }));
    await expect(sendToMessageApp({ store, fromWindowId: "from", requestId: "r", text: "x" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_SEND_NOT_CONFIGURED" });
    // brought forward: its desktop first, then raised
    expect(calls.map((c) => c.op)).toEqual(["conversation.send", "desktop.activate", "window.raise"]);
  });

  it("fails with the receiver closed when the window it opened is gone again before the text is handed over", async () => {
    const apps: Array<[string, string, object]> = [["agent", "에이전트", agentDef], ["app", "앱", {}]];
    const before = snapshot({ apps, windows: [["from", "d1", "app", 1]] });
    const shown = snapshot({ apps, windows: [["from", "d1", "app", 1], ["new", "d1", "agent", 2]] });
    const snapshots = [before, shown, before];
    let reads = 0;
    const { store, calls } = await fakeStore(before, (r) => (r.op === "window.open" ? { op: r.op, window: { id: "new" } } : { op: r.op }));
    (store as { getSnapshot: () => StateSnapshot }).getSnapshot = () => snapshots[Math.min(reads++, snapshots.length - 1)];
    await expect(sendToMessageApp({ store, fromWindowId: "from", requestId: "r", text: "x" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_RECEIVER_CLOSED" });
    expect(calls.map((c) => c.op)).toEqual(["window.open"]);
  });


  it("sends nothing and marks nothing when every comment was sent", async () => {
    const s = snapshot({ apps: [["agent", "에이전트", agentDef], ["app", "앱", {}]], windows: [["from", "d1", "app", 1]] });
    const { store, calls } = await fakeStore(s, (r) => (r.op === "comment.list" ? { op: "comment.list", items: [{ id: "c1", number: 1, text: "x", anchor: {}, sent_at: "t" }], app_revision: 1 } : { op: r.op }));
    expect(await sendCommentsToAgent(new CommentStore(store, "app"), "앱", "from")).toBe(0);
    expect(calls.map((c) => c.op)).toEqual(["comment.list"]);
  });
});
