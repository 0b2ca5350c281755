// The shell's notice layer: the error's text with its addresses as links, its id and details, and "닫기".
import { act } from "react";
import { describe, expect, it } from "vitest";
import type { CoreError } from "../runtime/errors";
import { mount } from "../testing/mount";
import { ShellNotice } from "./ShellNotice";

describe("the shell notice", () => {
  it("shows the message with its address as a link, the id, the details, and closes", async () => {
    const error: CoreError = { id: "SHELL_APP_LINK_PRIVATE_HOST", code: "invalid_request", message: "https://example.com/help 에서 도움말을 보세요", details: ["사유: 시험"] };
    let closed = 0;
    const { host: el, root } = mount();
    await act(async () => root.render(<ShellNotice error={error} onClose={() => closed++} />));
    const alert = el.querySelector("[role=alert]")!;
    expect(alert.hasAttribute("data-qv-overlay")).toBe(true);
    const link = alert.querySelector("a");
    expect(link?.getAttribute("href")).toBe("https://example.com/help");
    expect(alert.textContent).toContain("SHELL_APP_LINK_PRIVATE_HOST");
    expect([...alert.querySelectorAll(".qv-notice-details > span")].map((s) => s.textContent)).toEqual(["사유: 시험"]);
    const close = [...alert.querySelectorAll("button")].find((b) => b.textContent === "닫기")!;
    await act(async () => close.click());
    expect(closed).toBe(1);
  });
});
