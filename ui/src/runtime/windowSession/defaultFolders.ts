// The default folder of each files permission of a window, as last prepared, and its preparation when
// the window attaches (a consent given before grants it).
import { toCoreError, type CoreError } from "../errors";
import type { PageStore } from "../store";
import type { AppDefinition, ReplyOf } from "../types";

/** A files permission's default folder as last prepared: the core's result, or the failure of asking. */
export type DefaultFolderStatus = ReplyOf<"files.prepare_default_folder">["result"] | { status: "failed"; error: CoreError };

/**
 * The default-folder status of each files permission of a window. A "ready" result removes the entry, so an
 * absent entry means ready or not prepared yet.
 */
export class DefaultFolderStore {
  private readonly entries = new Map<string, DefaultFolderStatus>();
  private readonly listeners = new Map<string, Set<() => void>>();

  get(permission: string): DefaultFolderStatus | undefined {
    return this.entries.get(permission);
  }

  set(permission: string, status: DefaultFolderStatus): void {
    if (status.status === "ready") this.entries.delete(permission);
    else this.entries.set(permission, status);
    for (const l of [...(this.listeners.get(permission) ?? [])]) l();
  }

  subscribe(permission: string, listener: () => void): () => void {
    let set = this.listeners.get(permission);
    if (!set) this.listeners.set(permission, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(permission);
    };
  }
}

/** Asks the core to set up the default folder of every files permission that names one. */
export async function prepareDefaultFolders(store: PageStore, windowId: string, definition: AppDefinition, folders: DefaultFolderStore): Promise<void> {
  const permissions = (definition.permissions ?? []).filter((p) => p.module === "files" && typeof p.default_folder === "string");
  await Promise.all(
    permissions.map(async (p) => {
      const permission = p.id;
      try {
        const reply = await store.call({ op: "files.prepare_default_folder", window_id: windowId, permission });
        folders.set(permission, reply.result);
      } catch (error) {
        folders.set(permission, { status: "failed", error: toCoreError(error) });
      }
    }),
  );
}

/** True when the definition declares the files permission with a default folder. */
export function declaresDefaultFolder(definition: AppDefinition, permission: string): boolean {
  return (definition.permissions ?? []).some((p) => p.module === "files" && p.id === permission && typeof p.default_folder === "string");
}

/** The default folder the definition declares for the files permission ("pictures", ...), or null. */
export function declaredDefaultFolder(definition: AppDefinition, permission: string): string | null {
  for (const p of definition.permissions ?? []) {
    if (p.module === "files" && p.id === permission && typeof p.default_folder === "string") return p.default_folder;
  }
  return null;
}
