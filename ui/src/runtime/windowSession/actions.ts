// What a window asks of the core and the page from its blocks: the action at a pointer (client code, file
// pick and save, outward links, copying, or the core's own steps), and reading sources again.
import { buildError, toCoreError } from "../errors";
import type { PageStore } from "../store";
import { isObject, type AppDefinition, type RequestOf } from "../types";
import { checkAppLink } from "./appLinks";
import { atPointer, resolveBinding, type RepeatScope } from "./bindings";
import type { ClientRuntime } from "./client";
import type { InputHold } from "./inputHold";
import type { SessionLifecycle } from "./lifecycle";
import type { NoticeLine } from "./notices";
import type { SourceNotices } from "./sourceNotices";
import type { SessionValues } from "./values";

export interface ActOptions {
  input?: boolean;
}

export interface ActionParts {
  store: PageStore;
  windowId: string;
  definition: AppDefinition;
  lifecycle: SessionLifecycle;
  values: SessionValues;
  notices: NoticeLine;
  sources: SourceNotices;
  input: InputHold;
  runtime: () => ClientRuntime | null;
}

export class SessionActions {
  private lastFailedPointer: string | null = null;

  constructor(private readonly p: ActionParts) {}

  /** A slot resolved in the session: its ready value, else null. */
  localBinding(pointer: string, slot: unknown, scope: RepeatScope | null): unknown {
    const win = this.p.store.getSnapshot()?.shared.windows.find((w) => w.id === this.p.windowId);
    const resolved = resolveBinding({
      pointer,
      slot,
      scope,
      definition: this.p.definition,
      windowState: win?.state ?? {},
      getValue: (key) => this.p.values.get(key),
    });
    return resolved.status === "ready" ? resolved.value : null;
  }

  private labelOf(pointer: string): string | null {
    const parent = atPointer(this.p.definition, pointer.slice(0, pointer.lastIndexOf("/")));
    if (!isObject(parent) || parent.label === undefined) return null;
    const value = this.localBinding(pointer.slice(0, pointer.lastIndexOf("/")) + "/label", parent.label, null);
    return typeof value === "string" && value !== "" ? value : null;
  }

  /** Runs the action at a pointer; failures become the window notice and the result is false. */
  async act(pointer: string, event: unknown, item?: unknown, modifiers?: unknown, scope?: RepeatScope | null, options: ActOptions = {}): Promise<boolean> {
    const label = this.labelOf(pointer);
    try {
      if (!options.input && !(await this.p.input.settle())) return false;
      const action = atPointer(this.p.definition, pointer);
      const local = await this.runOnPage(pointer, action, event, item, modifiers, scope ?? null, label);
      if (local !== null) return local;
      await this.p.lifecycle.ready;
      for (const one of Array.isArray(action) ? action : [action]) {
        if (isObject(one) && Array.isArray(one.refresh)) this.p.sources.reopenSoftFailures(one.refresh.filter((n): n is string => typeof n === "string"));
      }
      const effectiveItem = scope ? scope.item : item;
      const request: RequestOf<"data.act"> = { op: "data.act", window_id: this.p.windowId, pointer, event: event ?? null };
      if (effectiveItem !== undefined) request.item = effectiveItem;
      if (modifiers !== undefined) request.modifiers = modifiers;
      const reply = await this.p.store.call(request);
      if (options.input) this.p.input.reached(reply.sequence);
      if (this.lastFailedPointer === pointer) {
        this.lastFailedPointer = null;
        this.p.notices.set(null);
      }
      return true;
    } catch (error) {
      const problem = toCoreError(error);
      const shown = label ? { ...problem, message: label + ": " + problem.message } : problem;
      this.lastFailedPointer = pointer;
      this.p.notices.set(shown);
      return false;
    }
  }

  /** An action the page runs itself (client code, file pick and save, links, copying): its result, or null
   * when the action is the core's. */
  private async runOnPage(pointer: string, action: unknown, event: unknown, item: unknown, modifiers: unknown, scope: RepeatScope | null, label: string | null): Promise<boolean | null> {
    const single = Array.isArray(action) ? (action.length === 1 ? action[0] : null) : action;
    if (!isObject(single)) return null;
    const runtime = this.p.runtime();
    const first = Array.isArray(action) ? "/0" : "";
    if (typeof single.client === "string") {
      if (!runtime) return false;
      return runtime.action(single.client, event ?? null, scope ? scope.item : item, single.args, scope, modifiers);
    }
    if (isObject(single.pick_files)) return runtime ? runtime.pick(single.pick_files, scope) : false;
    if (isObject(single.save_file)) {
      if (!runtime) return false;
      const name = this.localBinding(pointer + first + "/save_file/suggested_name", single.save_file.suggested_name, scope);
      return runtime.save(single.save_file, typeof name === "string" ? name : "", scope);
    }
    if (typeof single.open_url !== "undefined" && !Array.isArray(action)) {
      const url = this.localBinding(pointer + "/open_url", single.open_url, scope);
      if (typeof url !== "string") throw buildError("SHELL_OPEN_URL_NOT_TEXT");
      if (url === "") throw buildError("SHELL_OPEN_URL_EMPTY");
      await this.p.store.call({ op: "external.open", window_id: this.p.windowId, url: checkAppLink(url) });
      return true;
    }
    if (single.copy_text !== undefined) {
      const text = this.localBinding(pointer + first + "/copy_text", single.copy_text, scope);
      if (typeof text !== "string") throw buildError("SHELL_COPY_TEXT_NOT_TEXT");
      if (text === "") {
        const empty = buildError("SHELL_COPY_TEXT_EMPTY").message;
        this.p.notices.setStatus(label ? label + ": " + empty : empty);
        return false;
      }
      try {
        await navigator.clipboard.writeText(text);
      } catch (e) {
        throw buildError("SHELL_COPY_TEXT_WRITE_FAILED", { reason: e instanceof Error ? e.message : String(e) });
      }
      return true;
    }
    return null;
  }

  /** Whether the last action that failed in this window is the one at the pointer. */
  hasRecentFailure(pointer: string): boolean {
    return this.lastFailedPointer === pointer;
  }

  /** Reads sources again; with `retry` (the notice's "다시 받기") the notice of their soft failures stays at least
   * a short while and until the sources settled, then shows what they came to. */
  async refresh(names: string[], retry = true): Promise<void> {
    const retrying = retry && this.p.sources.reopenSoftFailures(names);
    if (retrying) this.p.sources.beginRetry(names);
    try {
      await this.p.lifecycle.ready;
      await this.p.store.call({ op: "data.refresh", window_id: this.p.windowId, sources: names });
    } catch (error) {
      this.p.notices.set(toCoreError(error));
    } finally {
      if (retrying) this.p.sources.endRetry();
    }
  }
}
