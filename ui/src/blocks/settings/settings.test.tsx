import { act, useSyncExternalStore } from "react";
import { describe, expect, it } from "vitest";
import { buildError, isCoreError } from "../../runtime/errors";
import type { AppDefinition, CoreEvent } from "../../runtime/types";
import { useWindowData } from "../../runtime/windowData";
import type { AppWindowContext } from "../block";
import { mountInWindow, settle } from "../../testing/mount";
import { AppSettingsDialog } from "./AppSettingsDialog";

/** Draws the settings of an app whose "storage.get" answers from a queue: an error fails, anything else is the result. */
function settings(definition: AppDefinition, replies: unknown[], draw: (context: AppWindowContext) => React.ReactNode) {
  const next = () => {
    const reply = replies.shift();
    return reply instanceof Error || isCoreError(reply) ? reply : { result: reply };
  };
  return mountInWindow(draw, { definition, core: { answers: { "storage.get": next }, fallback: { view: {} } } });
}

function NoticeLine() {
  const session = useWindowData();
  const text = useSyncExternalStore(
    (l) => session.subscribeNotice(l),
    () => session.getNotice(),
  );
  return <p data-testid="notice">{text ?? ""}</p>;
}

describe("app settings dialog", () => {
  it("puts an entry's problem into the window notice while closed, and takes it back once the problem is gone", async () => {
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "storage down" });
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "theme", key: "theme", presentation: "settings", label: "테마", schema: { type: "string" } }] } } as unknown as AppDefinition;
    const drawn = await settings(definition, [failure, { content: "dark", exists: true, revision: 2 }], (context) => (
      <>
        <NoticeLine />
        <AppSettingsDialog context={context} open={false} onClose={() => undefined} />
      </>
    ));
    const { host } = drawn;
    await settle();
    const notice = () => host.querySelector('[data-testid="notice"]')?.textContent;
    expect(notice()).toBe(failure.message);
    // the storage reports a new snapshot: the entry reads again, succeeds, and the notice it caused goes
    act(() => drawn.emit({ event: "storage.update", window_id: "w", update: { kind: "snapshot" } } as unknown as CoreEvent));
    await settle();
    expect(drawn.calls.filter((c) => c.op === "storage.get")).toHaveLength(2);
    expect(notice()).toBe("");
  });

  it("does not push aside the window's other notice with a problem found while closed, and waits for a status line to end", async () => {
    const failure = buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "storage down" });
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "theme", key: "theme", presentation: "settings", label: "테마", schema: { type: "string" } }] } } as unknown as AppDefinition;
    for (const before of ["notice", "status"] as const) {
      let session: ReturnType<typeof useWindowData> | null = null;
      const Grab = () => {
        session = useWindowData();
        return null;
      };
      const drawn = await settings(definition, [failure], () => (
        <>
          <Grab />
          <NoticeLine />
        </>
      ));
      const notice = () => drawn.host.querySelector('[data-testid="notice"]')?.textContent;
      act(() => (before === "notice" ? session!.setNotice("앱이 알린 문제") : session!.setStatus("복사했습니다")));
      drawn.redraw((context) => (
        <>
          <Grab />
          <NoticeLine />
          <AppSettingsDialog context={context} open={false} onClose={() => undefined} />
        </>
      ));
      await settle();
      if (before === "notice") {
        expect(notice(), "the app's notice stays").toBe("앱이 알린 문제");
      } else {
        expect(notice(), "the status line stays").toBe("복사했습니다");
        act(() => session!.clearStatus(session!.getStatusSequence()));
        expect(notice(), "then the problem shows").toBe(failure.message);
      }
      drawn.unmount();
    }
  });

  it("leaves Escape to a dialog open over the window and closes on Escape otherwise", async () => {
    const definition = { ui: { type: "text", value: "앱" }, settings: { ui: { type: "dialog", open: true, title: "확인", child: { type: "text", value: "정말요?" } } } } as unknown as AppDefinition;
    let closed = 0;
    const drawn = await settings(definition, [], (context) => (
      <div className="qv-data-window">
        <AppSettingsDialog context={context} open onClose={() => void closed++} />
      </div>
    ));
    await settle();
    const inDialog = document.querySelector<HTMLElement>(".qv-dialog button")!;
    expect(inDialog).not.toBeNull();
    act(() => void inDialog.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(closed).toBe(0);
    // with no dialog over the window, Escape in the settings closes them
    drawn.redraw((context) => (
      <div className="qv-data-window">
        <AppSettingsDialog context={{ ...context, definition: { ...definition, settings: { ui: { type: "text", value: "설정" } } } as never }} open onClose={() => void closed++} />
      </div>
    ));
    await settle();
    act(() => void drawn.host.querySelector<HTMLElement>(".qv-app-settings-heading")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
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
      const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "count", key: "count", presentation: "settings", label: "개수", schema: { type: "number" } }] } } as unknown as AppDefinition;
      const drawn = await settings(definition, [{ content: 5, exists: true, revision: 1 }, { content: 5, exists: true, revision: 1 }], (context) => <AppSettingsDialog context={context} open onClose={() => undefined} />);
      await settle();
      const field = drawn.host.querySelector<HTMLInputElement>("#settings-w-count")!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      act(() => field.focus());
      act(() => {
        setter.call(field, typed);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
      act(() => field.blur());
      await settle();
      const writes = drawn.calls.filter((c) => c.op === "storage.write").map((c) => (c as { content?: unknown }).content);
      expect(writes, JSON.stringify(typed)).toEqual(written);
      drawn.unmount();
    }
  });

  it("writes a typed value once, whether Enter, leaving the field or both end the typing", async () => {
    type Step = "focus" | "blur" | "Enter" | ["type", string];
    const cases: Array<{ name: string; schema: object; content: unknown; field: string; steps: Step[]; written: unknown[] }> = [
      { name: "Enter, then leaving", schema: { type: "string" }, content: "가", field: "#settings-w-e", steps: ["focus", ["type", "나"], "Enter", "blur"], written: ["나"] },
      { name: "leaving", schema: { type: "string" }, content: "가", field: "#settings-w-e", steps: ["focus", ["type", "나"], "blur"], written: ["나"] },
      { name: "Enter, more typing, Enter", schema: { type: "string" }, content: "가", field: "#settings-w-e", steps: ["focus", ["type", "나"], "Enter", ["type", "다"], "Enter", "blur"], written: ["나", "다"] },
      { name: "a list member left after typing", schema: { type: "array" }, content: ["하나", "둘"], field: 'input[aria-label="2 둘"]', steps: ["focus", ["type", "셋"], "blur"], written: [["하나", "셋"]] },
      { name: "a list member only visited", schema: { type: "array" }, content: ["하나", "둘"], field: 'input[aria-label="2 둘"]', steps: ["focus", "blur"], written: [] },
    ];
    for (const c of cases) {
      const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "e", key: "e", presentation: "settings", label: "값", schema: c.schema }] } } as unknown as AppDefinition;
      const stored = { content: c.content, exists: true, revision: 1 };
      const drawn = await settings(definition, [stored, stored, stored, stored], (context) => <AppSettingsDialog context={context} open onClose={() => undefined} />);
      await settle();
      // each write stays in flight until the steps are done
      const inFlight: Array<() => void> = [];
      drawn.answer("storage.write", () => new Promise((resolve) => inFlight.push(() => resolve({ revision: 2 }))));
      const field = drawn.host.querySelector<HTMLInputElement>(c.field)!;
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      for (const step of c.steps) {
        if (step === "focus") act(() => field.focus());
        else if (step === "blur") act(() => field.blur());
        else if (step === "Enter") act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true })));
        else
          act(() => {
            setter.call(field, step[1]);
            field.dispatchEvent(new Event("input", { bubbles: true }));
          });
        await settle();
      }
      while (inFlight.length) {
        inFlight.shift()!();
        await settle();
      }
      const writes = drawn.calls.filter((c) => c.op === "storage.write").map((c) => (c as { content?: unknown }).content);
      expect(writes, c.name).toEqual(c.written);
      drawn.unmount();
    }
  });

  it("keeps following changes made elsewhere after a field was only visited", async () => {
    const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [{ id: "name", key: "name", presentation: "settings", label: "이름", schema: { type: "string" } }] } } as unknown as AppDefinition;
    // leaving the field finishes its edit, which reads the entry again before the change elsewhere is reported
    const replies = [{ content: "가", exists: true, revision: 1 }, { content: "가", exists: true, revision: 1 }, { content: "나", exists: true, revision: 2 }];
    const drawn = await settings(definition, replies, (context) => <AppSettingsDialog context={context} open onClose={() => undefined} />);
    await settle();
    const field = () => drawn.host.querySelector<HTMLInputElement>("#settings-w-name")!;
    expect(field().value).toBe("가");
    act(() => field().focus());
    act(() => field().blur());
    act(() => drawn.emit({ event: "storage.update", window_id: "w", update: { kind: "changed", changed: { item: { entry_id: "name" } } } } as unknown as CoreEvent));
    await settle();
    expect(field().value).toBe("나");
    expect(drawn.calls.filter((c) => c.op === "storage.write")).toEqual([]);
  });

  it("gives the entry's control the focus after either answer to a conflict, also for a Markdown entry", async () => {
    const entries = [
      { id: "name", key: "name", presentation: "settings", label: "이름", schema: { type: "string" } },
      { id: "guide", key: "guide", presentation: "settings", label: "안내", kind: "md", default: "" },
    ];
    for (const entry of entries)
      for (const answer of ["다시 불러오기", "덮어쓰기"]) {
        // what is stored differs from the default, and the first reset meets a change made elsewhere
        let resets = 0;
        const conflictFirst = () => (resets++ === 0 ? { id: "STORAGE_REVISION_CONFLICT", code: "conflict", message: "바뀜", details: [] } : { view: {} });
        const core = { answers: { "storage.get": { result: { kind: "md" as const, content: "# 안내", exists: true, revision: "1" } }, "storage.reset": conflictFirst }, fallback: { view: {} } };
        const definition = { ui: { type: "text", value: "앱" }, storage: { entries: [entry] } } as unknown as AppDefinition;
        const drawn = await mountInWindow((context) => <AppSettingsDialog context={context} open onClose={() => undefined} />, { definition, core });
        const { host } = drawn;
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
        drawn.unmount();
      }
  });
});

