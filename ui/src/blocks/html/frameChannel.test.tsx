import { act, useRef, type RefObject } from "react";
import { describe, expect, it } from "vitest";
import { framePointHandlerOf } from "../../control/registries";
import { mount } from "../../testing/mount";
import { useFramePointExecutor, type FrameMessage } from "./frameChannel";

describe("frame point gestures", () => {
  it("posts a point to the frame, settles it on the frame's answer, and settles every waiting one when the document goes", async () => {
    const posted: FrameMessage[] = [];
    let done: (id: string) => void = () => undefined;
    let frame: RefObject<HTMLIFrameElement | null> = { current: null };
    function Harness({ source }: { source: string | null }) {
      frame = useRef<HTMLIFrameElement | null>(null);
      done = useFramePointExecutor(frame, source, (m) => posted.push(m));
      return <iframe ref={frame} />;
    }
    const { root } = mount();
    await act(async () => root.render(<Harness source="<p>x</p>" />));
    const handler = framePointHandlerOf(frame.current!)!;
    expect(handler).toBeTypeOf("function");

    let first = false;
    void handler(10, 20, "click", "r1").then(() => (first = true));
    expect(posted).toEqual([{ type: "qv-html-point", requestId: "r1", x: 10, y: 20, gesture: "click" }]);
    done("other");
    await Promise.resolve();
    expect(first).toBe(false);
    done("r1");
    await Promise.resolve();
    expect(first).toBe(true);

    // a gesture still waiting when the frame stops showing a document is settled, and the frame no longer takes points
    let second = false;
    void handler(1, 1, "double_click", "r2").then(() => (second = true));
    const el = frame.current!;
    await act(async () => root.render(<Harness source={null} />));
    await Promise.resolve();
    expect(second).toBe(true);
    expect(framePointHandlerOf(el)).toBeUndefined();
    await act(async () => root.unmount());
  });
});
