import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { framePointHandlerOf } from "../../control/registries";
import { mount, unmountAll } from "../../testing/mount";
import { HtmlFrame } from "./HtmlFrame";

afterEach(() => {
  unmountAll();
  document.body.innerHTML = "";
});

function fromFrame(frame: HTMLIFrameElement, data: Record<string, unknown>) {
  const e = new Event("message");
  Object.defineProperty(e, "data", { value: data });
  Object.defineProperty(e, "source", { value: frame.contentWindow });
  Object.defineProperty(e, "origin", { value: "null" });
  window.dispatchEvent(e);
}

describe("points into an HTML view", () => {
  it("are posted to its frame and complete on its answer or when the document is replaced", async () => {
    const { host, render } = mount(<HtmlFrame source="<p>하나</p>" title="보기" />);
    const frame = host.querySelector("iframe")!;
    const posted: Array<Record<string, unknown>> = [];
    frame.contentWindow!.postMessage = ((m: Record<string, unknown>) => void posted.push(m)) as never;

    let done = false;
    const point = framePointHandlerOf(frame)!(12, 34, "click", "agent-1").then(() => (done = true));
    const sent = posted.find((m) => m.type === "qv-html-point")!;
    expect(sent).toMatchObject({ x: 12, y: 34, gesture: "click", requestId: expect.any(String) });
    fromFrame(frame, { type: "qv-html-point-done", requestId: "another" });
    await Promise.resolve();
    expect(done).toBe(false);
    fromFrame(frame, { type: "qv-html-point-done", requestId: sent.requestId });
    await point;

    // a new document: the waiting point completes and the frame is served again
    let second = false;
    const waiting = framePointHandlerOf(frame)!(1, 1, "double_click", "agent-2").then(() => (second = true));
    render(<HtmlFrame source="<p>둘</p>" title="보기" />);
    await waiting;
    expect(second).toBe(true);
    expect(framePointHandlerOf(frame)).toBeTypeOf("function");
  });
});
