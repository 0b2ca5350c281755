import { act, useRef } from "react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { buildError } from "../runtime/errors";
import type { PageStore } from "../runtime/store";
import type { LooseRequest } from "../runtime/types";
import { fakeStore } from "../testing/fakeStore";
import { mount as draw, unmountAll } from "../testing/mount";
import { captureOccludedWindows, captureWindowForControl, registerShareReporter, useShareViewPublisher } from "./share";

const realRect = Element.prototype.getBoundingClientRect;
const realRangeRects = Range.prototype.getClientRects;
beforeAll(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const h = (this as HTMLElement).dataset?.height ? Number((this as HTMLElement).dataset.height) : 20;
    return { x: 0, y: 0, left: 0, top: 0, width: 300, height: h, right: 300, bottom: h, toJSON: () => ({}) } as DOMRect;
  };
  Range.prototype.getClientRects = function () {
    const rect = { x: 1, y: 1, left: 1, top: 1, width: 5, height: 5, right: 6, bottom: 6, toJSON: () => ({}) } as DOMRect;
    return [rect] as unknown as DOMRectList;
  };
});
afterAll(() => {
  Element.prototype.getBoundingClientRect = realRect;
  Range.prototype.getClientRects = realRangeRects;
});

/** A core that answers every request as the test says (an error fails it) and records them. */
const recordingStore = (answer: (request: LooseRequest) => unknown = () => ({})) => fakeStore({ fallback: answer });

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
  vi.useRealTimers();
});

function Shared({ store, height }: { store: PageStore; height?: number }) {
  const ref = useRef<HTMLDivElement>(null);
  useShareViewPublisher({ windowId: "w1", root: ref, enabled: true, store });
  return (
    <section className="qv-window" data-window-id="w1">
      <div ref={ref} className="qv-window-content" data-height={height}>
        <p>첫 글</p>
        <label>
          암호 <input type="password" defaultValue="topsecret" />
        </label>
      </div>
    </section>
  );
}

const mount = (node: React.ReactNode) => draw(node).host;

const views = (calls: LooseRequest[]) => calls.filter((c) => c.op === "share.view").map((c) => (c.view as { text: string }).text);

describe("share view publisher", () => {
  it("sends at once, then only 800 ms after the last of a burst of changes, masked", async () => {
    vi.useFakeTimers();
    const { store, calls } = await recordingStore();
    const host = mount(<Shared store={store} />);
    await act(async () => undefined);
    expect(views(calls)).toEqual(["첫 글\n암호: ••••"]);
    const p = host.querySelector("p")!;
    for (let i = 0; i < 5; i++) {
      await act(async () => {
        p.textContent = "글 " + i;
        await vi.advanceTimersByTimeAsync(300);
      });
    }
    expect(views(calls)).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(800));
    expect(views(calls)).toEqual(["첫 글\n암호: ••••", "글 4\n암호: ••••"]);
    expect(JSON.stringify(calls)).not.toContain("topsecret");
  });

  it("sends a view again after a failed send even when the text is unchanged", async () => {
    vi.useFakeTimers();
    let fail = true;
    const { store, calls } = await recordingStore((r) => (r.op === "share.view" && fail ? new Error("down") : { op: r.op }));
    const host = mount(<Shared store={store} />);
    await act(async () => undefined);
    fail = false;
    await act(async () => {
      host.querySelector("p")!.setAttribute("title", "바뀜");
      await vi.advanceTimersByTimeAsync(900);
    });
    expect(views(calls)).toEqual(["첫 글\n암호: ••••", "첫 글\n암호: ••••"]);
  });

  it("publishes nothing for a root without height, and refuses its screenshot", async () => {
    const { store, calls } = await recordingStore();
    mount(<Shared store={store} height={0} />);
    await act(async () => undefined);
    expect(views(calls)).toEqual([]);
    await expect(captureWindowForControl(store, "w1", "r1")).rejects.toMatchObject({ id: "SHELL_WINDOW_CONTROL_TARGET_HIDDEN" });
    expect(calls.map((c) => c.op)).not.toContain("share.freeze");
  });
});