describe("the settings of an app with an agent", () => {
  it("shows that they did not reach the conversation until they are applied, and applies them again on request", async () => {
    const definition = { agent: { permission: "ai" }, ui: { type: "text", value: "앱" }, storage: { entries: [] } } as unknown as AppDefinition;
    const drawn = await mountInWindow((context) => <AppSettingsDialog context={context} open onClose={() => undefined} />, {
      definition,
      core: { answers: { "conversation.apply_status": { status: "unapplied" } }, fallback: { view: {} } },
    });
    await settle();
    const shown = () => drawn.host.textContent?.includes("대화에 적용 안 됨") ?? false;
    const retry = () => [...drawn.host.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent === "다시 시도");
    expect(shown()).toBe(true);
    await act(async () => retry()!.click());
    expect(drawn.calls.filter((c) => c.op === "conversation.apply_retry")).toHaveLength(1);
    // still shown while it is being applied again, with the retry held back
    expect([shown(), retry()?.disabled]).toEqual([true, true]);
    const status = (s: string) => act(() => drawn.emit({ event: "conversation.apply_status", app_id: "a", status: s } as unknown as CoreEvent));
    status("unapplied");
    expect([shown(), retry()?.disabled]).toEqual([true, false]);
    status("applied");
    expect(shown()).toBe(false);
    status("applying");
    expect(shown()).toBe(false);
  });
});
