// The folder dialog the page draws when the shell has none of its own (its page opened in a browser): the PC's
// known folders and drives and the folders under them, listed through the core while its question is open;
// choosing one answers the question as the shell's own dialog would, cancelling answers nothing chosen.
import { useMemo, useState, useSyncExternalStore } from "react";
import { ConfirmDialog } from "../widgets/Dialog";
import { ErrorId } from "../widgets/Controls";
import { FileTree } from "../blocks/files/FileTree";
import { folderDialogSource } from "../blocks/files/fileSource";
import { toCoreError, type CoreError } from "../runtime/errors";
import { isWindowTopmost, useStoreSelector, type FolderDialogEvent, type PageStore } from "../runtime/store";
import { trustedConfirm } from "./ConsentDialogs";
import "../styles/files.css";

export function FolderDialog({ store, windowId, host }: { store: PageStore; windowId: string; host: HTMLElement }) {
  const head = useSyncExternalStore(
    (l) => store.subscribeFolderDialog(windowId, l),
    () => store.getFolderDialog(windowId),
  );
  if (!head) return null;
  return <FolderDialogFor key={head.request_id} store={store} windowId={windowId} host={host} question={head} />;
}

function FolderDialogFor({ store, windowId, host, question }: { store: PageStore; windowId: string; host: HTMLElement; question: FolderDialogEvent }) {
  const top = useStoreSelector(store, (s) => isWindowTopmost(s, windowId));
  const source = useMemo(() => folderDialogSource(store, question.request_id), [store, question.request_id]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [error, setError] = useState<CoreError | null>(null);
  const answer = (path: string | null) => {
    setError(null);
    store.call({ op: "files.dialog_answer", window_id: windowId, request_id: question.request_id, path }).catch((e: unknown) => setError(toCoreError(e)));
  };
  return (
    <ConfirmDialog
      host={host}
      windowModal
      userConsent
      surfaceFocus
      active={top}
      windowId={windowId}
      overlayClassName="qv-window-consent-overlay"
      inertSelector=":scope > .qv-window-content"
      title="폴더 선택"
      ok="선택"
      confirmDisabled={chosen === null}
      onCancel={() => answer(null)}
      onConfirm={(e) => {
        if (trustedConfirm(e) && chosen !== null) answer(chosen);
      }}
      body={
        <>
          <div className="qv-folder-dialog-tree">
            <FileTree store={store} windowId={windowId} source={source} label="내 PC" rootName="내 PC" header={false} mode="folders" selectedPath={chosen} onSelect={(path) => setChosen(path)} />
          </div>
          {error ? (
            <div className="qv-inline-error" role="alert">
              {error.message} {error.id ? <ErrorId id={error.id} /> : null}
            </div>
          ) : null}
        </>
      }
    />
  );
}
