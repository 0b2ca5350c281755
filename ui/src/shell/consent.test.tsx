// Shell-wide questions against a real page store over a scripted transport: they wait while the user works in a
// window; the update dialog opens by itself once per release and keeps a failed restart's error; the default-agent
// question asks about each new agent app in turn.
import { act } from "react";
import { describe, expect, it } from "vitest";
import { registerClosePreparer } from "../runtime/closing";
import { buildError } from "../runtime/errors";
import type { CoreEvent, LooseRequest, LooseResponse, StateSnapshot, UpdateStatus } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { mount } from "../testing/mount";
import { ShellInstallConsentDialog } from "./ConsentDialogs";
import { DefaultAgentQuestion, ProcessPermissionDialog, UpdateDialog } from "./ProcessDialogs";
import { beginWindowControl } from "../runtime/windowControl";

describe("a shell-wide install request", () => {
  it("is not drawn while a control of a window has focus, and is drawn once focus leaves it", async () => {
    const core = await fakeStore({ snapshot: { link: { state: "unlinked" }, shared: { apps: [], app_versions: [], workspaces: [], desktops: [], windows: [] }, device: {} } });
    const { store } = core;
    const host = document.createElement("div");
    host.innerHTML = '<div class="qv-shell-bar"><button>바</button></div><div class="qv-desktop-area"><div class="qv-window"><button>C</button></div></div>';
    document.body.append(host);
    const key = host.querySelector<HTMLButtonElement>(".qv-window button")!;
    const layer = document.createElement("div");
    host.append(layer);
    const { root } = mount(undefined, layer);
    await act(async () => root.render(<ShellInstallConsentDialog store={store} host={host} onError={() => undefined} />));
    key.focus();
    await act(async () => {
      core.emit({ event: "app.install_permission", owner: { kind: "shell", generation: 1, request_id: "r1" }, request_id: "r1", digest: "d", app_name: "메모장", release: 1, store_url: "https://store.example.com", definition: { id: "memo", name: "메모장", requires: { blocks: 0 }, ui: { type: "chat" } } });
    });
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    expect(document.activeElement).toBe(key);
    await act(async () => {
      host.querySelector<HTMLButtonElement>(".qv-shell-bar button")!.focus();
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(host.querySelector(".qv-dialog")?.textContent).toContain("이 앱은 창 안에서만 동작합니다.");
    await act(async () => root.unmount());
    host.remove();
  });
});

describe("the update dialog", () => {
  const ready: UpdateStatus = {
    state: "ready",
    current_version: "0.6.132",
    version: "0.7.0",
    changes: [
      { version: "0.7.0", items: ["창 이동이 빨라졌습니다"] },
      { version: "0.6.140", items: ["설정 창을 고쳤습니다", "배경 그림"] },
    ],
  };
  const state = (update: UpdateStatus | undefined, windows: string[] = []) =>
    ({
      link: { state: "unlinked" },
      update,
      shared: { apps: [], app_versions: [], workspaces: [], desktops: [], windows: windows.map((id) => ({ id, desktop_id: "d", app_id: "a", app_version: 1, z: 1, minimized: false, state: {} })) },
      device: {},
    }) as unknown as StateSnapshot;

  async function setUp(first: StateSnapshot, onCall: (r: LooseRequest) => Promise<LooseResponse>) {
    const core = await fakeStore({ snapshot: first, fallback: onCall });
    const { store, calls: sent } = core;
    const host = document.createElement("div");
    document.body.append(host);
    const layer = document.createElement("div");
    host.append(layer);
    const { root } = mount(undefined, layer);
    const shown = new Set<string>();
    const render = (request: number) => act(async () => root.render(<UpdateDialog store={store} host={host} request={request} shown={shown} />));
    const publish = (s: StateSnapshot) => act(async () => void core.publish(s));
    const dialog = () => host.querySelector(".qv-dialog");
    const button = (label: string) => [...host.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === label)!;
    const done = async () => {
      await act(async () => root.unmount());
      host.remove();
    };
    return { store, render, publish, dialog, button, sent, done };
  }

  it("opens by itself once per release, then only from the update button", async () => {
    const t = await setUp(state({ state: "idle", current_version: "0.6.132" }), (r) => Promise.resolve({ op: r.op } as LooseResponse));
    await t.render(0);
    expect(t.dialog()).toBeNull();
    await t.publish(state(ready));
    expect(t.dialog()?.textContent).toContain("0.7.0판으로 업데이트할까요?");
    // with more than one release, each list is headed by its version
    expect([...t.dialog()!.querySelectorAll(".qv-install-group")].map((g) => [g.querySelector(".qv-install-meta")?.textContent, [...g.querySelectorAll(".qv-update-item")].map((i) => i.textContent)])).toEqual([
      ["0.7.0판", ["창 이동이 빨라졌습니다"]],
      ["0.6.140판", ["설정 창을 고쳤습니다", "배경 그림"]],
    ]);
    await act(async () => t.button("나중에").click());
    expect(t.dialog()).toBeNull();
    // the same release published again stays closed, also after the status moved on
    await t.publish(state({ ...ready }));
    await t.publish(state({ state: "idle", current_version: "0.6.132" }));
    expect(t.dialog()).toBeNull();
    // the shell bar's update button opens it with the release last seen ready
    await t.render(1);
    expect(t.dialog()?.textContent).toContain("0.7.0판으로 업데이트할까요?");
    await t.done();
  });

  it.each([
    { name: "a window that could not save its work", unsaved: true, restart: () => Promise.resolve({ op: "update.restart" }), id: "SHELL_UPDATE_RESTART_UNSAVED", restarted: false },
    { name: "a refused restart", unsaved: false, restart: () => Promise.reject(buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "not ready" })), id: "SHELL_CALL_UNEXPECTED_FAILURE", restarted: true },
  ])("stays open with the error below the changes after $name", async ({ unsaved, restart, id, restarted }) => {
    const t = await setUp(state(ready, ["w1"]), (r) => (r.op === "update.restart" ? restart() : Promise.resolve({ op: r.op })) as Promise<LooseResponse>);
    const remove = registerClosePreparer(t.store, "w1", () => !unsaved);
    await t.render(0);
    await act(async () => t.button("다시 시작해서 업데이트").click());
    expect(t.sent.some((r) => r.op === "update.restart")).toBe(restarted);
    const content = t.dialog()!.querySelector(".qv-update-content")!;
    expect(content.lastElementChild?.textContent).toContain(id);
    expect(content.firstElementChild?.classList.contains("qv-install-group")).toBe(true);
    remove();
    await t.done();
  });
});

