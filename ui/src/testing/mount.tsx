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

/** Draws a tree into a new element of the document, or into the given element (left in place afterwards). */
export function mount(node?: ReactNode, into?: HTMLDivElement): Mounted {
  const host = into ?? document.createElement("div");
  if (!into) document.body.append(host);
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
      if (!into) host.remove();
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

export interface WindowMountOptions {
  /** The app's definition; for a block, the rest of it (storage, sources, state, ...) beside its `ui`. */
  definition?: Partial<AppDefinition> & Record<string, unknown>;
  /** The store to draw with; one made from `core` when not given. */
  store?: FakeStore;
  core?: FakeStoreOptions;
  /** The window drawn in: "w" of app "a" at version 1 on desktop "d", unless changed. */
  window?: Partial<AppWindowContext["window"]>;
  clientFactory?: ClientRuntimeFactory;
  /** More of the context a window frame gives. */
  context?: Partial<AppWindowContext>;
}

export interface MountedWindow extends Mounted, FakeStore {
  context: AppWindowContext;
  definition: AppDefinition;
  /** Draws again with the same store and window: the same content, or other content or another definition. */
  redraw(content?: (context: AppWindowContext) => ReactNode, definition?: Partial<AppDefinition>): void;
}

/** Draws what a window shows, inside the window's data, with a page store over a scripted core. */
export async function mountInWindow(content: (context: AppWindowContext) => ReactNode, options: WindowMountOptions = {}): Promise<MountedWindow> {
  const fake = options.store ?? (await fakeStore(options.core));
  const window = { id: "w", app_id: "a", app_version: 1, desktop_id: "d", ...options.window };
  const mounted = mount();
  let shown = content;
  const draw = (definition: AppDefinition) => {
    const context: AppWindowContext = result.definition === definition ? result.context : { ...options.context, store: fake.store, window, definition };
    result.context = context;
    result.definition = definition;
    mounted.render(
      <WindowDataProvider store={fake.store} windowId={window.id} definition={definition} clientFactory={options.clientFactory}>
        {shown(context)}
      </WindowDataProvider>,
    );
  };
  const result: MountedWindow = {
    ...mounted,
    ...fake,
    context: undefined as unknown as AppWindowContext,
    definition: undefined as unknown as AppDefinition,
    redraw(next, definition) {
      shown = next ?? shown;
      draw(definition ? (definition as AppDefinition) : result.definition);
    },
  };
  draw({ ...options.definition } as AppDefinition);
  return result;
}

export interface BlockMountOptions extends WindowMountOptions {
  /** Draws more beside the block, inside the window's data (`block` is the drawn block). */
  around?: (block: ReactNode, context: AppWindowContext) => ReactNode;
}

export interface MountedBlock extends MountedWindow {
  /** Draws another block (or the same again) with the same store and window; the rest of the definition stays. */
  redrawBlock(ui?: RawBlock): void;
}

/** Draws a block as an app window's content with a page store over a scripted core. */
export async function mountBlock(ui: RawBlock, options: BlockMountOptions = {}): Promise<MountedBlock> {
  const around = options.around ?? ((block: ReactNode) => block);
  const draw = (block: RawBlock) => (context: AppWindowContext) => around(renderBlock(block, context), context);
  const drawn = await mountInWindow(draw(ui), { ...options, definition: { ...options.definition, ui: ui as never } });
  return Object.assign(drawn, {
    redrawBlock(block?: RawBlock) {
      if (!block) return drawn.redraw();
      drawn.redraw(draw(block), { ...drawn.definition, ui: block as never });
    },
  });
}
