// App windows' own code: the runtime host of a window's client frame, made for the window's data session.
import type { ClientRuntime, WindowDataSession } from "../runtime/windowData";
import { ClientRuntimeHost } from "./runtimeHost";

export function createClientRuntime(session: WindowDataSession): ClientRuntime {
  return new ClientRuntimeHost(session);
}

export { ClientRuntimeHost, clientRuntimeOf, onClientRuntimeChange, sendMessageToClient, clientFileDropReady, dropFilesOnClient, checkDrop, dropFormatsText, type FileDropSpec, type DroppedItem } from "./runtimeHost";
