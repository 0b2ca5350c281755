// The peer of bench_mcp: an MCP server on the official TypeScript SDK (streamable HTTP with sessions, JSON
// replies) whose one tool answers the same text from memory. Prints its port, then serves.
//   node peer_server.mjs REPLY_FILE
import { readFileSync } from 'node:fs';
import { servePeer } from './peer_http.mjs';

const reply = readFileSync(process.argv[2], 'utf8');
servePeer((server) =>
  server.registerTool('list_apps', { description: 'apps' }, async () => ({
    content: [{ type: 'text', text: reply }],
  })),
);