describe("window capture", () => {
  it("runs two captures one after the other, each unfreezing before the next freezes", async () => {
    const { store, calls } = await recordingStore((r) =>
      r.op === "window.control.capture" ? { op: r.op, image_base64: "AAAA", geometry: { css_width: 300, css_height: 20, pixel_width: 600, pixel_height: 40 } } : r.op === "share.freeze" ? { op: r.op, frozen: true } : { op: r.op },
    );
    mount(<Shared store={store} />);
    await act(async () => undefined);
    const marks: string[] = [];
    const observer = new MutationObserver(() => marks.push(document.documentElement.getAttribute("data-share-isolating") ?? "-"));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ["data-share-isolating"] });
    const [a, b] = await Promise.all([captureWindowForControl(store, "w1", "r1"), captureWindowForControl(store, "w1", "r2")]);
    observer.disconnect();
    expect(a.geometry).toEqual({ css_width: 300, css_height: 20, pixel_width: 600, pixel_height: 40 });
    expect(b.image_base64).toBe("AAAA");
    const ops = calls.map((c) => c.op).filter((op) => op !== "share.view");
    expect(ops).toEqual(["share.freeze", "window.control.capture", "share.unfreeze", "share.freeze", "window.control.capture", "share.unfreeze"]);
    expect(document.querySelector("[data-share-target]")).toBeNull();
    expect(document.documentElement.hasAttribute("data-share-isolating")).toBe(false);
  });

  it("fails without marking anything when the shell does not freeze", async () => {
    const cases = [
      // a shell that cannot hold its frame still: no picture can be had, and that is what is said
      { frozen: { op: "share.freeze", frozen: false }, id: "SHARE_CONTROL_IMAGE_UNAVAILABLE", message: "이 환경에서 w1 창의 격리 그림을 얻지 못했습니다." },
      // a freeze the core refuses: its failure is the answer
      { frozen: buildError("SHELL_CALL_UNEXPECTED_FAILURE", { reason: "창 화면을 고정할 수 없습니다." }), id: "SHELL_CALL_UNEXPECTED_FAILURE", message: "창 화면을 고정할 수 없습니다." },
    ];
    for (const c of cases) {
      const { store, calls } = await recordingStore((r) => (r.op === "share.freeze" ? c.frozen : { op: r.op }));
      mount(<Shared store={store} />);
      await act(async () => undefined);
      await expect(captureWindowForControl(store, "w1", "r1")).rejects.toMatchObject({ id: c.id, message: expect.stringContaining(c.message) });
      expect(calls.map((x) => x.op)).not.toContain("window.control.capture");
      expect(document.querySelector("[data-share-target]")).toBeNull();
      unmountAll();
      document.body.innerHTML = "";
    }
  });
});

