// The page's side of a sandbox block: where its page comes from and when it is loaded again, and the revisions
// with which it writes the frame's storage entries.
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { LooseRequest, RequestOf } from "../runtime/types";
import { eventually } from "../testing/eventually";
import { fakeStore, windowSnapshot } from "../testing/fakeStore";
import { mountInWindow } from "../testing/mount";
import { SandboxBlock } from "./SandboxBlock";

const PAGE = "<!doctype html><p>안</p>";
const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

type Replies = Record<string, (r: LooseRequest) => unknown>;

/** A core answering from the replies, for window "w1" whose link can change. */
async function sandboxCore(replies: Replies) {
  let link: unknown = { state: "connected", mode: "local", server_url: "http://127.0.0.1:1" };
  let state: Record<string, unknown> = {};
  const snapshot = () => windowSnapshot({ link, window: { id: "w1", desktop_id: "d", app_id: "a", app_version: 1, z: 1, minimized: false, state } });
  const core = await fakeStore({ snapshot: snapshot(), answers: replies });
  return Object.assign(core, {
    setLink: (next: Record<string, unknown>) => {
      link = next;
      core.publish(snapshot());
    },
    setWindowState: (next: Record<string, unknown>) => {
      state = next;
      core.publish(snapshot());
    },
  });
}

const tokens: string[] = [];
const makeToken = crypto.randomUUID.bind(crypto);
vi.spyOn(crypto, "randomUUID").mockImplementation(() => {
  const token = makeToken();
  tokens.push(token);
  return token;
});

async function mount(block: Record<string, unknown>, replies: Replies, definition: Record<string, unknown> = {}) {
  const store = await sandboxCore(replies);
  const def = { id: "a", name: "앱", ui: block, ...definition } as never;
  const drawn = await mountInWindow(() => <SandboxBlock block={block as never} context={{} as never} pointer="/ui" />, { store, definition: def, window: { id: "w1" } });
  const el = drawn.host;
  // the same block drawn again from a new definition object
  const redraw = async (next: Record<string, unknown>) => {
    drawn.redraw(() => <SandboxBlock block={next as never} context={{} as never} pointer="/ui" />);
    await act(async () => undefined);
  };
  await act(async () => undefined);
  const frame = () => el.querySelector("iframe");
  const posted: any[] = [];
  // the frame's side: what the page posts to it, and messages as if the frame sent them
  const tap = () => {
    const target = frame()!.contentWindow!;
    target.postMessage = ((m: any) => void posted.push(m)) as never;
    return target;
  };
  // the frame's token is the last one made for its document
  const token = () => tokens.at(-1);
  const fromFrame = async (data: Record<string, unknown>, origin = "null") => {
    const e = new Event("message");
    Object.defineProperty(e, "data", { value: { token: token(), ...data } });
    Object.defineProperty(e, "source", { value: frame()!.contentWindow });
    Object.defineProperty(e, "origin", { value: origin });
    await act(async () => void window.dispatchEvent(e));
  };
  const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
  return { store, el, frame, posted, tap, fromFrame, settle, redraw };
}

// storage as the core keeps it: no revision before the first write, then a new one per write
function storage(initial: { content: unknown; revision: string | null }) {
  const entry = { ...initial };
  let next = 1;
  const replies: Replies = {
    "data.media": () => ({ media: { mime: "text/html; charset=utf-8", data_base64: b64(PAGE) } }),
    "storage.get": () => ({ result: { exists: entry.revision !== null, content: entry.content, revision: entry.revision } }),
    "storage.write": (req) => {
      const r = req as unknown as RequestOf<"storage.write">;
      if ((r.expected_revision ?? null) !== entry.revision) throw { id: "STORAGE_ITEM_WRITE_CONFLICT", code: "conflict", message: "충돌", details: [] };
      entry.content = r.content;
      entry.revision = "r" + next++;
      return { revision: entry.revision };
    },
  };
  return { entry, replies };
}

const writes = (store: { calls: LooseRequest[] }) => store.calls.filter((c) => c.op === "storage.write");
const replyOf = (posted: any[], requestId: string) => posted.find((m) => m.type === "qv-sandbox-storage-reply" && m.requestId === requestId);