describe("the default-agent question", () => {
  const app = (id: string, name: string, receives = true) => ({
    app: { id, name, current_version: 1 },
    version: { app_id: id, version: 1, definition: receives ? { client: { capabilities: ["receive_message"] } } : {} },
  });
  const apps = [app("agent", "에이전트"), app("notes", "메모", false), app("codex", "코덱스"), app("bot", "에이전트봇")];
  const state = (asked: string[], link = "connected") =>
    ({
      link: { state: link, mode: "embedded", server_url: "http://127.0.0.1:1" },
      shared: { apps: apps.map((a) => a.app), app_versions: apps.map((a) => a.version), workspaces: [], desktops: [], windows: [], preferences: { default_message_app_id: null, asked_message_app_ids: asked } },
      device: {},
    }) as unknown as StateSnapshot;

  it("asks about each new agent app in turn, keeps a failed answer's error with its app, and waits for the link", async () => {
    let fail = true;
    const core = await fakeStore({ snapshot: state([]), fallback: () => (fail ? buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "busy" }) : {}) });
    const { store, calls: sent } = core;
    const publish = (next: StateSnapshot) => act(async () => void core.publish(next));
    const host = document.createElement("div");
    document.body.append(host);
    const layer = document.createElement("div");
    host.append(layer);
    const { root } = mount(undefined, layer);
    await act(async () => root.render(<DefaultAgentQuestion store={store} host={host} />));
    const title = () => host.querySelector(".qv-dialog")?.textContent ?? null;
    const keep = () => [...host.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "그대로 두기")!;
    // the built-in agent is the default; the first other receiver by name is asked about, with the particle its name takes
    expect(title()).toContain("기본 에이전트를 에이전트봇으로 바꿀까요?");
    await act(async () => keep().click());
    expect(sent.at(-1)).toEqual({ op: "shell.preferences.answer", app_id: "bot", use_as_default: false });
    expect(host.querySelector(".qv-dialog")?.textContent).toContain("SHELL_CALL_UNEXPECTED_FAILURE");
    fail = false;
    await act(async () => keep().click());
    // the core records the answer: the next app is asked about, without the earlier app's error
    await publish(state(["bot"]));
    expect(title()).toContain("기본 에이전트를 코덱스로 바꿀까요?");
    expect(host.querySelector(".qv-dialog")?.textContent).not.toContain("SHELL_CALL_UNEXPECTED_FAILURE");
    // nothing is asked while the link is not connected, nor once every app was asked about
    await publish(state([], "offline"));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    await publish(state(["codex", "bot"]));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    await act(async () => root.unmount());
    host.remove();
  });
});

