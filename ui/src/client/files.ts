// Files, the share sheet, the screen wake lock and child processes for an app's client code: page files and
// save targets, the file ids a window knows, the host's share and keep-awake services, and the mapping of
// process calls to the core.
import { FILE_LIMIT_BYTES, FILE_LIMIT_TEXT } from "../runtime/constants";
import { buildError, type CoreError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import { frameRequest, isObject } from "../runtime/types";

export const MEMORY_SINK_LIMIT = 67_108_864;
export const limitText = (bytes: number) => Math.floor(bytes / 1_048_576) + "MB";

export interface ClientFileRecord {
  id: string;
  name: string;
  size: number;
  mime: string;
}

interface Sink {
  name: string;
  mime: string;
  stream: FileSystemWritableFileStream | null;
  handle: FileSystemFileHandle | null;
  bytes: Uint8Array | null;
  retainOnClose: boolean;
}

const randomId = () => crypto.randomUUID();

/** The bytes of a page file (through a reader where a blob cannot give them itself). */
export function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === "function") return blob.arrayBuffer();
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}
const safeNonNegative = (n: unknown): n is number => typeof n === "number" && Number.isSafeInteger(n) && n >= 0;

type SavePicker = (options: unknown) => Promise<FileSystemFileHandle>;

export interface BrowserFileStoreOptions {
  document?: Document;
  savePicker?: SavePicker | null;
  download?: (url: string, name: string) => void;
}

export class BrowserFileStore {
  readonly files = new Map<string, File>();
  readonly sinks = new Map<string, Sink>();
  private readonly doc: Document;
  private readonly savePicker: SavePicker | null;
  private readonly download: (url: string, name: string) => void;

  constructor(options: BrowserFileStoreOptions = {}) {
    this.doc = options.document ?? document;
    const picker = (globalThis as { showSaveFilePicker?: SavePicker }).showSaveFilePicker;
    this.savePicker = options.savePicker !== undefined ? options.savePicker : typeof picker === "function" ? picker.bind(globalThis) : null;
    this.download =
      options.download ??
      ((url, name) => {
        const a = this.doc.createElement("a");
        a.href = url;
        a.download = name;
        a.click();
      });
  }

  pick(types: Array<{ mime?: string; extensions?: string[] }>, multiple: boolean): Promise<{ cancelled: boolean; files: File[] }> {
    return new Promise((resolve, reject) => {
      const input = this.doc.createElement("input");
      input.type = "file";
      input.hidden = true;
      input.multiple = multiple;
      const accept: string[] = [];
      for (const t of types) {
        if (t.mime) accept.push(t.mime);
        for (const ext of t.extensions ?? []) if (ext) accept.push(ext.startsWith(".") ? ext : "." + ext);
      }
      input.accept = accept.filter(Boolean).join(",");
      input.addEventListener("cancel", () => {
        input.remove();
        resolve({ cancelled: true, files: [] });
      });
      input.addEventListener("change", () => {
        input.remove();
        const files = Array.from(input.files ?? []);
        const big = files.find((f) => f.size > FILE_LIMIT_BYTES);
        if (big) reject(buildError("SHELL_CLIENT_FILE_PICK_TOO_LARGE", { name: big.name, limit: FILE_LIMIT_TEXT }));
        else resolve({ cancelled: files.length === 0, files });
      });
      this.doc.body.appendChild(input);
      input.click();
    });
  }

  add(id: string, file: File): void {
    this.files.set(id, file);
  }
  remove(id: string): void {
    this.files.delete(id);
  }

  async read(id: string): Promise<ArrayBuffer> {
    const file = this.files.get(id);
    if (!file) {
      const error = buildError("SHELL_CLIENT_FILE_NOT_FOUND");
      error.details.push(id);
      throw error;
    }
    if (file.size > FILE_LIMIT_BYTES) throw buildError("SHELL_CLIENT_FILE_READ_TOO_LARGE", { name: file.name, limit: FILE_LIMIT_TEXT });
    return blobBytes(file);
  }