describe("a sandbox frame's storage", () => {
  it("answers only its own frame's opaque origin with the current token", async () => {
    const { replies } = storage({ content: ["처음"], revision: "r0" });
    const s = await mount({ type: "sandbox", asset: "page", storage_entries: ["notes"] }, replies);
    expect(await eventually(() => !!s.frame())).toBe(true);
    s.tap();
    const cases: Array<[string, string, Record<string, unknown>, boolean]> = [
      ["an empty origin", "", {}, false],
      ["another origin", "https://elsewhere.invalid", {}, false],
      ["another token", "null", { token: "other" }, false],
      ["the opaque origin and its token", "null", {}, true],
    ];
    for (const [label, origin, extra, answered] of cases) {
      await s.fromFrame({ type: "qv-sandbox-storage-get", requestId: label, entry: "notes", ...extra }, origin);
      await s.settle();
      expect([label, !!replyOf(s.posted, label)]).toEqual([label, answered]);
    }
  });

  it("writes an entry never stored expecting no revision, then with the revision of its own write", async () => {
    const { entry, replies } = storage({ content: [], revision: null });
    const s = await mount({ type: "sandbox", asset: "page", storage_entries: ["notes"] }, replies);
    expect(await eventually(() => !!s.frame())).toBe(true);
    s.tap();
    await s.fromFrame({ type: "qv-sandbox-ready" });
    await s.settle();
    await s.fromFrame({ type: "qv-sandbox-storage-set", requestId: "1", entry: "notes", content: ["우유"] });
    await s.fromFrame({ type: "qv-sandbox-storage-set", requestId: "2", entry: "notes", content: ["우유", "빵"] });
    expect(await eventually(() => !!replyOf(s.posted, "2"))).toBe(true);
    expect(writes(s.store).map((w) => w.expected_revision)).toEqual([null, "r1"]);
    expect(replyOf(s.posted, "1")).toMatchObject({ content: ["우유"] });
    expect(replyOf(s.posted, "2").error).toBeUndefined();
    expect(entry).toEqual({ content: ["우유", "빵"], revision: "r2" });
  });

  it("refuses to write over a change the frame was told of but never applied, and writes once it applied it", async () => {
    const { entry, replies } = storage({ content: ["처음"], revision: "r0" });
    const s = await mount({ type: "sandbox", asset: "page", storage_entries: ["notes"] }, replies);
    expect(await eventually(() => !!s.frame())).toBe(true);
    s.tap();
    await s.fromFrame({ type: "qv-sandbox-ready" });
    await s.settle();
    // someone else writes; the frame is sent the change with its revision
    entry.content = ["다른 곳"];
    entry.revision = "r9";
    await act(async () => s.store.emit({ event: "storage.update", window_id: "w1", update: { kind: "changed", changed: { bucket_id: "b1", item: { entry_id: "notes", key: "notes", kind: "json", revision: "r9", exists: true } } } }));
    expect(await eventually(() => s.posted.some((m) => m.type === "qv-sandbox-storage-sync" && m.revision === "r9"))).toBe(true);
    // it writes without having applied it: a conflict, the other write stays
    await s.fromFrame({ type: "qv-sandbox-storage-set", requestId: "1", entry: "notes", content: ["덮어씀"] });
    expect(await eventually(() => !!replyOf(s.posted, "1"))).toBe(true);
    expect(replyOf(s.posted, "1").errorId).toBe("STORAGE_ITEM_WRITE_CONFLICT");
    expect(entry.content).toEqual(["다른 곳"]);
    // applied: the next write is based on it
    await s.fromFrame({ type: "qv-sandbox-storage-applied", entry: "notes", revision: "r9" });
    await s.fromFrame({ type: "qv-sandbox-storage-set", requestId: "2", entry: "notes", content: ["다른 곳", "더함"] });
    expect(await eventually(() => !!replyOf(s.posted, "2"))).toBe(true);
    expect(replyOf(s.posted, "2").error).toBeUndefined();
    expect(writes(s.store).map((w) => w.expected_revision)).toEqual(["r0", "r9"]);
  });
  it("gives the frame the entries of the other server when the link goes there", async () => {
    const { entry, replies } = storage({ content: ["이 서버"], revision: "r0" });
    const s = await mount({ type: "sandbox", asset: "page", storage_entries: ["notes"] }, replies);
    expect(await eventually(() => !!s.frame())).toBe(true);
    s.tap();
    await s.fromFrame({ type: "qv-sandbox-ready" });
    const syncs = () => s.posted.filter((m) => m.type === "qv-sandbox-storage-sync").map((m) => m.content);
    expect(await eventually(() => syncs().length === 1)).toBe(true);
    entry.content = ["저 서버"];
    entry.revision = "x1";
    await act(async () => s.store.setLink({ state: "offline" }));
    await act(async () => s.store.setLink({ state: "connected", mode: "remote", server_url: "https://other.example" }));
    expect(await eventually(() => syncs().length === 2)).toBe(true);
    expect(syncs()).toEqual([["이 서버"], ["저 서버"]]);
    // its writes are based on what it was given there
    await s.fromFrame({ type: "qv-sandbox-storage-set", requestId: "1", entry: "notes", content: ["저 서버", "더함"] });
    expect(await eventually(() => !!replyOf(s.posted, "1"))).toBe(true);
    expect(writes(s.store).map((w) => w.expected_revision)).toEqual(["x1"]);
  });
});

