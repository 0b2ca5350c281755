// What a window asks of the core and the page from its blocks: the action at a pointer (client code, file
// pick and save, outward links, copying, or the core's own steps), and reading sources again.
import { buildError, toCoreError } from "../errors";
import type { PageStore } from "../store";
import type { EventModifiers } from "../generated/records";
import { isObject, type AppDefinition, type RequestOf, type WindowState } from "../types";
import { trackWindowControlCall } from "../windowControl";
import { checkAppLink } from "./appLinks";
import { atPointer, classifyBinding, resolveBinding, type BindingValue, type RepeatScope } from "./bindings";
import type { ClientRuntime } from "./client";
import type { InputHold } from "./inputHold";
import type { SessionLifecycle } from "./lifecycle";
import type { NoticeLine } from "./notices";
import { rescope, scopeHasLocator } from "./rowScope";
import type { SourceNotices } from "./sourceNotices";
import type { SessionValues } from "./values";

export interface ActOptions {
  input?: boolean;
}

/** The data an action reads afresh: the window state and the values the core computed. */
export interface FreshData {
  state: WindowState;
  getValue: (key: string) => BindingValue;
}

/** Whether a page-side action reads a slot that only the core computes or holds (a state or expression binding). */
function readsComputedSlot(action: unknown, single: unknown): boolean {
  if (!isObject(single)) return false;
  let slot: unknown = undefined;
  if (single.copy_text !== undefined) slot = single.copy_text;
  else if (single.open_url !== undefined && !Array.isArray(action)) slot = single.open_url;
  else if (isObject(single.save_file)) slot = single.save_file.suggested_name;
  const kind = classifyBinding(slot).kind;
  return kind === "state" || kind === "expr";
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
  constructor(private readonly p: ActionParts) {}

  /** A slot resolved in the session (with the data an action read afresh, when given): its ready value, else null. */
  localBinding(pointer: string, slot: unknown, scope: RepeatScope | null, fresh?: FreshData | null): unknown {
    const resolved = this.resolveLocal(pointer, slot, scope, fresh ?? null);
    return resolved.status === "ready" ? resolved.value : null;
  }

  private resolveLocal(pointer: string, slot: unknown, scope: RepeatScope | null, fresh: FreshData | null): BindingValue {
    const win = fresh ? null : this.p.store.getSnapshot()?.shared.windows.find((w) => w.id === this.p.windowId);
    return resolveBinding({
      pointer,
      slot,
      scope,
      definition: this.p.definition,
      windowState: fresh ? fresh.state : (win?.state ?? {}),
      getValue: fresh ? fresh.getValue : (key) => this.p.values.get(key),
    });
  }

  /** The window's state and values as the core holds them now, for an action that must not act on stale data. */
  private async readFresh(): Promise<FreshData> {
    await this.p.lifecycle.ready;
    const { view, state } = await this.p.store.call({ op: "data.read", window_id: this.p.windowId });
    const values: Record<string, BindingValue> = view.values;
    return { state, getValue: (key) => (Object.prototype.hasOwnProperty.call(values, key) ? values[key] : this.p.values.get(key)) };
  }

  /** The label of the block that holds the action, read in the row the action runs for (a label may name the row's item). */
  private labelOf(pointer: string, scope: RepeatScope | null): string | null {
    const parent = atPointer(this.p.definition, pointer.slice(0, pointer.lastIndexOf("/")));
    if (!isObject(parent) || parent.label === undefined) return null;
    const value = this.localBinding(pointer.slice(0, pointer.lastIndexOf("/")) + "/label", parent.label, scope);
    return typeof value === "string" && value !== "" ? value : null;
  }

  /** Runs the action at a pointer; failures become the window notice and the result is false. */
  async act(pointer: string, event: unknown, item?: unknown, modifiers?: unknown, scope?: RepeatScope | null, options: ActOptions = {}): Promise<boolean> {
    const retried = this.p.notices.beginAction(pointer);
    // while an agent acts on the window, its answer waits for this action too, also when it runs in the page
    const ok = await trackWindowControlCall(this.p.windowId, this.run(pointer, event, item, modifiers, scope ?? null, options));
    this.p.notices.endAction(retried, ok);
    return ok;
  }

  private async run(pointer: string, event: unknown, item: unknown, modifiers: unknown, given: RepeatScope | null, options: ActOptions): Promise<boolean> {
    const label = this.labelOf(pointer, given);
    let scope = given;
    try {
      if (!options.input && !(await this.p.input.settle())) return false;
      const action = atPointer(this.p.definition, pointer);
      const single = Array.isArray(action) ? (action.length === 1 ? action[0] : null) : action;
      // a repeat row, or a slot the core computes, is read afresh so the action acts on the data as it is now
      let fresh: FreshData | null = null;
      if (!options.input && (scopeHasLocator(scope) || readsComputedSlot(action, single))) {
        fresh = await this.readFresh();
        if (scope) scope = rescope(scope, fresh, (p, slot, s, data) => this.resolveLocal(p, slot, s, data));
      }
      const local = await this.runOnPage(pointer, action, event, item, modifiers, scope, label, fresh);
      if (local !== null) return local;
      await this.p.lifecycle.ready;
      for (const one of Array.isArray(action) ? action : [action]) {
        if (isObject(one) && Array.isArray(one.refresh)) this.p.sources.reopenSoftFailures(one.refresh.filter((n): n is string => typeof n === "string"));
      }
      const effectiveItem = scope ? scope.item : item;
      const request: RequestOf<"data.act"> = { op: "data.act", window_id: this.p.windowId, pointer, event: event ?? null };
      if (effectiveItem !== undefined) request.item = effectiveItem;
      // the keys held as the block gave them; the core's own reader checks them
      if (modifiers !== undefined) request.modifiers = modifiers as EventModifiers | null;
      const reply = await this.p.store.call(request);
      if (options.input) this.p.input.reached(reply.sequence);
      return true;
    } catch (error) {
      const problem = toCoreError(error);
      const shown = label ? { ...problem, message: label + ": " + problem.message } : problem;
      this.p.notices.failAction(pointer, shown, options.input === true);
      return false;
    }
  }

  /** An action the page runs itself (client code, file pick and save, links, copying): its result, or null
   * when the action is the core's. */
  private async runOnPage(pointer: string, action: unknown, event: unknown, item: unknown, modifiers: unknown, scope: RepeatScope | null, label: string | null, fresh: FreshData | null): Promise<boolean | null> {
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
      const name = this.localBinding(pointer + first + "/save_file/suggested_name", single.save_file.suggested_name, scope, fresh);
      return runtime.save(single.save_file, typeof name === "string" ? name : "", scope);
    }
    if (typeof single.open_url !== "undefined" && !Array.isArray(action)) {
      const url = this.localBinding(pointer + "/open_url", single.open_url, scope, fresh);
      if (typeof url !== "string") throw buildError("SHELL_OPEN_URL_NOT_TEXT");
      if (url === "") throw buildError("SHELL_OPEN_URL_EMPTY");
      await this.p.store.call({ op: "external.open", window_id: this.p.windowId, url: checkAppLink(url) });
      return true;
    }
    if (single.copy_text !== undefined) {
      const text = this.localBinding(pointer + first + "/copy_text", single.copy_text, scope, fresh);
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

  /** Asks for the next page of a paged source: whether one was started; a failure becomes the notice. */
  async more(source: string): Promise<boolean> {
    try {
      await this.p.lifecycle.ready;
      const reply = await this.p.store.call({ op: "data.more", window_id: this.p.windowId, source });
      return reply.started === true;
    } catch (error) {
      this.p.notices.set(toCoreError(error));
      return false;
    }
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
