import { describe, expect, it } from "vitest";
import type { ChatItemRecord, ConversationOverview, PendingMessage } from "./chatModel";
import { conversationReducer, NO_CONVERSATION, takesOver, type ConversationAction, type ConversationState } from "./conversationState";
import { buildError } from "../../runtime/errors";

const item = (id: string, kind = "assistant", text = "답"): ChatItemRecord => ({ id, kind, text, attachments: [] });
const overview = (o: Partial<ConversationOverview> = {}): ConversationOverview => ({
  thread: null,
  attached: false,
  own: null,
  adoptable: [],
  items: [],
  nextBefore: null,
  models: [],
  profiles: [],
  start: { profile: "p-core", model: "m-core" },
  ...o,
});
const thread = { id: "t1", title: "", profile: null, model: null };
// a message on its way whose item is not yet in the history ("i1" was there when it was sent)
const pending: PendingMessage = { text: "안녕", attachments: [], knownIds: new Set(["i1"]) };
const running: ConversationState = { ...NO_CONVERSATION, items: [item("i1")], busy: true, tool: "검색", pending };

describe("the agent chat block's conversation", () => {
  it.each<[string, ConversationState, ConversationAction, Partial<ConversationState>]>([
    ["a load without a thread takes the core's start choices", NO_CONVERSATION, { type: "loaded", next: overview(), threadChanged: false }, { chosenProfile: "p-core", chosenModel: "m-core" }],
    ["and the profile the load asked for over the core's", NO_CONVERSATION, { type: "loaded", next: overview(), profile: "p-asked", threadChanged: false }, { chosenProfile: "p-asked", chosenModel: "m-core" }],
    [
      "a load with a thread keeps the choices made and replaces the history",
      { ...NO_CONVERSATION, items: [item("old")], chosenProfile: "p-mine", chosenModel: "m-mine" },
      { type: "loaded", next: overview({ thread, items: [item("i2")], nextBefore: "c2" }), threadChanged: false },
      { chosenProfile: "p-mine", chosenModel: "m-mine", items: [item("i2")], cursor: "c2" },
    ],
    ["a load of another thread ends the answer that ran", running, { type: "loaded", next: overview({ thread, items: [item("i1")] }), threadChanged: true }, { busy: false, tool: null, pending }],
    ["a load of the same thread leaves it running", running, { type: "loaded", next: overview({ thread, items: [item("i1")] }), threadChanged: false }, { busy: true, tool: "검색" }],
    ["the message on its way goes once its item arrives", running, { type: "item", item: item("i2", "user", "안녕") }, { pending: null }],
    ["or comes with a snapshot", running, { type: "snapshot", snapshot: { items: [{ id: "i2", kind: "user", text: "안녕" }], busy: true } }, { pending: null }],
    ["or with a load", running, { type: "loaded", next: overview({ thread, items: [item("i1"), item("i2", "user", "안녕")] }), threadChanged: false }, { pending: null }],
    ["an item of the same text that was there before it was sent is not it", { ...running, items: [] }, { type: "item", item: item("i1", "user", "안녕") }, { pending }],
    ["nor is an answer of that text", running, { type: "item", item: item("i2", "assistant", "안녕") }, { pending }],
    ["an item already held is not added again", running, { type: "item", item: item("i1", "assistant", "다른 답") }, { items: [item("i1")] }],
    ["a snapshot adds only the items not held", running, { type: "snapshot", snapshot: { items: [{ id: "i1", kind: "assistant", text: "x" }, { id: "i3", kind: "assistant", text: "y" }] } }, { items: [item("i1"), item("i3", "assistant", "y")], busy: false, tool: null }],
    ["older history goes before the items held", running, { type: "older", items: [item("i0"), item("i1")], cursor: null }, { items: [item("i0"), item("i1")], cursor: null }],
  ])("%s", (_, from, action, expected) => {
    expect(conversationReducer(from, action)).toMatchObject(expected);
  });

  it("lets a login request and a conflict take the block over, and leaves other errors to their place", () => {
    const conflict = buildError("SHELL_CONVERSATION_ATTACHMENT_REPLY_INVALID");
    expect(takesOver({ ...conflict, code: "login_required" })).toEqual({ loginRequired: true });
    expect(takesOver({ ...conflict, code: "binding_conflict" })).toEqual({ conflict: { ...conflict, code: "binding_conflict" } });
    expect(takesOver(conflict)).toBeNull();
  });
});