  async save(name: string, mime: string, retainOnClose = false): Promise<{ cancelled: true } | { cancelled: false; sink: string }> {
    let stream: FileSystemWritableFileStream | null = null;
    let handle: FileSystemFileHandle | null = null;
    if (this.savePicker) {
      const ext = /\.([A-Za-z0-9]{1,10})$/.exec(name);
      const options: Record<string, unknown> = { suggestedName: name };
      if (ext) options.types = [{ description: mime, accept: { [mime]: ["." + ext[1]] } }];
      try {
        handle = await this.savePicker(options);
      } catch (e) {
        if (e instanceof DOMException && e.name === "AbortError") return { cancelled: true };
        throw e;
      }
      stream = await handle.createWritable();
    }
    const sink = randomId();
    this.sinks.set(sink, { name, mime, stream, handle, bytes: stream ? null : new Uint8Array(0), retainOnClose });
    return { cancelled: false, sink };
  }

  savePrompt(name: string, mime: string) {
    return this.save(name, mime, true);
  }

  async write(sinkId: string, offset: unknown, bytes: ArrayBuffer): Promise<void> {
    const sink = this.sinks.get(sinkId);
    if (!sink) throw buildError("SHELL_CLIENT_FILE_WRITE_TARGET_MISSING");
    if (!safeNonNegative(offset)) throw buildError("SHELL_CLIENT_FILE_WRITE_OFFSET_INVALID", { offset: String(offset) });
    if (sink.stream) {
      await sink.stream.write({ type: "write", position: offset, data: bytes });
      return;
    }
    const end = offset + bytes.byteLength;
    if (end > MEMORY_SINK_LIMIT) throw buildError("SHELL_CLIENT_FILE_WRITE_TOO_LARGE", { limit: limitText(MEMORY_SINK_LIMIT) });
    let buffer = sink.bytes!;
    if (end > buffer.length) {
      const grown = new Uint8Array(end);
      grown.set(buffer);
      buffer = grown;
    }
    buffer.set(new Uint8Array(bytes), offset);
    sink.bytes = buffer;
  }

  async truncate(sinkId: string, size: unknown): Promise<void> {
    const sink = this.sinks.get(sinkId);
    if (!sink) throw buildError("SHELL_CLIENT_FILE_TRUNCATE_TARGET_MISSING");
    if (!safeNonNegative(size)) throw buildError("SHELL_CLIENT_FILE_TRUNCATE_SIZE_INVALID", { size: String(size) });
    if (sink.stream) {
      await sink.stream.truncate(size);
      return;
    }
    if (size > MEMORY_SINK_LIMIT) throw buildError("SHELL_CLIENT_FILE_TRUNCATE_TOO_LARGE", { limit: limitText(MEMORY_SINK_LIMIT) });
    const next = new Uint8Array(size);
    next.set(sink.bytes!.subarray(0, Math.min(size, sink.bytes!.length)));
    sink.bytes = next;
  }

  async close(sinkId: string): Promise<void> {
    const sink = this.sinks.get(sinkId);
    if (!sink) throw buildError("SHELL_CLIENT_FILE_CLOSE_TARGET_MISSING");
    if (sink.stream) {
      await sink.stream.close();
      if (sink.retainOnClose && sink.handle) this.files.set(sinkId, await sink.handle.getFile());
    } else {
      const file = new File([sink.bytes as BlobPart], sink.name, { type: sink.mime });
      const url = URL.createObjectURL(file);
      this.download(url, sink.name);
      setTimeout(() => URL.revokeObjectURL(url), 1000);
      if (sink.retainOnClose) this.files.set(sinkId, file);
    }
    this.sinks.delete(sinkId);
  }

