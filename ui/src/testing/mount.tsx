// Drawing into the test page: a React tree in a fresh element of the document, and a block of an app
// window with its store, window data and block context, as the window frame draws it. Every drawing is
// taken down after each test (testing/setup.ts).
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import type { AppDefinition } from "../runtime/types";
import { WindowDataProvider, type ClientRuntimeFactory } from "../runtime/windowData";
import type { AppWindowContext, RawBlock } from "../blocks/block";
import { renderBlock } from "../blocks/renderer";
import { fakeStore, type FakeStore, type FakeStoreOptions } from "./fakeStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLDivElement;
  root: Root;
  /** Draws another tree in the same place. */
  render(node: ReactNode): void;
  /** The first element the selector finds in the drawing, or null. */
  find<E extends Element = HTMLElement>(selector: string): E | null;
  findAll<E extends Element = HTMLElement>(selector: string): E[];
  /** The drawing's text. */
  text(): string;
  /** Takes the drawing down (done after each test for what is left). */
  unmount(): void;
}

const drawn = new Set<Mounted>();

/** Draws a tree into a new element of the document. */
export function mount(node?: ReactNode): Mounted {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  const mounted: Mounted = {
    host,
    root,
    render: (next) => act(() => root.render(next)),
    find: <E extends Element>(selector: string) => host.querySelector<E>(selector),
    findAll: <E extends Element>(selector: string) => [...host.querySelectorAll<E>(selector)],
    text: () => host.textContent ?? "",
    unmount() {
      if (!drawn.delete(mounted)) return;
      act(() => root.unmount());
      host.remove();
    },
  };
  drawn.add(mounted);
  if (node !== undefined) mounted.render(node);
  return mounted;
}

/** Takes down every drawing still up. */
export function unmountAll(): void {
  for (const m of [...drawn]) m.unmount();
}

/** Lets the page's pending replies, effects and zero timers run, a few rounds. */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

export interface BlockMountOptions {
  /** The rest of the app's definition (storage, sources, state, ...); `ui` is the block. */
  definition?: Omit<AppDefinition, "ui"> & Record<string, unknown>;
  /** The store to draw with; one made from `core` when not given. */
  store?: FakeStore;
  core?: FakeStoreOptions;
  /** The window the block is drawn in: "w" of app "a" at version 1 on desktop "d", unless changed. */
  window?: Partial<AppWindowContext["window"]>;
  clientFactory?: ClientRuntimeFactory;
  /** More of the context a window frame gives. */
  context?: Partial<AppWindowContext>;
  /** Draws more beside the block, inside the window's data (`block` is the drawn block). */
  around?: (block: ReactNode) => ReactNode;
}

export interface MountedBlock extends Mounted, FakeStore {
  context: AppWindowContext;
  definition: AppDefinition;
  /** Draws another block (or the same one again) with the same store and window. */
  redraw(ui?: RawBlock, definition?: Omit<AppDefinition, "ui">): void;
}

/** Draws a block as an app window's content with a page store over a scripted core. */
export async function mountBlock(ui: RawBlock, options: BlockMountOptions = {}): Promise<MountedBlock> {
  const fake = options.store ?? (await fakeStore(options.core));
  const window = { id: "w", app_id: "a", app_version: 1, desktop_id: "d", ...options.window };
  const mounted = mount();
  const draw = (block: RawBlock, definition: AppDefinition) => {
    const context: AppWindowContext = result.definition === definition ? result.context : { ...options.context, store: fake.store, window, definition };
    result.context = context;
    result.definition = definition;
    const node = renderBlock(block, context);
    mounted.render(
      <WindowDataProvider store={fake.store} windowId={window.id} definition={definition} clientFactory={options.clientFactory}>
        {options.around ? options.around(node) : node}
      </WindowDataProvider>,
    );
  };
  const result: MountedBlock = {
    ...mounted,
    ...fake,
    context: undefined as unknown as AppWindowContext,
    definition: undefined as unknown as AppDefinition,
    redraw: (block, rest) => {
      if (!block && !rest) return draw(ui, result.definition);
      ui = block ?? ui;
      draw(ui, { ...(rest ?? options.definition), ui: ui as never } as AppDefinition);
    },
  };
  draw(ui, { ...options.definition, ui: ui as never } as AppDefinition);
  return result;
}
