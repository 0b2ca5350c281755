// The "chat" block kind: run by the core's conversation, or by the app's client code on a chat channel.
import type { KindProps } from "../block";
import { AgentChatBlock } from "./AgentChatBlock";
import { ClientChatBlock } from "./ClientChatBlock";
import type { BlockKind } from "../registry";

function ChatBlock(p: KindProps<"chat">) {
  return "client" in p.block ? <ClientChatBlock {...p} /> : <AgentChatBlock {...p} />;
}

export const CHAT_KIND: BlockKind<"chat"> = { type: "chat", component: ChatBlock, label: "대화", children: [{ field: "footer" }, { field: "input_header" }] };
