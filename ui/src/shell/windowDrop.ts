// Files dragged from the desktop onto an app window. One set of page-wide listeners finds the window
// content under the pointer and hands the drop to the handler registered for it; everything else refuses
// the drop, so the browser never opens a dropped file in place of the page.

export interface WindowDropHandler {
  canDrop(): boolean;
  hover(on: boolean): void;
  drop(data: DataTransfer): void;
}

const targets = new Map<Element, WindowDropHandler>();
let hovered: WindowDropHandler | null = null;
let installed = false;

function setHovered(next: WindowDropHandler | null): void {
  if (hovered === next) return;
  const previous = hovered;
  hovered = next;
  previous?.hover(false);
  next?.hover(true);
}

/** Registers the drop handler of one window content element; returns the function that removes it. */
export function registerWindowDropTarget(content: Element, handler: WindowDropHandler): () => void {
  targets.set(content, handler);
  return () => {
    if (targets.get(content) !== handler) return;
    targets.delete(content);
    if (hovered === handler) setHovered(null);
  };
}

function carriesFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  return !!types && Array.from(types).includes("Files");
}

/** The registered handler that takes a drop on this element now, if any. */
export function dropTargetAt(element: Element | null): WindowDropHandler | null {
  if (!element || element.closest("[data-qv-overlay], [inert]")) return null;
  const content = element.closest(".qv-window-content");
  if (!content || content.closest(".qv-window") !== element.closest(".qv-window")) return null;
  const handler = targets.get(content);
  return handler && handler.canDrop() ? handler : null;
}

function elementOf(target: EventTarget | null): Element | null {
  return target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
}

/** Installs the page-wide listeners once; the page calls it at start. */
export function installWindowDropListeners(): void {
  if (installed) return;
  installed = true;
  // links and pictures of the page are not dragged away as files or addresses
  window.addEventListener(
    "dragstart",
    (event) => {
      const el = elementOf(event.target);
      if (el?.closest("a, img")) event.preventDefault();
    },
    true,
  );
  const onDrag = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const target = dropTargetAt(elementOf(event.target));
    if (event.dataTransfer) event.dataTransfer.dropEffect = target ? "copy" : "none";
    if (event.type === "drop") {
      setHovered(null);
      if (target && event.dataTransfer) target.drop(event.dataTransfer);
      return;
    }
    setHovered(target);
  };
  window.addEventListener("dragenter", onDrag, true);
  window.addEventListener("dragover", onDrag, true);
  window.addEventListener("drop", onDrag, true);
  window.addEventListener(
    "dragleave",
    (event) => {
      if (!carriesFiles(event)) return;
      setHovered(dropTargetAt(elementOf(event.relatedTarget)));
    },
    true,
  );
  window.addEventListener("dragend", () => setHovered(null), true);
  window.addEventListener("blur", () => setHovered(null));
}

/** The dropped items of a drag: folders are marked, files carried. */
export function droppedItemsOf(data: DataTransfer): Array<{ directory?: boolean; file?: File }> {
  const items = data.items ? Array.from(data.items).filter((item) => item.kind === "file") : [];
  if (items.length > 0) {
    return items.map((item) => {
      const entry = (item as DataTransferItem & { webkitGetAsEntry?: () => { isDirectory?: boolean } | null }).webkitGetAsEntry?.();
      const file = item.getAsFile() ?? undefined;
      return entry?.isDirectory ? { directory: true } : { file };
    });
  }
  return Array.from(data.files ?? []).map((file) => ({ file }));
}
