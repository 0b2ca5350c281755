// The page's side: the runtime host against a store of the test's own, the page file store, process calls
// and the window session's output caps.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { CoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import type { LooseRequest } from "../runtime/types";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import { WindowDataSession } from "../runtime/windowData";
import { BrowserFileStore, runClientProcessCall } from "./files";
import { ClientRuntimeHost, UNRESPONSIVE_AFTER_MS, checkDrop, dropFormatsText, sendMessageToClient, type ClientSessionLink } from "./runtimeHost";
import { eventually } from "../testing/eventually";
import { awaitWindowControlCalls, beginWindowControl } from "../runtime/windowControl";
import { looseDefinition } from "../testing/records";

const SCRIPT = btoa("window.quorvellanta.publish({ n: 1 })");

/** The page's store over a core answering from the replies (and with the client script), for window "w1". */
async function fakeStore(replies: Record<string, (r: LooseRequest) => unknown> = {}) {
  const snapshot = {
    shared: { windows: [{ id: "w1", desktop_id: "d1", app_id: "a", app_version: 1, z: 1, minimized: false, state: { a: 1, b: 2 } }], desktops: [{ id: "d1", workspace_id: "ws" }] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" }, grants: [] },
  };
  const core = await scriptedCore({ snapshot, answers: { "data.media": { media: { mime: "text/javascript; charset=utf-8", data_base64: SCRIPT } }, ...replies } });
  return Object.assign(core.store, { calls: core.calls, emit: core.emit });
}

function link(store: PageStore, client: Record<string, unknown>) {
  const notices: Array<CoreError | string | null> = [];
  const failures: CoreError[] = [];
  const published: Array<Record<string, unknown>> = [];
  const session: ClientSessionLink = {
    store,
    windowId: "w1",
    definition: looseDefinition({ client: { runtime: "javascript", entry: { id: "main.js", version: 1 }, ...client }, assets: [{ id: "pic.png", version: 1 }] }),
    getValue: () => ({ status: "loading" }),
    publishClient: (p) => void published.push(p),
    setNotice: (p) => void notices.push(p),
    setClientReady: () => undefined,
    failClient: (e) => void failures.push(e),
    notifyClientShare: () => undefined,
    isClientDormant: () => false,
    getClientHost: () => null,
  };
  return { session, notices, failures, published };
}

const hosts: ClientRuntimeHost[] = [];
afterEach(async () => {
  for (const h of hosts.splice(0)) await h.stop();
  vi.useRealTimers();
});

async function started(client: Record<string, unknown> = {}, replies: Record<string, (r: LooseRequest) => unknown> = {}) {
  const store = await fakeStore(replies);
  const parts = link(store, client);
  const host = new ClientRuntimeHost(parts.session);
  hosts.push(host);
  host.start();
  expect(await eventually(() => !!host.frame)).toBe(true);
  const posted: any[] = [];
  // what the frame was sent while it was still in the page
  const heard: string[] = [];
  const target = host.frame!.contentWindow!;
  const frame = host.frame!;
  // like the frame's bootstrap, the fake frame answers a flush (unless the test answers itself)
  let answer = (m: any) => {
    if (m.type === "qv-sandbox-flush") queueMicrotask(() => fromFrame({ type: "qv-sandbox-flushed", token: m.token ?? token, requestId: m.requestId, ok: true }));
  };
  const token = host.token;
  target.postMessage = ((m: any) => {
    posted.push(m);
    if (frame.isConnected) heard.push(m.type === "qv-client-lifecycle" ? "lifecycle " + m.lifecycle.phase : m.type);
    answer(m);
  }) as never;
  const fromFrame = (data: Record<string, unknown>, over: { source?: unknown; origin?: string } = {}) => {
    const e = new Event("message");
    Object.defineProperty(e, "data", { value: data });
    Object.defineProperty(e, "source", { value: over.source ?? target });
    Object.defineProperty(e, "origin", { value: over.origin ?? "null" });
    window.dispatchEvent(e);
  };
  const frameAnswers = (f: (m: any) => void) => void (answer = f);
  return { host, store, posted, heard, fromFrame, frameAnswers, ...parts };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the client runtime host", () => {
  it("builds a hidden sandboxed frame with only allow-scripts and the script in its document", async () => {
    const { host } = await started();
    const frame = host.frame!;
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts");
    expect(frame.title).toBe("클라이언트 런타임");
    expect(frame.parentElement!.className).toBe("qv-client-frames");
    expect(frame.srcdoc).toContain("data:text/javascript;charset=utf-8;base64,");
  });

  it("refuses a script asset that is not JavaScript", async () => {
    const store = await fakeStore({ "data.media": () => ({ media: { mime: "text/plain", data_base64: SCRIPT } }) });
    const parts = link(store, {});
    const host = new ClientRuntimeHost(parts.session);
    hosts.push(host);
    host.start();
    await settle();
    await settle();
    expect(parts.failures.map((e) => e.id)).toEqual(["SHELL_CLIENT_SCRIPT_ASSET_INVALID"]);
    expect(host.frame).toBeNull();
  });

  it("takes messages only from its frame, with origin null and the current token", async () => {
    const { host, fromFrame, posted } = await started({ state_keys: ["a"] });
    const token = host.token;
    fromFrame({ type: "qv-sandbox-ready", token: "other" });
    fromFrame({ type: "qv-sandbox-ready", token }, { origin: "https://x" });
    fromFrame({ type: "qv-sandbox-ready", token }, { source: window });
    expect(host.ready).toBe(false);
    fromFrame({ type: "qv-sandbox-ready", token });
    expect(host.ready).toBe(true);
    expect(posted.find((m) => m.type === "qv-sandbox-state-sync").state).toEqual({ a: 1 });
    expect(posted.find((m) => m.type === "qv-client-lifecycle").lifecycle.phase).toBe("ready");
  });

  it("stops a frame that stopped answering after five seconds, but not for time the page was suspended", async () => {
    const { host, failures } = await started();
    const t0 = Date.now();
    host.lastPong = t0;
    host.tick(t0 + 2500);
    host.tick(t0 + 5000);
    expect(failures).toHaveLength(0);
    host.tick(t0 + 5000 + 60_000); // a tick long after the last one: the page was asleep
    expect(failures).toHaveLength(0);
    host.tick(t0 + 65_000 + 2500);
    host.tick(t0 + 65_000 + UNRESPONSIVE_AFTER_MS + 2);
    expect(failures.map((e) => e.id)).toEqual(["SHELL_CLIENT_UNRESPONSIVE"]);
    expect(host.stopped).toBe(true);
  });

  it("stops a frame that stopped answering while every tick comes a little late", async () => {
    const { host, failures } = await started();
    const t0 = Date.now();
    host.lastPong = t0;
    host.tick(t0);
    // Each tick 300 ms behind its time, as on a busy machine: the lateness does not count, the silence does.
    host.tick(t0 + 2800);
    host.tick(t0 + 5600);
    expect(failures).toHaveLength(0);
    host.tick(t0 + 8400);
    expect(failures.map((e) => e.id)).toEqual(["SHELL_CLIENT_UNRESPONSIVE"]);
  });

  it("treats a second load of the frame as navigation away", async () => {
    const { host, failures, fromFrame } = await started();
    const token = host.token;
    const frame = host.frame!;
    if (!host.loaded) frame.dispatchEvent(new Event("load"));
    expect(failures).toHaveLength(0);
    frame.dispatchEvent(new Event("load"));
    fromFrame({ type: "qv-sandbox-ready", token });
    expect(failures.map((e) => e.id)).toEqual(["SHELL_CLIENT_FRAME_NAVIGATED"]);
    expect(host.ready).toBe(false);
  });

  it("checks requests: undeclared storage gets no answer, blob puts need exactly one source, commands must be declared", async () => {
    const { host, fromFrame, posted, store } = await started({ storage_entries: ["notes"], commands: { save: [] } });
    const token = host.token;
    fromFrame({ type: "qv-sandbox-storage-set", token, requestId: "1", entry: "secret", content: 1 });
    fromFrame({ type: "qv-client-blob-put", token, requestId: "2", key: "k", fileId: "f", bytes: new ArrayBuffer(1) });
    fromFrame({ type: "qv-client-blob-put", token, requestId: "3", key: "k" });
    fromFrame({ type: "qv-client-command", token, requestId: "4", name: "other" });
    fromFrame({ type: "qv-client-command", token, requestId: "5", name: "save", event: { x: 1 } });
    fromFrame({ type: "qv-client-asset-bytes", token, requestId: "6", id: "nope.png" });
    await settle();
    await settle();
    const replies = Object.fromEntries(posted.filter((m) => m.type === "qv-client-reply").map((m) => [m.requestId, m]));
    expect(posted.some((m) => m.requestId === "1")).toBe(false);
    expect(replies["2"].errorId).toBe("SHELL_CLIENT_BLOB_INPUT_INVALID");
    expect(replies["3"].errorId).toBe("SHELL_CLIENT_BLOB_INPUT_INVALID");
    expect(replies["4"].errorId).toBe("SHELL_CLIENT_COMMAND_UNDECLARED");
    expect(replies["5"]).toMatchObject({ result: null });
    expect(replies["5"].error).toBeUndefined();
    expect(replies["6"].errorId).toBe("SHELL_CLIENT_ASSET_UNDECLARED");
    expect(store.calls.find((c) => c.op === "client.command")).toMatchObject({ window_id: "w1", name: "save", event: { x: 1 } });
  });

  it("does not send the frame the echo of its own write, but a later change by someone else", async () => {
    let content: unknown = { v: 1 };
    let revision = 1;
    const { host, fromFrame, posted, store } = await started(
      { storage_entries: ["notes"] },
      {
        "storage.get": () => ({ result: { content, revision: String(revision) } }),
        "storage.write": (r) => {
          content = r.content;
          revision += 1;
          return { revision: String(revision) };
        },
      },
    );
    const token = host.token;
    fromFrame({ type: "qv-sandbox-ready", token });
    await settle();
    fromFrame({ type: "qv-sandbox-storage-set", token, requestId: "1", entry: "notes", content: { v: 2 } });
    await settle();
    await settle();
    await settle();
    expect(store.calls.find((c) => c.op === "storage.write")).toMatchObject({ expected_revision: "1", content: { v: 2 } });
    const syncsBefore = posted.filter((m) => m.type === "qv-sandbox-storage-sync").length;
    store.emit({ event: "storage.update", window_id: "w1", update: { kind: "changed", changed: { bucket_id: "b1", item: { entry_id: "notes", key: "notes", kind: "json", revision: "9", exists: true } } } });
    await settle();
    await settle();
    expect(posted.filter((m) => m.type === "qv-sandbox-storage-sync")).toHaveLength(syncsBefore);
    content = { v: 3 };
    revision = 9;
    store.emit({ event: "storage.update", window_id: "w1", update: { kind: "changed", changed: { bucket_id: "b1", item: { entry_id: "notes", key: "notes", kind: "json", revision: "9", exists: true } } } });
    await settle();
    await settle();
    expect(posted.filter((m) => m.type === "qv-sandbox-storage-sync").at(-1)).toMatchObject({ entry: "notes", content: { v: 3 }, revision: "9" });
  });

  it("writes an entry never stored expecting no revision, then with the revision of its own write", async () => {
    let stored: { content: unknown; revision: string | null } = { content: null, revision: null };
    let next = 1;
    const { host, fromFrame, posted, store } = await started(
      { storage_entries: ["history"] },
      {
        "storage.get": () => ({ result: { exists: stored.revision !== null, content: stored.content, revision: stored.revision } }),
        "storage.write": (r) => {
          if ((r.expected_revision ?? null) !== stored.revision) throw { id: "STORAGE_ITEM_WRITE_CONFLICT", code: "conflict", message: "충돌", details: [] };
          stored = { content: r.content, revision: "r" + next++ };
          return { revision: stored.revision };
        },
      },
    );
    const token = host.token;
    fromFrame({ type: "qv-sandbox-ready", token });
    fromFrame({ type: "qv-sandbox-storage-set", token, requestId: "1", entry: "history", content: ["첫 질문"] });
    fromFrame({ type: "qv-sandbox-storage-set", token, requestId: "2", entry: "history", content: ["첫 질문", "둘째"] });
    const reply = (id: string) => posted.find((m) => m.type === "qv-sandbox-storage-reply" && m.requestId === id);
    expect(await eventually(() => !!reply("2"))).toBe(true);
    expect(reply("1")).toMatchObject({ content: ["첫 질문"] });
    expect(reply("2").error).toBeUndefined();
    expect(store.calls.filter((c) => c.op === "storage.write").map((c) => c.expected_revision)).toEqual([null, "r1"]);
    expect(stored).toEqual({ content: ["첫 질문", "둘째"], revision: "r2" });
  });

  it("tells its frame it closes and lets it flush before the frame goes, serving the writes the frame makes meanwhile", async () => {
    let stored: unknown = null;
    const { host, fromFrame, posted, heard, frameAnswers, store } = await started(
      { storage_entries: ["draft"] },
      {
        "storage.get": () => ({ result: { content: stored, revision: stored === null ? null : "r1" } }),
        "storage.write": (r) => ((stored = r.content), { revision: "r1" }),
      },
    );
    const token = host.token;
    const frame = host.frame!;
    fromFrame({ type: "qv-sandbox-ready", token });
    // the app saves its draft when told it closes; the frame answers the flush once that write is done
    let flushRequest = "";
    frameAnswers((m) => {
      if (m.type === "qv-client-lifecycle" && m.lifecycle.phase === "closing") {
        queueMicrotask(() => fromFrame({ type: "qv-sandbox-storage-set", token, requestId: "w", entry: "draft", content: "마지막 글" }));
      }
      if (m.type === "qv-sandbox-flush") flushRequest = m.requestId;
      if (m.type === "qv-sandbox-storage-reply" && m.requestId === "w" && flushRequest) {
        queueMicrotask(() => fromFrame({ type: "qv-sandbox-flushed", token, requestId: flushRequest, ok: true }));
      }
    });
    const stopping = host.stop();
    expect(await eventually(() => !frame.isConnected)).toBe(true);
    await stopping;
    expect(heard).toEqual(expect.arrayContaining(["lifecycle closing", "qv-sandbox-flush", "qv-sandbox-storage-reply"]));
    expect(heard.indexOf("lifecycle closing")).toBeLessThan(heard.indexOf("qv-sandbox-flush"));
    expect(posted.find((m) => m.type === "qv-sandbox-storage-reply" && m.requestId === "w")?.error).toBeUndefined();
    expect(store.calls.filter((c) => c.op === "storage.write").map((c) => c.content)).toEqual(["마지막 글"]);
    expect(stored).toBe("마지막 글");
  });

  it("makes a client action wait only while an agent controls the window", async () => {
    const { host, posted, fromFrame } = await started({ actions: ["go"] });
    fromFrame({ type: "qv-sandbox-ready", token: host.token });
    expect(host.action("go", { x: 1 })).toBe(true);
    expect(posted.at(-1)).toMatchObject({ type: "qv-client-action", name: "go", context: { event: { x: 1 } } });
    expect(posted.at(-1).requestId).toBeUndefined();
    expect(host.action("other", null)).toBe(false);
  });

  it("shows what an action published before an agent hears the action finished, without waiting for a frame", async () => {
    const { host, posted, fromFrame, published } = await started({ actions: ["go"] });
    fromFrame({ type: "qv-sandbox-ready", token: host.token });
    // frames that come late on a busy machine: none comes during this case
    const frames = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 1);
    const end = beginWindowControl("w1");
    try {
      expect(host.action("go", null)).toBe(true);
      const requestId = posted.at(-1).requestId as string;
      fromFrame({ type: "qv-client-publish", token: host.token, patch: { n: 2 } });
      fromFrame({ type: "qv-client-publish", token: host.token, patch: { m: 3 } });
      expect(published).toEqual([]);
      fromFrame({ type: "qv-client-action-result", token: host.token, requestId, ok: true });
      await awaitWindowControlCalls("w1");
      expect(published).toEqual([{ n: 2, m: 3 }]);
      // nothing is published twice when the frame comes
      fromFrame({ type: "qv-client-action-result", token: host.token, requestId, ok: true });
      expect(published).toEqual([{ n: 2, m: 3 }]);
    } finally {
      end();
      frames.mockRestore();
    }
  });
});

