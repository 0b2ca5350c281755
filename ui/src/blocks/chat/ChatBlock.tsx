// The "chat" block kind: run by the core's conversation, or by the app's client code on a chat channel.
import type { BlockProps } from "../renderer";
import { AgentChatBlock } from "./AgentChatBlock";
import { ClientChatBlock } from "./ClientChatBlock";

function ChatBlock(p: BlockProps) {
  return "client" in p.block ? <ClientChatBlock {...p} /> : <AgentChatBlock {...p} />;
}

export const CHAT_BLOCKS = { chat: ChatBlock };
