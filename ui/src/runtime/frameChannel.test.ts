import { afterEach, describe, expect, it } from "vitest";
import { framePointHandlerOf } from "./frameChannel";
import { frameMessageOf, listenToFrame, postToFrame, serveFramePoints, type FrameSender } from "./frameChannel";

function frameElement(): HTMLIFrameElement {
  const frame = document.createElement("iframe");
  document.body.appendChild(frame);
  return frame;
}

function messageEvent(data: unknown, source: unknown, origin: string): MessageEvent {
  const e = new Event("message") as MessageEvent;
  Object.defineProperty(e, "data", { value: data });
  Object.defineProperty(e, "source", { value: source });
  Object.defineProperty(e, "origin", { value: origin });
  return e;
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("frame messages", () => {
  it("takes a message only from the frame's own window, of its family, origin and current token", () => {
    const frame = frameElement();
    const other = frameElement();
    let token = "t1";
    const sender: FrameSender = { frame: () => frame, prefixes: ["qv-sandbox-", "qv-client-"], token: () => token, origins: ["null"] };
    const own = frame.contentWindow;
    const cases: Array<[string, unknown, unknown, string, boolean]> = [
      ["accepted", { type: "qv-sandbox-ready", token: "t1" }, own, "null", true],
      ["another family", { type: "qv-html-press", token: "t1" }, own, "null", false],
      ["another frame's window", { type: "qv-sandbox-ready", token: "t1" }, other.contentWindow, "null", false],
      ["the page itself", { type: "qv-sandbox-ready", token: "t1" }, window, "null", false],
      ["a real origin", { type: "qv-client-publish", token: "t1" }, own, "https://example.test", false],
      ["no token", { type: "qv-client-publish" }, own, "null", false],
      ["an old token", { type: "qv-client-publish", token: "t0" }, own, "null", false],
      ["not an object", "qv-sandbox-ready", own, "null", false],
      ["a type that is not a text", { type: 3, token: "t1" }, own, "null", false],
    ];
    for (const [name, data, source, origin, accepted] of cases) {
      expect([name, frameMessageOf(messageEvent(data, source, origin), sender) !== null]).toEqual([name, accepted]);
    }
    // a stopped host clears its token: nothing is accepted any more, not even an empty token
    token = "";
    expect(frameMessageOf(messageEvent({ type: "qv-sandbox-ready", token: "" }, own, "null"), sender)).toBeNull();
    // a frame without a token rule (HTML views) is judged by window and family only
    expect(frameMessageOf(messageEvent({ type: "qv-html-press" }, own, "null"), { frame: () => frame, prefixes: ["qv-html-"] })).not.toBeNull();
    // a host without a frame accepts nothing
    expect(frameMessageOf(messageEvent({ type: "qv-sandbox-ready", token: "t1" }, own, "null"), { ...sender, frame: () => null, token: () => "t1" })).toBeNull();
  });

  it("listens until stopped and posts to the frame with target *, false when it is gone", () => {
    const frame = frameElement();
    const seen: string[] = [];
    const stop = listenToFrame({ frame: () => frame, prefixes: ["qv-html-"] }, (m) => seen.push(m.type));
    window.dispatchEvent(messageEvent({ type: "qv-html-ready" }, frame.contentWindow, "null"));
    stop();
    window.dispatchEvent(messageEvent({ type: "qv-html-later" }, frame.contentWindow, "null"));
    expect(seen).toEqual(["qv-html-ready"]);

    const posted: unknown[][] = [];
    frame.contentWindow!.postMessage = ((...args: unknown[]) => void posted.push(args)) as never;
    expect(postToFrame(frame, { type: "qv-html-theme" })).toBe(true);
    expect(posted).toEqual([[{ type: "qv-html-theme" }, "*", []]]);
    frame.contentWindow!.postMessage = (() => {
      throw new DOMException("gone", "DataCloneError");
    }) as never;
    expect(postToFrame(frame, { type: "qv-html-theme" })).toBe(false);
    expect(postToFrame(null, { type: "qv-html-theme" })).toBe(false);
  });
});

describe("points into frames", () => {
  it("sends each point with an id of its own and completes it on the frame's answer or when released", async () => {
    const frame = frameElement();
    const sent: Array<{ requestId: string; x: number; y: number; gesture: string }> = [];
    let accepting = true;
    const points = serveFramePoints(frame, (p) => {
      sent.push(p);
      return accepting;
    });
    const handler = framePointHandlerOf(frame)!;
    expect(handler).toBeTypeOf("function");

    let first = false;
    const one = handler(5, 6, "click", "agent-1").then(() => (first = true));
    let second = false;
    const two = handler(7, 8, "double_click", "agent-2").then(() => (second = true));
    expect(sent.map((p) => [p.x, p.y, p.gesture])).toEqual([[5, 6, "click"], [7, 8, "double_click"]]);
    expect(new Set(sent.map((p) => p.requestId)).size).toBe(2);

    points.done(sent[1]!.requestId);
    points.done(123); // answers that are not texts are ignored
    await two;
    await Promise.resolve();
    expect([first, second]).toEqual([false, true]);

    // a frame that cannot take a point now completes it at once
    accepting = false;
    await handler(1, 1, "click", "agent-3");

    // the frame goes away: the waiting point completes and the frame takes no more points
    points.release();
    await one;
    expect(first).toBe(true);
    expect(framePointHandlerOf(frame)).toBeUndefined();
  });
});
