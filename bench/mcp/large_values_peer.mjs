// The peer of large_values.mjs: an MCP server on the official TypeScript SDK (streamable HTTP with
// sessions, JSON replies) whose write_app_storage tool writes each text value of up to 1 MiB to a file and
// refuses any other value. Prints its port, then serves.
//   node large_values_peer.mjs DIR
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { z } from 'zod';
import { servePeer } from './peer_http.mjs';

const dir = process.argv[2];
mkdirSync(dir, { recursive: true });
servePeer((server) =>
  server.registerTool('write_app_storage', {
    description: 'store',
    inputSchema: { app_id: z.string(), entry_id: z.string(), content: z.any() },
  }, async ({ app_id, entry_id, content }) => {
    if (typeof content !== 'string') return { isError: true, content: [{ type: 'text', text: 'not a text' }] };
    if (JSON.stringify(content).length > 1 << 20) return { isError: true, content: [{ type: 'text', text: 'too large' }] };
    writeFileSync(join(dir, `${app_id}-${entry_id}.json`), JSON.stringify(content));
    return { content: [{ type: 'text', text: '{"written":true}' }] };
  }),
);
