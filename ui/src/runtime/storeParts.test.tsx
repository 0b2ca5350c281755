import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { AttachmentThumbnail } from "../blocks/media/Attachments";
import { registerAnchor, useAnchor } from "../blocks/structure/Anchor";
import { prepareWindowsForClose, registerClosePreparer, registerWindowInputSettler } from "./closing";
import { DocumentSession, fileDocumentTarget } from "./documentSession";
import { chooseAgent, sendToMessageApp, setAgentChooser, setClientMessageSender } from "./messageApps";
import type { PageStore } from "./store";
import type { StateSnapshot } from "./types";
import { WindowDataProvider } from "./windowData";
import { fakeStore as scriptedCore } from "../testing/fakeStore";
import { mount as draw } from "../testing/mount";
import { testDefinition } from "../testing/records";

// two stores in one page (as tests and a second shell view have them) keep their page state apart, even
// where their cores gave windows the same ids

const snapshot = {
  link: { state: "connected" },
  shared: {
    apps: [
      { id: "from-app", name: "보내는 앱", current_version: 1 },
      { id: "c", name: "받는 앱", current_version: 1 },
    ],
    app_versions: [
      { app_id: "from-app", version: 1, definition: { name: "보내는 앱" } },
      { app_id: "c", version: 1, definition: { name: "받는 앱", client: { capabilities: ["receive_message"] } } },
    ],
    workspaces: [{ id: "ws", name: "1" }],
    desktops: [{ id: "d1", workspace_id: "ws", name: "1", position: 0 }],
    windows: ["from", "to"].map((id, z) => ({ id, desktop_id: "d1", app_id: id === "from" ? "from-app" : "c", app_version: 1, rect: { x: 0, y: 0, width: 1, height: 1 }, z, minimized: false, maximized: false, state: {} })),
    preferences: { default_message_app_id: "c" },
  },
  device: { active_workspace_id: "ws", active_desktop_ids: { ws: "d1" } },
} as unknown as StateSnapshot;

/** A page store over a core that answers every request empty. */
const fakeStore = async () => (await scriptedCore({ snapshot, fallback: { sequence: 0, view: { values: {} } } })).store;

let cleanup: Array<() => void> = [];
afterEach(() => {
  for (const c of cleanup.splice(0)) c();
  document.body.innerHTML = "";
});

function mount(ui: React.ReactNode): HTMLElement {
  const { host, unmount } = draw(ui);
  cleanup.push(unmount);
  return host;
}

describe("page state kept per store", () => {
  it("a text for an app's client code goes through the sender its own store's shell installed", async () => {
    const a = await fakeStore();
    const b = await fakeStore();
    const sent: string[] = [];
    setClientMessageSender(a, async (windowId, m) => (sent.push(windowId + ":" + m.text), { status: "ok" }));
    cleanup.push(() => setClientMessageSender(a, null));
    await expect(sendToMessageApp({ store: a, fromWindowId: "from", requestId: "r1", text: "가" })).resolves.toMatchObject({ windowId: "to" });
    await expect(sendToMessageApp({ store: b, fromWindowId: "from", requestId: "r2", text: "나" })).rejects.toMatchObject({ id: "SHELL_MESSAGE_SEND_NOT_READY" });
    expect(sent).toEqual(["to:가"]);
  });

  it("the default agent is chosen in the shell of the store that asked, and a store without a shell says so", async () => {
    const a = await fakeStore();
    const b = await fakeStore();
    const asked: string[] = [];
    const off = setAgentChooser(a, () => asked.push("a"));
    cleanup.push(off);
    const button = document.createElement("button");
    expect([chooseAgent(a, button), chooseAgent(b, button), asked]).toEqual([true, false, ["a"]]);
    // the other store's shell going away leaves this one's choice in place
    setAgentChooser(b, () => asked.push("b"))();
    expect(chooseAgent(a, button)).toBe(true);
  });

  it("a tour finds the named place of its own store's window", async () => {
    const a = await fakeStore();
    const b = await fakeStore();
    const places = [document.createElement("div"), document.createElement("div")];
    places.forEach((el, i) => (el.textContent = i ? "나의 자리" : "가의 자리"));
    cleanup.push(registerAnchor(a, "w1", "step", places[0]));
    const Found = ({ store }: { store: PageStore }) => <span>{useAnchor(store, "w1", "step")?.textContent ?? "없음"}</span>;
    const host = mount(
      <>
        <Found store={a} />
        <Found store={b} />
      </>,
    );
    expect(host.textContent).toBe("가의 자리없음");
    let off = () => undefined as void;
    act(() => {
      off = registerAnchor(b, "w1", "step", places[1]);
    });
    expect(host.textContent).toBe("가의 자리나의 자리");
    act(() => off());
    expect(host.textContent).toBe("가의 자리없음");
  });

  it("a chat attachment's thumbnail is loaded by each store's window, not taken from another store's", async () => {
    const loads: string[] = [];
    const thumbnail = (name: string) => (
      <AttachmentThumbnail
        attachment={{ id: "att", name: "그림.png", mime: "image/png" }}
        cacheKey={["w1", "item", "att"]}
        loader={async () => (loads.push(name), { mime: "image/png", data_base64: name === "a" ? "QQ==" : "Qg==" })}
        onPreview={() => undefined}
      />
    );
    const definition = testDefinition({ name: "대화" });
    const [one, two] = [await fakeStore(), await fakeStore()];
    const host = mount(
      <>
        <WindowDataProvider store={one} windowId="w1" definition={definition}>
          {thumbnail("a")}
        </WindowDataProvider>
        <WindowDataProvider store={two} windowId="w1" definition={definition}>
          {thumbnail("b")}
        </WindowDataProvider>
      </>,
    );
    await act(async () => undefined);
    expect(loads.sort()).toEqual(["a", "b"]);
    expect([...host.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toEqual(["data:image/png;base64,QQ==", "data:image/png;base64,Qg=="]);
  });
  it("closing a store's window saves that store's editors, not another store's editor of a window with the same id", async () => {
    const stores = [await fakeStore(), await fakeStore()];
    const written: string[][] = [[], []];
    stores.forEach((store, i) => {
      (store as { call: unknown }).call = async (r: { op: string; text?: string }) => {
        if (r.op === "files.write") written[i].push(r.text ?? "");
        return { op: r.op, text: "처음", revision: "1" };
      };
    });
    const editor = new DocumentSession(fileDocumentTarget(stores[0], "w1", "docs"));
    cleanup.push(() => editor.dispose());
    await editor.open("메모.md");
    editor.setText("고친 글");
    expect(await prepareWindowsForClose(stores[1], ["w1"])).toBe(true);
    expect(written).toEqual([[], []]);
    expect(await prepareWindowsForClose(stores[0], ["w1"])).toBe(true);
    expect(written).toEqual([["고친 글"], []]);
  });

  it.each([
    ["a part that must flush", registerClosePreparer],
    ["typed input not yet handed over", registerWindowInputSettler],
  ])("closing a store's window waits for %s of that store's window only", async (_name, register) => {
    const [one, two] = [await fakeStore(), await fakeStore()];
    const ran: string[] = [];
    cleanup.push(register(one, "w1", () => (ran.push("one"), false)));
    expect(await prepareWindowsForClose(two, ["w1"])).toBe(true);
    expect(ran).toEqual([]);
    expect(await prepareWindowsForClose(one, ["w1"])).toBe(false);
    expect(ran).toEqual(["one"]);
  });
});
