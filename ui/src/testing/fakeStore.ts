// The page store of the unit tests: the real store over a core that answers each request from a table the
// test gives, records what was sent and sends the events the test makes.
import { isCoreError, type CoreError } from "../runtime/errors";
import { createPageStore, type PageStore } from "../runtime/store";
import type { CoreTransport } from "../runtime/transport";
import { typedCall, type AppWindow, type CoreEvent, type CoreOp, type LooseRequest, type LooseResponse, type ReplyOf, type RequestOf, type StateSnapshot } from "../runtime/types";

/** The fields of an operation's reply that a test gives (its "op" is added); each of the reply's own type. */
export type ReplyFields<O extends CoreOp> = Partial<Omit<ReplyOf<O>, "op">>;
type Given<O extends CoreOp> = ReplyFields<O> | Error | CoreError;
/**
 * How the core answers one operation: fields of its reply, an error to fail with (an `Error` or an error
 * record), or a function of the operation's request giving either, or a promise of either.
 */
export type Answer<O extends CoreOp = CoreOp> = Given<O> | ((request: RequestOf<O>) => unknown);
/** Answers by operation, each typed by its operation. */
export type Answers = { [O in CoreOp]?: Answer<O> };

export interface FakeStoreOptions {
  /** What "state.get" gives; `windowSnapshot()` when not given. */
  snapshot?: unknown;
  /** Answers by operation; any other operation gets `fallback`. */
  answers?: Answers;
  /** The answer to every operation the table does not name: `{}` (only the "op") unless given. */
  fallback?: object | ((request: LooseRequest) => unknown);
  nativeFiles?: boolean;
  bytes?: (request: Parameters<CoreTransport["bytes"]>[0], body?: ArrayBuffer) => Promise<ArrayBuffer>;
}

export interface FakeStore {
  /** The page's own store, reading the scripted core. */
  store: PageStore;
  /** Every request sent after the first snapshot arrived, in order. */
  calls: LooseRequest[];
  /** The requests of one operation. */
  callsOf(op: string): LooseRequest[];
  /** Changes or adds an answer from now on. */
  answer<O extends CoreOp>(op: O, answer: Answer<O>): void;
  /** Sends an event from the core. */
  emit(event: CoreEvent): void;
  /** Sends a new snapshot from the core (a "state.changed" of the next sequence); gives that sequence. */
  publish(snapshot: unknown): number;
  /** The snapshot last given to the store. */
  snapshot(): StateSnapshot;
}

/** One workspace "ws" with one desktop "d" showing one window "w" of app "a" at version 1. */
export function windowSnapshot(options: { state?: Record<string, unknown>; window?: Partial<AppWindow> | Record<string, unknown>; grants?: unknown[]; link?: unknown; extra?: Record<string, unknown> } = {}): StateSnapshot {
  const window = { id: "w", desktop_id: "d", app_id: "a", app_version: 1, rect: { x: 0, y: 0, width: 400, height: 300 }, z: 1, minimized: false, maximized: false, state: options.state ?? {}, ...options.window };
  return {
    link: options.link ?? { state: "unlinked" },
    shared: { apps: [], app_versions: [], workspaces: [{ id: "ws", name: "작업" }], desktops: [{ id: "d", workspace_id: "ws", name: "데스크톱", position: 0 }], windows: [window] },
    device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d" }, grants: options.grants ?? [] },
    ...options.extra,
  } as unknown as StateSnapshot;
}

const fails = (value: unknown) => value instanceof Error || isCoreError(value);

// a reply that is at hand comes back as soon as a promise can, as the core's would over a fast link
// Held by operation name: each answer is given the requests of its own operation only.
type HeldAnswer = object | ((request: LooseRequest) => unknown);

function reply(answer: HeldAnswer, request: LooseRequest): Promise<LooseResponse> {
  const settle = (value: unknown) => {
    if (fails(value)) throw value;
    return { op: request.op, ...(value as Record<string, unknown>) } as LooseResponse;
  };
  try {
    const value = typeof answer === "function" ? answer(request) : answer;
    return value instanceof Promise ? value.then(settle) : Promise.resolve(settle(value));
  } catch (failure) {
    return Promise.reject(failure);
  }
}

/** A page store over a scripted core; ready (its first snapshot applied) when the promise settles. */
export async function fakeStore(options: FakeStoreOptions = {}): Promise<FakeStore> {
  const listeners = new Set<(event: CoreEvent) => void>();
  const answers = new Map<string, HeldAnswer>(Object.entries(options.answers ?? {}) as Array<[string, HeldAnswer]>);
  const calls: LooseRequest[] = [];
  let current = (options.snapshot ?? windowSnapshot()) as StateSnapshot;
  let sequence = 0;
  let ready = false;
  const emit = (event: CoreEvent) => {
    for (const l of [...listeners]) l(event);
  };
  const transport: CoreTransport = {
    nativeFiles: options.nativeFiles ?? true,
    call: typedCall((request) => {
      if (!ready && request.op === "state.get") return Promise.resolve({ op: "state.get", sequence, snapshot: current } as LooseResponse);
      calls.push(request);
      return reply(answers.get(request.op) ?? options.fallback ?? {}, request);
    }),
    bytes: options.bytes ?? (() => Promise.resolve(new ArrayBuffer(0))),
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  const store = createPageStore(transport, { sampler: () => () => undefined });
  await store.ready;
  ready = true;
  return {
    store,
    calls,
    callsOf: (op) => calls.filter((c) => c.op === op),
    answer: (op, answer) => void answers.set(op, answer as HeldAnswer),
    emit,
    publish(snapshot) {
      current = snapshot as StateSnapshot;
      emit({ event: "state.changed", sequence: ++sequence, snapshot } as CoreEvent);
      return sequence;
    },
    snapshot: () => store.getSnapshot() ?? current,
  };
}

/** A promise with its settling functions, for answers the test lets go when it chooses. */
export function held<T = unknown>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void } {
  let resolve: (value: T) => void = () => undefined;
  let reject: (reason: unknown) => void = () => undefined;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