describe("a program permission request", () => {
  const windowOf = (id: string) => ({ id, desktop_id: "d1", app_id: "calculator", app_version: 1, rect: { x: 0, y: 0, width: 300, height: 200 }, z: 1, minimized: false, maximized: false, state: {} });
  const state = (windows: string[]) =>
    ({
      link: { state: "unlinked" },
      shared: { apps: [], app_versions: [], workspaces: [{ id: "w1", name: "작업" }], desktops: [{ id: "d1", workspace_id: "w1", name: "데스크톱 1", position: 0 }], windows: windows.map(windowOf) },
      device: { active_workspace_id: "w1", active_desktop_ids: { w1: "d1" }, grants: [] },
    }) as unknown as StateSnapshot;
  const ask = (windowId: string, requestId: string, command: string): CoreEvent => ({ event: "process.permission", window_id: windowId, request_id: requestId, scope: "spec", spec: { command, args: [], env: {}, name: command } });

  it("is held for its window until answered, whether or not the window was drawn when it was asked", async () => {
    const core = await fakeStore({ snapshot: state(["a", "b"]) });
    const { store, calls: sent } = core;
    const emit = (e: CoreEvent) => act(async () => core.emit(e));
    const host = document.createElement("div");
    host.innerHTML = '<div class="qv-window-content"><button>C</button></div>';
    document.body.append(host);
    const layer = document.createElement("div");
    host.append(layer);
    const title = () => host.querySelector(".qv-dialog h2, .qv-dialog [id]")?.textContent ?? host.querySelector(".qv-dialog")?.textContent ?? null;
    // asked while the window is not drawn (on a desktop not shown, or between two mounts of its frame)
    await emit(ask("a", "p1", "ffmpeg"));
    await emit(ask("b", "q1", "rm"));
    await emit(ask("a", "p2", "git"));
    let drawn = mount(undefined, layer);
    await act(async () => drawn.root.render(<ProcessPermissionDialog store={store} windowId="a" host={host} />));
    expect(title()).toContain("이 PC에서 ffmpeg를 실행할까요?");
    // drawn again: still the same question
    drawn.unmount();
    drawn = mount(undefined, layer);
    await act(async () => drawn.root.render(<ProcessPermissionDialog store={store} windowId="a" host={host} />));
    expect(title()).toContain("이 PC에서 ffmpeg를 실행할까요?");
    // an allow refused because an agent drives the window leaves the question to the user
    const end = beginWindowControl("a");
    await expect(store.call({ op: "process.respond_permission", window_id: "a", request_id: "p1", allow: true })).rejects.toMatchObject({ id: "SHELL_WINDOW_CONTROL_CONSENT_BLOCKED" });
    end();
    expect(title()).toContain("이 PC에서 ffmpeg를 실행할까요?");
    const cancel = () => [...host.querySelectorAll<HTMLButtonElement>(".qv-dialog button")].find((b) => b.textContent === "취소")!;
    await act(async () => cancel().click());
    expect(sent.filter((r) => r.op === "process.respond_permission")).toEqual([{ op: "process.respond_permission", window_id: "a", request_id: "p1", allow: false }]);
    expect(title()).toContain("이 PC에서 git를 실행할까요?");
    // the window closes: the core drops its questions, and so does the page
    await act(async () => void core.publish(state(["b"])));
    expect(host.querySelector(".qv-dialog")).toBeNull();
    expect(store.getProcessPermission("b")?.request_id).toBe("q1");
    drawn.unmount();
    host.remove();
  });
});