  async abort(sinkId: string): Promise<void> {
    const sink = this.sinks.get(sinkId);
    if (!sink) throw buildError("SHELL_CLIENT_FILE_ABORT_TARGET_MISSING");
    this.sinks.delete(sinkId);
    if (sink.stream) await sink.stream.abort();
  }

  dispose(): void {
    for (const sink of this.sinks.values()) sink.stream?.abort().catch(() => undefined);
    this.sinks.clear();
    this.files.clear();
  }
}

export class ClientFileRegistry {
  readonly entries = new Map<string, { source: "core" | "browser"; name: string; mime: string }>();

  constructor(
    readonly store: PageStore,
    readonly windowId: string,
    readonly browserFiles: BrowserFileStore,
  ) {}

  register(file: { id: string; name?: string; mime?: string }, source: "core" | "browser"): void {
    this.entries.set(file.id, { source, name: file.name ?? "", mime: file.mime ?? "application/octet-stream" });
  }

  registerBrowserFile(file: File): ClientFileRecord {
    const id = randomId();
    this.browserFiles.add(id, file);
    const record = { id, name: file.name, size: file.size, mime: file.type || "application/octet-stream" };
    this.register(record, "browser");
    return record;
  }

  get(id: string) {
    return this.entries.get(id);
  }

  usesCore(id: string): boolean {
    const entry = this.entries.get(id);
    if (entry) return entry.source === "core";
    return this.store.nativeFiles;
  }

  async read(id: string): Promise<ArrayBuffer> {
    if (this.usesCore(id) && typeof this.store.bytes === "function") {
      return this.store.bytes({ op: "files.read_bytes", window_id: this.windowId, handle: id });
    }
    return this.browserFiles.read(id);
  }

  remove(id: string): void {
    this.entries.delete(id);
    this.browserFiles.remove(id);
  }

  hasCoreFiles(): boolean {
    for (const e of this.entries.values()) if (e.source === "core") return true;
    return false;
  }

  clear(): void {
    this.entries.clear();
  }
}

interface ShareNavigator {
  share?: (data: ShareData) => Promise<void>;
  canShare?: (data: ShareData) => boolean;
  wakeLock?: { request(type: "screen"): Promise<WakeLockSentinel> };
}

export class ClientHostServices {
  wakeLock: WakeLockSentinel | null = null;
  wakeLockGeneration = 0;

  constructor(
    readonly client: { capabilities?: string[] } | undefined,
    readonly files: ClientFileRegistry,
    readonly isVisible: () => boolean,
    private readonly nav: ShareNavigator = navigator as unknown as ShareNavigator,
  ) {}

  hasCapability(name: string): boolean {
    return Array.isArray(this.client?.capabilities) && this.client!.capabilities!.includes(name);
  }

  private async fileOf(fileId: unknown): Promise<File | null> {
    try {
      if (typeof fileId !== "string") return null;
      const entry = this.files.get(fileId);
      if (!entry) return null;
      const bytes = await this.files.read(fileId);
      return new File([bytes], entry.name, { type: entry.mime });
    } catch {
      return null;
    }
  }

  async canShare(fileId: unknown): Promise<boolean> {
    if (typeof this.nav.share !== "function" || typeof this.nav.canShare !== "function") return false;
    const file = await this.fileOf(fileId);
    if (!file) return false;
    try {
      return this.nav.canShare({ files: [file] });
    } catch {
      return false;
    }
  }

  async share(fileId: unknown, title: unknown): Promise<{ status: "shared" | "cancelled" | "failed" }> {
    if (typeof this.nav.share !== "function") return { status: "failed" };
    const file = await this.fileOf(fileId);
    if (!file) return { status: "failed" };
    try {
      if (typeof this.nav.canShare === "function" && !this.nav.canShare({ files: [file] })) return { status: "failed" };
    } catch {
      return { status: "failed" };
    }
    try {
      await this.nav.share(typeof title === "string" ? { files: [file], title } : { files: [file] });
      return { status: "shared" };
    } catch (e) {
      return { status: e instanceof DOMException && e.name === "AbortError" ? "cancelled" : "failed" };
    }
  }

