import { act, useSyncExternalStore } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { buildError } from "../../runtime/errors";
import type { PageStore } from "../../runtime/store";
import type { AppDefinition, CoreEvent, CoreRequest, CoreResponse } from "../../runtime/types";
import { useWindowData, WindowDataProvider } from "../../runtime/windowData";
import type { AppWindowContext } from "../block";
import { AppSettingsDialog } from "./AppSettingsDialog";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A store whose "storage.get" answers from a queue: an error is thrown, anything else is the result. */
function storageStore(replies: unknown[]) {
  const listeners = new Set<(e: CoreEvent) => void>();
  const store = {
    calls: [] as CoreRequest[],
    async call(request: CoreRequest): Promise<CoreResponse> {
      store.calls.push(request);
      if (request.op === "storage.get") {
        const next = replies.shift();
        if (next instanceof Error || (typeof next === "object" && next !== null && "id" in next)) throw next;
        return { op: "storage.get", result: next } as unknown as CoreResponse;
      }
      return { op: request.op, view: {} } as unknown as CoreResponse;
    },
    getSnapshot: () => ({ shared: { windows: [{ id: "w", state: {} }] } }),
    subscribe: () => () => undefined,
    subscribeEvents(l: (e: CoreEvent) => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
    reached: () => null,
    emit: (e: CoreEvent) => listeners.forEach((l) => l(e)),
  };
  return store;
}

function NoticeLine() {
  const session = useWindowData();
  const text = useSyncExternalStore(
    (l) => session.subscribeNotice(l),
    () => session.getNotice(),
  );
  return <p data-testid="notice">{text ?? ""}</p>;
}

const settle = async () => {
  for (let i = 0; i < 5; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
};

describe("app settings dialog", () => {
  let host: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("puts an entry's problem into the window notice while closed, and takes it back once the problem is gone", async () => {
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "storage down" });
    const store = storageStore([failure, { content: "dark", exists: true, revision: 2 }]);
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "theme", key: "theme", presentation: "settings", label: "테마", schema: { type: "string" } }] } } as unknown as AppDefinition;
    const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    act(() =>
      root.render(
        <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
          <NoticeLine />
          <AppSettingsDialog context={context} open={false} onClose={() => undefined} />
        </WindowDataProvider>,
      ),
    );
    await settle();
    const notice = () => host.querySelector('[data-testid="notice"]')?.textContent;
    expect(notice()).toBe(failure.message);
    // the storage reports a new snapshot: the entry reads again, succeeds, and the notice it caused goes
    act(() => store.emit({ event: "storage.update", window_id: "w", update: { kind: "snapshot" } } as unknown as CoreEvent));
    await settle();
    expect(store.calls.filter((c) => c.op === "storage.get")).toHaveLength(2);
    expect(notice()).toBe("");
  });

  it("does not push aside the window's other notice with a problem found while closed, and waits for a status line to end", async () => {
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "storage down" });
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "theme", key: "theme", presentation: "settings", label: "테마", schema: { type: "string" } }] } } as unknown as AppDefinition;
    const notice = () => host.querySelector('[data-testid="notice"]')?.textContent;
    for (const before of ["notice", "status"] as const) {
      const store = storageStore([failure]);
      const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
      let session: ReturnType<typeof useWindowData> | null = null;
      const Grab = () => {
        session = useWindowData();
        return null;
      };
      act(() =>
        root.render(
          <WindowDataProvider key={before} store={store as unknown as PageStore} windowId="w" definition={definition}>
            <Grab />
            <NoticeLine />
          </WindowDataProvider>,
        ),
      );
      act(() => (before === "notice" ? session!.setNotice("앱이 알린 문제") : session!.setStatus("복사했습니다")));
      act(() =>
        root.render(
          <WindowDataProvider key={before} store={store as unknown as PageStore} windowId="w" definition={definition}>
            <Grab />
            <NoticeLine />
            <AppSettingsDialog context={context} open={false} onClose={() => undefined} />
          </WindowDataProvider>,
        ),
      );
      await settle();
      if (before === "notice") {
        expect(notice(), "the app's notice stays").toBe("앱이 알린 문제");
      } else {
        expect(notice(), "the status line stays").toBe("복사했습니다");
        act(() => session!.clearStatus(session!.getStatusSequence()));
        expect(notice(), "then the problem shows").toBe(failure.message);
      }
    }
  });

  it("leaves Escape to a dialog open over the window and closes on Escape otherwise", async () => {
    const store = storageStore([]);
    const definition = { ui: { type: "text", value: "앱" }, settings: { ui: { type: "dialog", open: true, title: "확인", child: { type: "text", value: "정말요?" } } } } as unknown as AppDefinition;
    const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    let closed = 0;
    act(() =>
      root.render(
        <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
          <div className="qv-data-window">
            <AppSettingsDialog context={context} open onClose={() => void closed++} />
          </div>
        </WindowDataProvider>,
      ),
    );
    await settle();
    const inDialog = document.querySelector<HTMLElement>(".qv-dialog button")!;
    expect(inDialog).not.toBeNull();
    act(() => void inDialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(closed).toBe(0);
    // with no dialog over the window, Escape in the settings closes them
    act(() => root.render(
      <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
        <div className="qv-data-window">
          <AppSettingsDialog context={{ ...context, definition: { ...definition, settings: { ui: { type: "text", value: "설정" } } } as never }} open onClose={() => void closed++} />
        </div>
      </WindowDataProvider>,
    ));
    await settle();
    act(() => void host.querySelector<HTMLElement>(".qv-app-settings-heading")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(closed).toBe(1);
  });

  it("stores what a number field's text means, and nothing for a blank or non-number text", async () => {
    const cases: Array<[string, unknown[]]> = [
      ["12", [12]],
      ["  ", []],
      ["abc", []],
      ["", []],
    ];
    for (const [typed, written] of cases) {
      const store = storageStore([{ content: 5, exists: true, revision: 1 }, { content: 5, exists: true, revision: 1 }]);
      const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "count", key: "count", presentation: "settings", label: "개수", schema: { type: "number" } }] } } as unknown as AppDefinition;
      const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
      act(() =>
        root.render(
          <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
            <AppSettingsDialog context={context} open onClose={() => undefined} />
          </WindowDataProvider>,
        ),
      );
      await settle();
      const field = host.querySelector<HTMLInputElement>("#settings-w-count")!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      act(() => field.focus());
      act(() => {
        setter.call(field, typed);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
      act(() => field.blur());
      await settle();
      const writes = store.calls.filter((c) => c.op === "storage.write").map((c) => (c as { content?: unknown }).content);
      expect(writes, JSON.stringify(typed)).toEqual(written);
      act(() => root.render(<></>));
    }
  });

  it("keeps following changes made elsewhere after a field was only visited", async () => {
    const store = storageStore([{ content: "가", exists: true, revision: 1 }, { content: "나", exists: true, revision: 2 }]);
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "name", key: "name", presentation: "settings", label: "이름", schema: { type: "string" } }] } } as unknown as AppDefinition;
    const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
    act(() =>
      root.render(
        <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
          <AppSettingsDialog context={context} open onClose={() => undefined} />
        </WindowDataProvider>,
      ),
    );
    await settle();
    const field = () => host.querySelector<HTMLInputElement>("#settings-w-name")!;
    expect(field().value).toBe("가");
    act(() => field().focus());
    act(() => field().blur());
    act(() => store.emit({ event: "storage.update", window_id: "w", update: { kind: "changed", changed: { item: { entry_id: "name" } } } } as unknown as CoreEvent));
    await settle();
    expect(field().value).toBe("나");
    expect(store.calls.filter((c) => c.op === "storage.write")).toEqual([]);
  });

  it("gives the entry's control the focus after either answer to a conflict, also for a Markdown entry", async () => {
    const entries = [
      { id: "name", key: "name", presentation: "settings", label: "이름", schema: { type: "string" } },
      { id: "guide", key: "guide", presentation: "settings", label: "안내", kind: "md", default: "" },
    ];
    for (const entry of entries)
      for (const answer of ["다시 불러오기", "덮어쓰기"]) {
        // what is stored differs from the default, and the first reset meets a change made elsewhere
        const store = storageStore([]);
        const call = store.call;
        let resets = 0;
        store.call = async (request: CoreRequest) => {
          if (request.op === "storage.get") {
            store.calls.push(request);
            return { op: "storage.get", result: { content: "# 안내", exists: true, revision: 1 } } as unknown as CoreResponse;
          }
          if (request.op === "storage.reset" && resets++ === 0) {
            store.calls.push(request);
            throw { id: "STORAGE_REVISION_CONFLICT", code: "conflict", message: "바뀜", details: [] };
          }
          return call(request);
        };
        const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [entry] } } as unknown as AppDefinition;
        const context: AppWindowContext = { store: store as unknown as PageStore, window: { id: "w", app_id: "a", app_version: 1, desktop_id: "d" }, definition };
        act(() =>
          root.render(
            <WindowDataProvider store={store as unknown as PageStore} windowId="w" definition={definition}>
              <AppSettingsDialog context={context} open onClose={() => undefined} />
            </WindowDataProvider>,
          ),
        );
        await settle();
        const reset = host.querySelector<HTMLButtonElement>(`button[aria-label="${entry.label} 기본값으로 되돌리기"]`)!;
        act(() => reset.click());
        await settle();
        const button = [...host.querySelectorAll<HTMLButtonElement>('[role="alert"] button')].find((b) => b.textContent === answer);
        expect([entry.id, answer, !!button]).toEqual([entry.id, answer, true]);
        // as a press does: the button takes the focus first
        act(() => {
          button!.focus();
          button!.click();
        });
        await settle();
        // the control is focused in the frame after the answer
        await act(async () => new Promise<void>((r) => requestAnimationFrame(() => r())));
        expect([entry.id, answer, document.activeElement?.id]).toEqual([entry.id, answer, "settings-w-" + entry.id]);
        act(() => root.render(<></>));
      }
  });
});