describe("a sandbox block's page", () => {
  it("makes a new document for a new key or entry list only: equal lists and new state values keep the frame", async () => {
    const { replies } = storage({ content: [], revision: "r0" });
    const block = { type: "sandbox", asset: "page", state_keys: ["n"], storage_entries: ["notes"] };
    const s = await mount(block, replies);
    expect(await eventually(() => !!s.frame())).toBe(true);
    const first = s.frame()!;
    const made = tokens.length;
    s.tap();
    // the frame asks for storage: it is wired once, so it is answered once
    const answers = (id: string) => s.posted.filter((m) => m.type === "qv-sandbox-storage-reply" && m.requestId === id).length;
    await s.redraw({ ...block, state_keys: ["n"], storage_entries: ["notes"] });
    await act(async () => s.store.setWindowState({ n: 2 }));
    await s.settle();
    expect([s.frame(), tokens.length]).toEqual([first, made]);
    expect(s.posted.filter((m) => m.type === "qv-sandbox-state-sync").map((m) => m.state)).toEqual([{ n: 2 }]);
    await s.fromFrame({ type: "qv-sandbox-storage-get", requestId: "a", entry: "notes" });
    expect(await eventually(() => answers("a") === 1)).toBe(true);
    await s.settle();
    expect(answers("a")).toBe(1);
    // a new key list: a new frame, whose document starts with the state of that moment
    await s.redraw({ ...block, state_keys: ["n", "m"] });
    expect(s.frame()).not.toBe(first);
    expect(tokens.length).toBe(made + 1);
    const script = /src="data:text\/javascript;charset=utf-8;base64,([^"]+)"/.exec(s.frame()!.srcdoc)?.[1] ?? "";
    const config = new TextDecoder().decode(Uint8Array.from(atob(script), (c) => c.charCodeAt(0)));
    expect(config).toContain('"state":{"n":2},"stateKeys":["n","m"]');
  });

  it("shows a bound value only when it is text, and an error instead of a value that is not", async () => {
    // a value source: the bound expression's value comes from the window's data view
    const cases: Array<[unknown, (el: HTMLElement) => boolean]> = [
      [PAGE, (el) => !!el.querySelector("iframe")],
      [42, (el) => !el.querySelector("iframe") && !el.textContent?.includes("불러오는 중") && !!el.querySelector("[role=alert]")],
    ];
    for (const [value, shows] of cases) {
      const s = await mount({ type: "sandbox", value: { expr: "$page" } }, { "data.attach": () => ({ view: { values: { "/ui/value": { status: "ready", value } } } }) });
      expect(await eventually(() => shows(s.el)), "value " + JSON.stringify(value) + ": " + s.el.innerHTML).toBe(true);
    }
  });

  it("reads a storage document again when the link goes to another server", async () => {
    let html = PAGE;
    const s = await mount({ type: "sandbox", document: { entry: "page" } }, { "storage.get": () => ({ result: { content: html, revision: "r1" } }) });
    expect(await eventually(() => !!s.frame())).toBe(true);
    const reads = () => s.store.calls.filter((c) => c.op === "storage.get").length;
    const before = reads();
    // the same server again: nothing to read
    await act(async () => s.store.setLink({ state: "connected", mode: "local", server_url: "http://127.0.0.1:1" }));
    await s.settle();
    expect(reads()).toBe(before);
    html = "<!doctype html><p>다른 서버</p>";
    await act(async () => s.store.setLink({ state: "connected", mode: "remote", server_url: "https://other.example" }));
    expect(await eventually(() => s.frame()?.srcdoc.includes("다른 서버") ?? false)).toBe(true);
  });

  it("loads an asset again when the window's media come anew after a failed load", async () => {
    let mime = "text/plain";
    const s = await mount({ type: "sandbox", asset: "page" }, { "data.media": () => ({ media: { mime, data_base64: b64(PAGE) } }) });
    expect(await eventually(() => s.el.textContent?.includes("SHELL_SANDBOX_HTML_ASSET_MIME_INVALID") ?? false)).toBe(true);
    mime = "text/html";
    // the link comes back (the window is shown): the session raises its media generation
    await act(async () => s.store.setLink({ state: "offline" }));
    await act(async () => s.store.setLink({ state: "connected", mode: "local", server_url: "http://127.0.0.1:1" }));
    expect(await eventually(() => !!s.frame())).toBe(true);
  });
});