  async keepAwake(enabled: boolean): Promise<boolean> {
    if (!this.nav.wakeLock) {
      if (!enabled) this.releaseWakeLock();
      return false;
    }
    if (!enabled) {
      this.releaseWakeLock();
      return true;
    }
    if (!this.isVisible()) return false;
    if (this.wakeLock && !this.wakeLock.released) return true;
    const generation = ++this.wakeLockGeneration;
    try {
      const lock = await this.nav.wakeLock.request("screen");
      if (generation !== this.wakeLockGeneration || !this.isVisible()) {
        lock.release().catch(() => undefined);
        return false;
      }
      this.wakeLock = lock;
      lock.addEventListener?.("release", () => {
        if (this.wakeLock === lock) this.wakeLock = null;
      });
      return true;
    } catch {
      return false;
    }
  }

  releaseWakeLock(): void {
    this.wakeLockGeneration++;
    const lock = this.wakeLock;
    this.wakeLock = null;
    lock?.release().catch(() => undefined);
  }

  dispose(): void {
    this.releaseWakeLock();
  }
}

function frameBytes(head: unknown, body: ArrayBuffer): ArrayBuffer {
  const json = new TextEncoder().encode(JSON.stringify(head));
  const out = new Uint8Array(4 + json.length + body.byteLength);
  new DataView(out.buffer).setUint32(0, json.length, false);
  out.set(json, 4);
  out.set(new Uint8Array(body), 4 + json.length);
  return out.buffer;
}
export { frameBytes };

/** One process call of a client frame, carried out by the core. */
export async function runClientProcessCall(store: PageStore, windowId: string, method: string, params: unknown): Promise<unknown> {
  const p = isObject(params) ? params : {};
  const base = { window_id: windowId };
  switch (method) {
    case "start": {
      const reply = await store.call(frameRequest({ op: "process.start", ...base, key: p.key, permission: p.permission, spec: p.spec, cwd_permission: p.cwd_permission, services: p.services ?? [] }));
      return reply.result;
    }
    case "attach":
      return (await store.call(frameRequest({ op: "process.attach", ...base, key: p.key }))).process;
    case "read": {
      const reply = await store.call(frameRequest({ op: "process.read", ...base, handle: p.handle, after: p.after, max_bytes: p.max_bytes }));
      return { bytes: reply.bytes, next: reply.next, stderr_tail: reply.stderr_tail, exit: reply.exit };
    }
    case "ack":
      await store.call(frameRequest({ op: "process.ack", ...base, handle: p.handle, after: p.after, checkpoint: p.checkpoint ?? null }));
      return null;
    case "write": {
      const bytes = p.bytes instanceof ArrayBuffer ? p.bytes : new ArrayBuffer(0);
      if (typeof store.bytes === "function") {
        await store.bytes({ op: "process.write", window_id: windowId, handle: String(p.handle ?? "") }, frameBytes(p.checkpoint ?? null, bytes));
      } else {
        await store.call(frameRequest({ op: "process.write", ...base, handle: p.handle, bytes: Array.from(new Uint8Array(bytes)), checkpoint: p.checkpoint ?? null }));
      }
      return null;
    }
    case "close_input":
      await store.call(frameRequest({ op: "process.close_input", ...base, handle: p.handle }));
      return null;
    case "stop":
      await store.call(frameRequest({ op: "process.stop", ...base, handle: p.handle }));
      return null;
    case "file_uri":
      return (await store.call(frameRequest({ op: "process.file_uri", ...base, blob_key: p.blob_key }))).uri;
    default:
      throw buildError("SHELL_CLIENT_COMMAND_UNDECLARED", { name: method });
  }
}

export type { CoreError };