function SharedContent({ store, children }: { store: PageStore; children: React.ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useShareViewPublisher({ windowId: "w1", root: ref, enabled: true, store });
  return (
    <section className="qv-window" data-window-id="w1">
      <div ref={ref} className="qv-window-content">
        {children}
      </div>
    </section>
  );
}

describe("client share reports", () => {
  it("joins the client's text and picture to the view; its share sequence sends again at most every 800 ms", async () => {
    vi.useFakeTimers();
    const { store, calls } = await recordingStore();
    let reported = { text: "점수 0", image_base64: "UE5H" };
    const asked: boolean[] = [];
    const stop = registerShareReporter(store, "w1", (visual) => {
      asked.push(visual);
      return reported;
    });
    try {
      const host = mount(
        <SharedContent store={store}>
          <p>게임</p>
          <span hidden data-share-seq="0" />
        </SharedContent>,
      );
      await act(async () => undefined);
      expect(calls.filter((c) => c.op === "share.view").map((c) => c.view)).toEqual([expect.objectContaining({ text: "게임\n점수 0", image_base64: "UE5H", visual: false })]);
      expect(asked).toEqual([false]);
      // the client keeps reporting: views follow every 800 ms instead of waiting for a quiet moment
      const seq = host.querySelector("[data-share-seq]")!;
      for (let i = 1; i <= 6; i++) {
        await act(async () => {
          reported = { text: "점수 " + i, image_base64: "UE5H" };
          seq.setAttribute("data-share-seq", String(i));
          await vi.advanceTimersByTimeAsync(300);
        });
      }
      // each view is built when its timer fires, with the report of that moment
      expect(views(calls)).toEqual(["게임\n점수 0", "게임\n점수 3", "게임\n점수 6"]);
    } finally {
      stop();
    }
  });

  it("leaves the view of another store's window of the same id to that window alone", async () => {
    const { store } = await recordingStore();
    const other = await recordingStore();
    const stop = registerShareReporter(store, "w1", () => ({ text: "점수 0" }));
    try {
      mount(
        <SharedContent store={other.store}>
          <p>게임</p>
        </SharedContent>,
      );
      await act(async () => undefined);
      expect(views(other.calls)).toEqual(["게임"]);
    } finally {
      stop();
    }
  });
});

describe("covered windows", () => {
  // every element that has a box is rendered
  const realClientRects = Element.prototype.getClientRects;
  beforeAll(() => {
    Element.prototype.getClientRects = function (this: Element) {
      return [this.getBoundingClientRect()] as unknown as DOMRectList;
    };
  });
  afterAll(() => {
    Element.prototype.getClientRects = realClientRects;
  });
  const answering = (frozen: boolean) => (r: LooseRequest) => (r.op === "share.freeze" ? { op: r.op, frozen } : { op: r.op });

  it("refreshes the picture of a covered visual window inside one freeze, marks removed afterwards", async () => {
    const { store, calls } = await recordingStore(answering(true));
    mount(
      <>
        <SharedContent store={store}>
          <img alt="지도" src="data:image/png;base64,AAAA" />
        </SharedContent>
        <div data-qv-overlay="">메뉴</div>
      </>,
    );
    await act(async () => undefined);
    expect(calls.find((c) => c.op === "share.view")?.view).toMatchObject({ visual: true, occluded: true });
    const targets: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) if ((r.target as Element).hasAttribute("data-share-target")) targets.push((r.target as Element).className);
    });
    observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ["data-share-target"] });
    await act(async () => captureOccludedWindows(store));
    observer.disconnect();
    expect(calls.map((c) => c.op).filter((op) => op !== "share.view")).toEqual(["share.freeze", "share.capture", "share.unfreeze"]);
    expect(calls.find((c) => c.op === "share.capture")).toEqual({ op: "share.capture", window_id: "w1" });
    expect(targets).toEqual(["qv-window"]);
    expect(document.querySelector("[data-share-target]")).toBeNull();
    expect(document.documentElement.hasAttribute("data-share-isolating")).toBe(false);
  });

  it("captures nothing and marks nothing when the shell does not freeze, or when no shared window is covered", async () => {
    const refused = await recordingStore(answering(false));
    mount(
      <>
        <SharedContent store={refused.store}>
          <img alt="지도" src="data:image/png;base64,AAAA" />
        </SharedContent>
        <div data-qv-overlay="">메뉴</div>
      </>,
    );
    await act(async () => undefined);
    await act(async () => captureOccludedWindows(refused.store));
    expect(refused.calls.map((c) => c.op).filter((op) => op !== "share.view")).toEqual(["share.freeze"]);
    expect(document.documentElement.hasAttribute("data-share-isolating")).toBe(false);
    unmountAll();
    document.body.innerHTML = "";

    const open = await recordingStore(answering(true));
    mount(
      <SharedContent store={open.store}>
        <img alt="지도" src="data:image/png;base64,AAAA" />
      </SharedContent>,
    );
    await act(async () => undefined);
    await act(async () => captureOccludedWindows(open.store));
    expect(open.calls.map((c) => c.op).filter((op) => op !== "share.view")).toEqual([]);
  });
  it("a store's core is asked to capture only that store's covered windows, though another store's window has the same id", async () => {
    const shown = await recordingStore(answering(true));
    const other = await recordingStore(answering(true));
    mount(
      <>
        <SharedContent store={shown.store}>
          <img alt="지도" src="data:image/png;base64,AAAA" />
        </SharedContent>
        <div data-qv-overlay="">메뉴</div>
      </>,
    );
    await act(async () => undefined);
    await act(async () => captureOccludedWindows(other.store));
    expect(other.calls.map((c) => c.op)).toEqual([]);
    await act(async () => captureOccludedWindows(shown.store));
    expect(shown.calls.map((c) => c.op).filter((op) => op !== "share.view")).toEqual(["share.freeze", "share.capture", "share.unfreeze"]);
  });
});
