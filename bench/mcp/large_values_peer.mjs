// The peer of large_values.mjs: an MCP server on the official TypeScript SDK (streamable HTTP with
// sessions, JSON replies) whose write_app_storage tool writes each text value of up to 1 MiB to a file and
// refuses any other value. Prints its port, then serves.
//   node large_values_peer.mjs DIR
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { McpServer } from '@modelcontextprotocol/sdk/server/mcp.js';
import { StreamableHTTPServerTransport } from '@modelcontextprotocol/sdk/server/streamableHttp.js';
import { z } from 'zod';

const dir = process.argv[2];
mkdirSync(dir, { recursive: true });
const transports = new Map();

const http = createServer(async (req, res) => {
  const chunks = [];
  for await (const c of req) chunks.push(c);
  const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : undefined;
  const id = req.headers['mcp-session-id'];
  let transport = id && transports.get(id);
  if (!transport) {
    const server = new McpServer({ name: 'peer', version: '0.1.0' });
    server.registerTool('write_app_storage', {
      description: 'store',
      inputSchema: { app_id: z.string(), entry_id: z.string(), content: z.any() },
    }, async ({ app_id, entry_id, content }) => {
      if (typeof content !== 'string') return { isError: true, content: [{ type: 'text', text: 'not a text' }] };
      if (JSON.stringify(content).length > 1 << 20) return { isError: true, content: [{ type: 'text', text: 'too large' }] };
      writeFileSync(join(dir, `${app_id}-${entry_id}.json`), JSON.stringify(content));
      return { content: [{ type: 'text', text: '{"written":true}' }] };
    });
    transport = new StreamableHTTPServerTransport({
      sessionIdGenerator: () => randomUUID(),
      enableJsonResponse: true,
      onsessioninitialized: (sid) => transports.set(sid, transport),
      onsessionclosed: (sid) => transports.delete(sid),
    });
    await server.connect(transport);
  }
  await transport.handleRequest(req, res, body);
});
http.keepAliveTimeout = 60000;
http.listen(0, '127.0.0.1', () => console.log(http.address().port));
