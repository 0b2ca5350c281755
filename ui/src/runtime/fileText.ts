// The text of one file in a granted folder, as the blocks that show a file read it: read when the file is
// named, read again each time the page gets focus (the file may have changed outside), and an answer that
// a newer read overtook is dropped.
import { useCallback, useEffect, useRef, useState } from "react";
import { toCoreError, type CoreError } from "./errors";
import type { PageStore } from "./store";

export interface FileTextState {
  text: string | null;
  error: CoreError | null;
  loading: boolean;
}

export interface FileTextSource {
  store: PageStore;
  windowId: string;
  permission: string;
  path: string | null;
  /** The granted folder's root; nothing is read without it. */
  root: string | null;
}

/** The file's text and a read that shows loading (a retry) or not (a refresh). */
export function useFileText({ store, windowId, permission, path, root }: FileTextSource): FileTextState & { read: (showLoading: boolean) => Promise<void> } {
  const [state, setState] = useState<FileTextState>({ text: null, error: null, loading: true });
  const serial = useRef(0);
  const read = useCallback(
    async (showLoading: boolean) => {
      if (!root || path === null) return;
      const mine = ++serial.current;
      if (showLoading) setState({ text: null, error: null, loading: true });
      try {
        const reply = await store.call({ op: "files.read", window_id: windowId, permission, path });
        if (mine === serial.current) setState({ text: reply.text, error: null, loading: false });
      } catch (error) {
        if (mine === serial.current) setState({ text: null, error: toCoreError(error), loading: false });
      }
    },
    [store, windowId, permission, path, root],
  );
  useEffect(() => {
    void read(true);
    const onFocus = () => void read(false);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [read]);
  return { ...state, read };
}