describe("actions asked for before the frame is ready", () => {
  it("are held and reach the frame in order once it says it is ready, and go with a frame that stops first", async () => {
    const { host, posted, fromFrame } = await started({ actions: ["press", "roll"] });
    expect(host.action("press", { phase: "down" })).toBe(true);
    expect(host.action("roll", null)).toBe(true);
    await settle();
    expect(posted.filter((m) => m.type === "qv-client-action")).toEqual([]);
    fromFrame({ type: "qv-sandbox-ready", token: host.token });
    expect(posted.filter((m) => m.type === "qv-client-action").map((m) => m.name)).toEqual(["press", "roll"]);
    expect(host.action("press", { phase: "up" })).toBe(true);
    expect(posted.filter((m) => m.type === "qv-client-action").map((m) => m.context.event?.phase ?? null)).toEqual(["down", null, "up"]);

    const second = await started({ actions: ["press"] });
    expect(second.host.action("press", null)).toBe(true);
    await second.host.stop();
    fromFrame({ type: "qv-sandbox-ready", token: second.host.token });
    expect(second.posted.filter((m) => m.type === "qv-client-action")).toEqual([]);
  });
});

describe("messages from other apps", () => {
  it("waits until the client can receive, hands the message over and passes its answer on", async () => {
    const { host, fromFrame, posted, store } = await started({ capabilities: ["receive_message"] });
    const token = host.token;
    const delivered = sendMessageToClient(store, "w1", { request_id: "q1", text: "안녕" });
    await settle();
    expect(posted.some((m) => m.type === "qv-client-message")).toBe(false);
    fromFrame({ type: "qv-sandbox-ready", token });
    fromFrame({ type: "qv-client-message-ready", token });
    await settle();
    const sent = posted.find((m) => m.type === "qv-client-message");
    expect(sent).toMatchObject({ token, message: { request_id: "q1", text: "안녕" } });
    fromFrame({ type: "qv-client-message-result", token, requestId: sent.requestId, result: { status: "accepted" } });
    await expect(delivered).resolves.toEqual({ status: "accepted" });

    const refused = sendMessageToClient(store, "w1", { request_id: "q2", text: "x" });
    await settle();
    const second = posted.filter((m) => m.type === "qv-client-message").at(-1);
    fromFrame({ type: "qv-client-message-result", token, requestId: second.requestId, result: { status: "maybe" } });
    await expect(refused).rejects.toMatchObject({ id: "SHELL_MESSAGE_RECEIVE_RESULT_INVALID" });
    await expect(sendMessageToClient(store, "gone", { request_id: "q3", text: "x" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_RECEIVER_CLOSED" });
  });
});

describe("files dropped on a window", () => {
  const file = (name: string, type = "", size = 1) => {
    const f = new File(["x"], name, { type });
    if (size !== 1) Object.defineProperty(f, "size", { value: size });
    return f;
  };
  it("takes the refusal of a drop away once the user picks files", async () => {
    const { host, fromFrame, notices, store } = await started({ actions: ["opened"] }, { "files.pick": () => ({ cancelled: false, files: [{ id: "f1", name: "a.pdf" }] }) });
    fromFrame({ type: "qv-sandbox-ready", token: host.token });
    expect(host.dropFiles({ accept: [{ mime: "application/pdf", extensions: ["pdf"] }] }, [{ file: file("a.txt", "text/plain") }])).toBe(false);
    expect((notices.at(-1) as CoreError | undefined)?.id).toBe("SHELL_FILE_DROP_TYPE_REJECTED");
    expect(await host.pick({ accept: [], client: "opened" })).toBe(true);
    expect(notices.at(-1)).toBeNull();
    expect(store.calls.some((c) => c.op === "files.pick")).toBe(true);
  });

  it("refuses folders first, then several files, too large ones and types it does not take", () => {
    const pdf = { accept: [{ mime: "application/pdf", extensions: ["pdf"] }] };
    expect(checkDrop(pdf, [{ directory: true }, { file: file("a.pdf") }, { file: file("b.pdf") }])?.id).toBe("SHELL_FILE_DROP_DIRECTORY_REJECTED");
    expect(checkDrop(pdf, [{ file: file("a.pdf") }, { file: file("b.pdf") }])?.id).toBe("SHELL_FILE_DROP_MULTIPLE_REJECTED");
    const big = checkDrop(pdf, [{ file: file("big.pdf", "application/pdf", 536_870_913) }]);
    expect(big?.id).toBe("SHELL_FILE_DROP_TOO_LARGE");
    expect(big?.message).toContain("512MB");
    expect(checkDrop(pdf, [{ file: file("a.txt", "text/plain") }])?.message).toContain("PDF");
    expect(checkDrop(pdf, [{ file: file("SCAN.PDF") }])).toBeNull();
    expect(checkDrop({ accept: [{ mime: "image/*" }] }, [{ file: file("p.png", "image/png") }])).toBeNull();
    expect(checkDrop({}, [{ file: file("any.bin") }])).toBeNull();
  });
  it("names at most four formats and counts the rest", () => {
    expect(dropFormatsText([{ extensions: ["png", ".jpg"] }, { extensions: ["PNG"] }])).toBe("PNG, JPG");
    expect(dropFormatsText([{ extensions: ["a", "b", "c", "d", "e", "f"] }])).toBe("A, B, C, D 등 6가지 형식의");
    expect(dropFormatsText([{ mime: "text/plain" }])).toBe("이 앱이 받는");
  });
});

describe("client outputs of the window session", () => {
  it("keeps declared outputs up to 1 MiB of JSON and refuses one byte more", async () => {
    const store = await fakeStore();
    const session = new WindowDataSession(store, "w1", looseDefinition({ client: { outputs: { big: { default: "" }, n: { default: 0 } } } }));
    expect(session.getValue("@client/n")).toEqual({ status: "ready", value: 0 });
    const exact = "x".repeat(1_048_576 - 2); // the JSON text adds two quotes
    session.publishClient({ big: exact, undeclared: 1 });
    expect(session.getValue("@client/big")).toEqual({ status: "ready", value: exact });
    expect(session.getValue("@client/undeclared").status).toBe("loading");
    session.publishClient({ big: exact + "x" });
    expect(session.getValue("@client/big")).toEqual({ status: "ready", value: exact });
    expect(session.getNoticeId()).toBe("SHELL_CLIENT_OUTPUT_TOO_LARGE");
    expect(session.getNotice()).toContain("1MB");
    session.publishClient({ n: () => 1 });
    expect(session.getNoticeId()).toBe("SHELL_CLIENT_OUTPUT_SERIALIZE_FAILED");
  });
});

describe("page files and process calls", () => {
  it("grows, limits and truncates in-memory save targets", async () => {
    const files = new BrowserFileStore({ savePicker: null, download: () => undefined });
    const saved = await files.save("a.bin", "application/octet-stream");
    if (saved.cancelled) throw new Error("cancelled");
    await files.write(saved.sink, 100, new Uint8Array(10).fill(7).buffer);
    const bytes = files.sinks.get(saved.sink)!.bytes!;
    expect(bytes.length).toBe(110);
    expect(bytes.subarray(0, 100).every((b) => b === 0)).toBe(true);
    await expect(files.write(saved.sink, 67_108_864 - 9, new ArrayBuffer(10))).rejects.toMatchObject({ id: "SHELL_CLIENT_FILE_WRITE_TOO_LARGE" });
    await files.write(saved.sink, 67_108_864 - 10, new ArrayBuffer(10));
    await files.truncate(saved.sink, 50);
    expect(files.sinks.get(saved.sink)!.bytes!.length).toBe(50);
    await expect(files.truncate(saved.sink, -1)).rejects.toMatchObject({ id: "SHELL_CLIENT_FILE_TRUNCATE_SIZE_INVALID" });
    await expect(files.write("missing", 0, new ArrayBuffer(1))).rejects.toMatchObject({ id: "SHELL_CLIENT_FILE_WRITE_TARGET_MISSING" });
  });

  it("keeps a save-prompt target readable after it closed in memory", async () => {
    const downloads: string[] = [];
    Object.assign(URL, { createObjectURL: () => "blob:test", revokeObjectURL: () => undefined });
    const files = new BrowserFileStore({ savePicker: null, download: (_url, name) => void downloads.push(name) });
    const saved = await files.savePrompt("note.txt", "text/plain");
    if (saved.cancelled) throw new Error("cancelled");
    await files.write(saved.sink, 0, new TextEncoder().encode("hello").buffer as ArrayBuffer);
    await files.close(saved.sink);
    expect(downloads).toEqual(["note.txt"]);
    expect(new TextDecoder().decode(await files.read(saved.sink))).toBe("hello");
    await expect(files.read("nothing")).rejects.toMatchObject({ id: "SHELL_CLIENT_FILE_NOT_FOUND", details: ["nothing"] });
  });

  it("maps process calls to the core and refuses unknown methods", async () => {
    const store = await fakeStore({ "process.file_uri": () => ({ uri: "file:///x" }) });
    await expect(runClientProcessCall(store, "w1", "file_uri", { blob_key: "k" })).resolves.toBe("file:///x");
    await runClientProcessCall(store, "w1", "ack", { handle: "h", after: 3 });
    expect(store.calls.at(-1)).toEqual({ op: "process.ack", window_id: "w1", handle: "h", after: 3, checkpoint: null });
    await expect(runClientProcessCall(store, "w1", "format_disk", {})).rejects.toMatchObject({ id: "SHELL_CLIENT_COMMAND_UNDECLARED", message: expect.stringContaining("format_disk") });
  });
});
